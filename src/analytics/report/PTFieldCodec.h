// The field machinery shared by every generated report record: for each value type (the
// primitives, text, raw bytes, records, lists and text-keyed maps) its type code, how it
// is written and read through a protocol, described as text, and put into or taken from
// the keyed-coding form. The generated classes only list their fields and call these.
// Stateless templates; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "analytics/report/PTBase.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTProtocolException.h"
#include "analytics/report/PTProtocolUtil.h"
#include "platform/Json.h"

namespace ptfield {

// The primary template is declared but never defined. Every supported type has a specialisation
// that supplies kType, write, read, describe, encode and decode, so a field of any other type
// fails to compile.
template <class T>
struct Wire;

// Any type derived from PTBase counts as a record. This selects the record Wire and the in-place
// element reading in lists and maps.
template <class T>
concept Record = std::is_base_of_v<PTBase, T>;

void describeText(std::string& out, std::string_view text);
void describeBytes(std::string& out, const platform::Bytes& bytes);
void describeDouble(std::string& out, double value);
std::int32_t checkedCount(std::size_t size);

// A list's or map's announced count is only a claim: reserve no more than a small
// amount up front and let real elements grow the container.
inline std::size_t reserveFor(std::int32_t count) {
    // Worked values: a count of -5 reserves 0, a count of 100 reserves 100, and a count of 2000000
    // reserves only 1024.
    return static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, 1024));
}

// A text value into `text`, reusing its room where the protocol can.
template <class P>
void readText(P& p, std::string& text) {
    // The choice is made at compile time. Only when P is exactly PTBinaryProtocol is
    // readStringInto used; through a PTProtocol& the virtual readString runs and its result
    // replaces the text.
    if constexpr (std::is_same_v<P, PTBinaryProtocol>) {
        p.readStringInto(text);
    } else {
        text = p.readString();
    }
}

template <class I, PTType Code>
struct IntegerWire {
    // The type code written into field headers and into the element or value slot of list and map
    // headers.
    static constexpr int kType = Code;
    static void write(PTProtocol& p, I v) {
        // Exactly one branch survives per instantiation. A byte is sent as uint8_t, so an int8_t
        // of -1 goes out as 0xff.
        if constexpr (Code == PTTypeByte) p.writeByte(static_cast<std::uint8_t>(v));
        if constexpr (Code == PTTypeI16) p.writeI16(v);
        if constexpr (Code == PTTypeI32) p.writeI32(v);
        if constexpr (Code == PTTypeI64) p.writeI64(v);
    }
    template <class P>
    static I read(P& p) {
        if constexpr (Code == PTTypeByte) return static_cast<I>(p.readByte());
        if constexpr (Code == PTTypeI16) return p.readI16();
        if constexpr (Code == PTTypeI32) return p.readI32();
        if constexpr (Code == PTTypeI64) return p.readI64();
    }
    // std::to_string promotes int8_t to int, so a byte describes as a number such as -1, never as
    // a character.
    static void describe(std::string& out, I v) { out += std::to_string(v); }
    static platform::Json encode(I v) { return v; }
    static bool decode(const platform::Json& j, I& v) {
        // Unsigned JSON numbers can only exceed the top of the range. For example, 300 decoded
        // into int8_t fails because its maximum is 127. On any failure v is left unchanged.
        if (j.is_number_unsigned()) {
            const auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
            v = static_cast<I>(u);
            return true;
        }
        // Non-integral numbers such as 1.5, and any non-number, are rejected.
        if (!j.is_number_integer()) return false;
        const auto s = j.get<std::int64_t>();
        // The signed path checks both bounds, so -129 is rejected for int8_t and accepted for
        // int16_t.
        if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max()) return false;
        v = static_cast<I>(s);
        return true;
    }
};

template <>
struct Wire<std::int8_t> : IntegerWire<std::int8_t, PTTypeByte> {};
template <>
struct Wire<std::int16_t> : IntegerWire<std::int16_t, PTTypeI16> {};
template <>
struct Wire<std::int32_t> : IntegerWire<std::int32_t, PTTypeI32> {};
template <>
struct Wire<std::int64_t> : IntegerWire<std::int64_t, PTTypeI64> {};

template <>
struct Wire<bool> {
    static constexpr int kType = PTTypeBool;
    static void write(PTProtocol& p, bool v) { p.writeBool(v); }
    template <class P>
    static bool read(P& p) {
        return p.readBool();
    }
    // Booleans describe as "1" or "0", not as true or false.
    static void describe(std::string& out, bool v) { out += v ? "1" : "0"; }
    static platform::Json encode(bool v) { return v; }
    static bool decode(const platform::Json& j, bool& v) {
        if (!j.is_boolean()) return false;
        v = j.get<bool>();
        return true;
    }
};

template <>
struct Wire<double> {
    static constexpr int kType = PTTypeDouble;
    static void write(PTProtocol& p, double v) { p.writeDouble(v); }
    template <class P>
    static double read(P& p) {
        return p.readDouble();
    }
    static void describe(std::string& out, double v) { describeDouble(out, v); }
    static platform::Json encode(double v) { return v; }
    static bool decode(const platform::Json& j, double& v) {
        // Any JSON number, including an integer such as 3, is accepted and converted to double.
        if (!j.is_number()) return false;
        v = j.get<double>();
        return true;
    }
};

template <>
struct Wire<std::string> {
    static constexpr int kType = PTTypeString;
    static void write(PTProtocol& p, const std::string& v) { p.writeString(v); }
    template <class P>
    static std::string read(P& p) {
        return p.readString();
    }
    static void describe(std::string& out, const std::string& v) { describeText(out, v); }
    static platform::Json encode(const std::string& v) { return v; }
    static bool decode(const platform::Json& j, std::string& v) {
        if (!j.is_string()) return false;
        v = j.get<std::string>();
        return true;
    }
};

template <>
struct Wire<platform::Bytes> {
    // Raw bytes share the string type code. On the wire, text and bytes carry the same tag, and
    // only the field's declared C++ type decides which read is used.
    static constexpr int kType = PTTypeString;
    static void write(PTProtocol& p, const platform::Bytes& v) { p.writeBinary(v); }
    template <class P>
    static platform::Bytes read(P& p) {
        return p.readBinary();
    }
    static void describe(std::string& out, const platform::Bytes& v) { describeBytes(out, v); }
    // Bytes encode as a JSON binary value, and decoding accepts only that kind. A JSON string is
    // rejected even when it holds the same bytes.
    static platform::Json encode(const platform::Bytes& v) { return platform::Json::binary(v); }
    static bool decode(const platform::Json& j, platform::Bytes& v) {
        if (!j.is_binary()) return false;
        v.assign(j.get_binary().begin(), j.get_binary().end());
        return true;
    }
};

template <Record R>
struct Wire<R> {
    static constexpr int kType = PTTypeStruct;
    static void write(PTProtocol& p, const R& v) { v.write(p); }
    template <class P>
    static R read(P& p) {
        // The record must be default-constructible; it starts from its defaults and readFrom fills
        // in what the stream carries.
        R record;
        record.readFrom(p);
        return record;
    }
    static void describe(std::string& out, const R& v) { out += v.description(); }
    static platform::Json encode(const R& v) {
        platform::Json coder = platform::Json::object();
        v.encodeWithCoder(coder);
        return coder;
    }
    static bool decode(const platform::Json& j, R& v) {
        if (!j.is_object()) return false;
        // Any JSON object counts as decoded here. v is replaced wholesale by what initWithCoder
        // builds, whatever keys the object holds.
        v = R::initWithCoder(j);
        return true;
    }
};

template <class E>
struct Wire<std::vector<E>> {
    static constexpr int kType = PTTypeList;
    static void write(PTProtocol& p, const std::vector<E>& v) {
        // The count is checked before the header is written, so an oversized vector throws before
        // any bytes go out.
        p.writeListBeginWithElementType(Wire<E>::kType, checkedCount(v.size()));
        for (const auto& element : v) Wire<E>::write(p, element);
        p.writeListEnd();
    }
    template <class P>
    static std::vector<E> read(P& p) {
        std::int32_t count = 0;
        // The announced element type is not requested. Elements are always read as E, whatever tag
        // the stream carries.
        p.readListBeginReturningElementType(nullptr, &count);
        std::vector<E> list;
        list.reserve(reserveFor(count));
        // A zero or negative count reads no elements. A count larger than the data actually
        // present runs into the end of the input, not into an up-front allocation.
        for (std::int32_t i = 0; i < count; ++i) {
            if constexpr (Record<E>) {
                // If readFrom throws, the partly filled element is discarded along with the local
                // list, and nothing reaches the caller.
                list.emplace_back().readFrom(p);  // in place: a record is not moved afterwards
            } else {
                list.push_back(Wire<E>::read(p));
            }
        }
        p.readListEnd();
        return list;
    }
    static void describe(std::string& out, const std::vector<E>& v) {
        out += "(";
        // For example, the values 1, 2, 3 describe as "(1, 2, 3)", and an empty list as "()".
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            Wire<E>::describe(out, v[i]);
        }
        out += ")";
    }
    static platform::Json encode(const std::vector<E>& v) {
        platform::Json array = platform::Json::array();
        for (const auto& element : v) array.push_back(Wire<E>::encode(element));
        return array;
    }
    static bool decode(const platform::Json& j, std::vector<E>& v) {
        if (!j.is_array()) return false;
        // Elements are built into a local list, so decoding is all or nothing. For a vector of
        // int32_t, [1, "x"] returns false and leaves v as it was.
        std::vector<E> list;
        for (const auto& item : j) {
            E element{};
            if (!Wire<E>::decode(item, element)) return false;
            list.push_back(std::move(element));
        }
        v = std::move(list);
        return true;
    }
};

template <class V>
struct Wire<std::map<std::string, V>> {
    static constexpr int kType = PTTypeMap;
    static void write(PTProtocol& p, const std::map<std::string, V>& v) {
        // Keys are always tagged as strings. std::map iterates in key order, so written keys come
        // out ascending, which the reader's end hint relies on.
        p.writeMapBeginWithKeyType(PTTypeString, Wire<V>::kType, checkedCount(v.size()));
        for (const auto& [key, value] : v) {
            p.writeString(key);
            Wire<V>::write(p, value);
        }
        p.writeMapEnd();
    }
    template <class P>
    static std::map<std::string, V> read(P& p) {
        std::int32_t count = 0;
        // The key and value types are not requested; keys are read as text and values as V.
        p.readMapBeginReturningKeyType(nullptr, nullptr, &count);
        std::map<std::string, V> map;
        // One key string serves every entry. After each key is moved into the map, the next
        // readText refills it.
        std::string key;
        for (std::int32_t i = 0; i < count; ++i) {
            readText(p, key);
            // Written maps come in key order: each key goes in at the end without a search.
            if constexpr (Record<V>) {
                // In place; a repeated key's value is read afresh, as a new one would be.
                const std::size_t before = map.size();
                // The end() hint makes an ascending key a constant-time insert; an out-of-order
                // key still lands in its sorted place, only after a search. For a repeated key,
                // try_emplace inserts nothing and the size stays the same.
                const auto it = map.try_emplace(map.end(), std::move(key));
                // Resetting to V() keeps fields of the earlier entry from surviving. With keys
                // "a", "a", the second record is read from defaults and replaces the first.
                if (map.size() == before) it->second = V();
                it->second.readFrom(p);
            } else {
                // The value is read while the call's arguments are evaluated. A repeated key keeps
                // the last value read. The template keyword is required because Wire<V> depends on
                // V.
                map.insert_or_assign(map.end(), std::move(key), Wire<V>::template read<P>(p));
            }
        }
        p.readMapEnd();
        return map;
    }
    // For example, a map from "a" to 1 and "b" to 2 describes as {"a": 1, "b": 2}.
    static void describe(std::string& out, const std::map<std::string, V>& v) {
        out += "{";
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) out += ", ";
            first = false;
            describeText(out, key);
            out += ": ";
            Wire<V>::describe(out, value);
        }
        out += "}";
    }
    static platform::Json encode(const std::map<std::string, V>& v) {
        platform::Json object = platform::Json::object();
        for (const auto& [key, value] : v) object[key] = Wire<V>::encode(value);
        return object;
    }
    static bool decode(const platform::Json& j, std::map<std::string, V>& v) {
        if (!j.is_object()) return false;
        std::map<std::string, V> map;
        // The JSON object's keys become map keys. As with lists, one undecodable value fails the
        // whole map and leaves v untouched.
        for (const auto& [key, item] : j.items()) {
            V value{};
            if (!Wire<V>::decode(item, value)) return false;
            map.insert_or_assign(key, std::move(value));
        }
        v = std::move(map);
        return true;
    }
};

// Per-field operations used by the generated classes. Object fields (text, bytes,
// records, lists, maps) are held in std::optional, so a field can be set with no value,
// which writes nothing and describes as "(null)".

template <class T>
void write(PTProtocol& p, std::string_view name, int id, bool isSet, const T& value) {
    // An unset field writes no header at all, so readers see it as absent from the record.
    if (!isSet) return;
    p.writeFieldBeginWithName(name, Wire<T>::kType, id);
    Wire<T>::write(p, value);
    p.writeFieldEnd();
}

template <class T>
void write(PTProtocol& p, std::string_view name, int id, bool isSet,
           const std::optional<T>& value) {
    // A set but empty optional writes nothing, exactly like an unset field.
    if (isSet && value) write(p, name, id, true, *value);
}

// Reads a field's value and sets its flag. A failed read leaves both as they were.
template <class P, class T>
void read(P& p, T& value, bool& isSet) {
    // The template keyword is needed because Wire<T> depends on T. The field's declared type, not
    // any tag read earlier, decides how the value is read.
    value = Wire<T>::template read<P>(p);
    isSet = true;
}

template <class P, class T>
void read(P& p, std::optional<T>& value, bool& isSet) {
    if constexpr (std::is_same_v<T, std::string>) {
        // Texts go straight into the field (a failed read leaves the text untouched).
        if (value) {
            // readText into the existing string lets the binary protocol reuse that string's room.
            readText(p, *value);
        } else {
            std::string text;
            readText(p, text);
            value = std::move(text);
        }
    } else {
        // Other object types are read whole first, then assigned, so the optional changes only
        // once the read has succeeded.
        value = Wire<T>::template read<P>(p);
    }
    isSet = true;
}

// Records read themselves through the binary protocol's own (inline, non-virtual)
// operations when that is the protocol, through the interface otherwise.
template <class R>
void readRecord(R& record, PTProtocol& p) {
    // PTBinaryProtocol is final, so the cast succeeds only for that exact class. It instantiates
    // readFrom with P = PTBinaryProtocol, so nested reads call its inline members and
    // readStringInto directly.
    if (auto* binary = dynamic_cast<PTBinaryProtocol*>(&p)) {
        record.readFrom(*binary);
    } else {
        record.readFrom(p);
    }
}

template <class T>
void describe(std::string& out, std::string_view name, const T& value) {
    // There is no space after the colon, so a field named count holding 3 describes as count:3.
    out += name;
    out += ":";
    Wire<T>::describe(out, value);
}

template <class T>
void describe(std::string& out, std::string_view name, const std::optional<T>& value) {
    if (value) {
        describe(out, name, *value);
    } else {
        out += name;
        // For example, a text field named title with no value describes as title:(null).
        out += ":(null)";
    }
}

template <class T>
void encode(platform::Json& coder, const char* key, bool isSet, const T& value) {
    // The JSON key appears only for a set field, so decode sees unset fields as missing keys.
    if (isSet) coder[key] = Wire<T>::encode(value);
}

template <class T>
void encode(platform::Json& coder, const char* key, bool isSet, const std::optional<T>& value) {
    if (!isSet) return;
    // A set but empty optional encodes as JSON null. decode turns null back into set with no
    // value, so that state survives the round trip.
    coder[key] = value ? Wire<T>::encode(*value) : platform::Json();
}

// A key that is present sets the field; a value of the wrong type is passed over.
template <class T>
void decode(const platform::Json& coder, const char* key, T& value, bool& isSet) {
    const auto it = coder.find(key);
    if (it == coder.end()) return;
    // A value of the wrong type leaves both value and flag as they were. A missing key never
    // clears the flag.
    if (Wire<T>::decode(*it, value)) isSet = true;
}

template <class T>
void decode(const platform::Json& coder, const char* key, std::optional<T>& value, bool& isSet) {
    const auto it = coder.find(key);
    if (it == coder.end()) return;
    // A null clears the value but still marks the field as set, matching what encode writes for a
    // set empty optional.
    if (it->is_null()) {
        value.reset();
        isSet = true;
        return;
    }
    // The value is decoded into a temporary, so a failed decode leaves the field's old value in
    // place.
    T decoded{};
    if (Wire<T>::decode(*it, decoded)) {
        value = std::move(decoded);
        isSet = true;
    }
}

// Values of unset fields do not count.
template <class T>
bool equal(bool isSetA, const T& a, bool isSetB, const T& b) {
    // For example, two unset fields with different stored values compare equal, while a set field
    // never equals an unset one.
    return isSetA == isSetB && (!isSetA || a == b);
}

// This never returns. It always throws a protocol exception whose reason names the field, as in
// Required field 'id' is not set.
[[noreturn]] void throwRequiredFieldMissing(std::string_view field);

}  // namespace ptfield
