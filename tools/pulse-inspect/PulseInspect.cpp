/*
 * Implements pulse-inspect. pulseInspectMain checks the arguments and reads the file under a size
 * cap. It then either decodes the file as the record class its option names or, for an envelope
 * with --key, hands it to PulseEnvelopeReader for the checks and decryption. Decoding reads the
 * record with the binary protocol, rejects trailing bytes and yields its keyed-coding JSON.
 * pulseInspectValue rewrites that JSON as a PAJsonValue with bytes as base64, and PAJsonWriter
 * prints it human-readable; diagnostics go to err and the return value is the exit status.
 */
#include "PulseInspect.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "analytics/envelope/PulseEnvelopeReader.h"
#include "analytics/report/PTBinaryProtocol.h"
#include "analytics/report/PTEnvelope.h"
#include "analytics/report/PTIdTracking.h"
#include "analytics/report/PTImprint.h"
#include "analytics/report/PTMemoryBuffer.h"
#include "analytics/report/PTProtocolException.h"
#include "analytics/report/PTResponse.h"
#include "analytics/report/PTUALogEntry.h"
#include "analytics/util/PAJsonWriter.h"
#include "platform/Base64.h"
#include "platform/FileReading.h"
#include "platform/Format.h"

namespace {

constexpr const char* kUsage =
    "usage: pulse-inspect --log-entry FILE | --response FILE | --imprint FILE |\n"
    "                     --id-tracking FILE | --envelope FILE [--key KEY]\n"
    "Prints the analytics record serialised in FILE as JSON.\n"
    "With --key, an envelope is checked (checksum, signature and guid, lengths),\n"
    "decrypted when it is encrypted, inflated, and printed with its log entry.\n"
    "KEY is the AES-128 key as 32 hex digits, or \"signature\" for the key the\n"
    "library derives from the envelope's own signature.\n"
    "Exit status: 0 printed, 1 unreadable or undecodable (or a failed check),\n"
    "2 bad usage. --help prints this text.\n";

// Records are small; the bound keeps a wrong argument (a device, a huge file) harmless.
constexpr std::size_t kMaxRecordBytes = 256u << 20;

// Reads one record of the given class and returns its keyed-coding form.
template <class Record>
platform::Json decode(const platform::Bytes& bytes) {
    // The buffer is shared with the protocol and kept here, so the bytes left after reading can be
    // checked.
    auto buffer = std::make_shared<PTMemoryBuffer>(bytes);
    PTBinaryProtocol protocol(buffer);
    Record record;
    record.read(protocol);
    // When the buffer can tell what remains, any leftover byte fails the decode, so a record
    // followed by extra data is reported instead of printed; for example, 3 extra bytes give "3
    // bytes after the end of the record".
    if (const auto left = buffer->remainingBytes(); left && *left > 0) {
        throw PTProtocolException::exceptionWithReason(
            platform::format("%zu bytes after the end of the record", *left));
    }
    platform::Json coded = platform::Json::object();
    record.encodeWithCoder(coded);
    return coded;
}

using Decoder = std::function<platform::Json(const platform::Bytes&)>;

std::optional<Decoder> decoderFor(const std::string& option) {
    // Each option maps to one record class; an unknown option yields nullopt, which
    // pulseInspectMain reports as bad usage.
    if (option == "--log-entry") return decode<PTUALogEntry>;
    if (option == "--response") return decode<PTResponse>;
    if (option == "--imprint") return decode<PTImprint>;
    if (option == "--id-tracking") return decode<PTIdTracking>;
    if (option == "--envelope") return decode<PTEnvelope>;
    return std::nullopt;
}

// The checked, decoded envelope: its fields (the entity by size) and its log entry.
int printOpenedEnvelope(const platform::Bytes& bytes, const std::string& keyText, std::ostream& out,
                        std::ostream& err) {
    // Leaving the key empty, the "signature" case, lets the reader derive it from the envelope's
    // signature. Hex is lowercased first so upper-case digits are accepted, and a text fromHex<16>
    // rejects is bad usage with status 2.
    std::optional<PAEnvelopeCodec::Key> key;
    if (keyText != "signature") {
        std::string lower = keyText;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        key = PAEnvelopeCodec::fromHex<16>(lower);
        if (!key) {
            err << "pulse-inspect: --key takes 32 hex digits or \"signature\"\n" << kUsage;
            return 2;
        }
    }
    // A failed check or decryption is reported with the failure's name and reason and exits 1.
    const auto result = PulseEnvelopeReader::read(bytes, key);
    if (!result.ok()) {
        err << "pulse-inspect: " << PulseEnvelopeReader::failureName(result.failure) << ": "
            << result.reason << "\n";
        return 1;
    }
    platform::Json envelope = platform::Json::object();
    result.envelope.encodeWithCoder(envelope);
    // The raw entity is dropped and only its size kept, since its content is printed decoded under
    // "entry".
    envelope.erase("entity");
    envelope["entity_bytes"] = result.envelope.entity()->size();
    platform::Json entry = platform::Json::object();
    result.entry->encodeWithCoder(entry);
    // Printed shape: {"envelope": fields without the entity, "encrypted": bool, "entry": the log
    // entry}.
    const platform::Json opened = {
        {"envelope", envelope}, {"encrypted", result.encrypted}, {"entry", entry}};
    PAJsonWriter writer;
    writer.setHumanReadable(true);
    const auto text = writer.stringWithObject(pulseInspectValue(opened));
    if (!text) {
        err << "pulse-inspect: cannot write JSON: " << writer.errorTraceDescription() << "\n";
        return 1;
    }
    out << *text << "\n";
    return 0;
}

}  // namespace

// Recurses through objects and arrays, keeping each object's keys in the order the coded JSON
// yields them. Binary values, which plain JSON cannot hold, become base64 texts, and every other
// scalar goes through PAJsonValue::fromJson.
PAJsonValue pulseInspectValue(const platform::Json& coded) {
    if (coded.is_binary()) return platform::base64Encode(coded.get_binary());
    if (coded.is_object()) {
        PAJsonValue::Object object;
        for (const auto& [key, item] : coded.items()) {
            object.emplace_back(key, pulseInspectValue(item));
        }
        return object;
    }
    if (coded.is_array()) {
        PAJsonValue::Array array;
        for (const auto& item : coded) array.push_back(pulseInspectValue(item));
        return array;
    }
    return PAJsonValue::fromJson(coded);
}

int pulseInspectMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return 0;
    }
    // Only two shapes are accepted: OPTION FILE, or --envelope FILE --key KEY. For example,
    // --log-entry f --key k has four arguments but is not withKey, so it exits 2.
    const bool withKey = args.size() == 4 && args[0] == "--envelope" && args[2] == "--key";
    if (args.size() != 2 && !withKey) {
        err << kUsage;
        return 2;
    }
    // With --key the option is --envelope, so a decoder exists, though that path does not use it.
    const auto decoder = decoderFor(args[0]);
    if (!decoder) {
        err << "pulse-inspect: unknown option " << args[0] << "\n" << kUsage;
        return 2;
    }
    std::string error;
    // The cap bounds what a wrong path can read; a file that cannot be read within it exits 1 with
    // the reason readRegularFile reports.
    const auto contents = platform::readRegularFile(args[1], kMaxRecordBytes, error);
    if (!contents) {
        err << "pulse-inspect: cannot read " << args[1] << ": " << error << "\n";
        return 1;
    }
    const platform::Bytes bytes(contents->begin(), contents->end());
    if (withKey) return printOpenedEnvelope(bytes, args[3], out, err);
    platform::Json coded;
    try {
        coded = (*decoder)(bytes);
    } catch (const PTException& e) {
        err << e.description() << "\n";
        return 1;
    }
    PAJsonWriter writer;
    writer.setHumanReadable(true);
    const auto text = writer.stringWithObject(pulseInspectValue(coded));
    if (!text) {
        err << "pulse-inspect: cannot write JSON: " << writer.errorTraceDescription() << "\n";
        return 1;
    }
    out << *text << "\n";
    return 0;
}
