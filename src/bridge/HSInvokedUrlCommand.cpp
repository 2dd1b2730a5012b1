/*
 * Turns one batch entry into a command: the shape is checked, the strings are moved out of the
 * entry, and the constructor stores the arguments in a shared JSON array and then decodes them.
 * Argument reads go through a type check and also treat JSON null as absent.
 */
#include "bridge/HSInvokedUrlCommand.h"

#include "bridge/HSBase64.h"

HSInvokedUrlCommand::HSInvokedUrlCommand(platform::Json arguments,
                                         std::optional<std::string> callbackId,
                                         std::string className, std::string methodName)
    : arguments_(std::make_shared<platform::Json>(arguments.is_array() ? std::move(arguments)
                                                                       : platform::Json::array())),
      callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {
    // Decoding runs here, before any copy of the command exists, so the shared arguments are
    // written only while one owner holds them.
    massageArguments();
}

bool HSInvokedUrlCommand::isWellFormedEntry(const platform::Json& entry) {
    // ["cb1", "Device", "getInfo", []] and [null, "X", "y", [1]] pass, while a three-element entry
    // or a numeric callback id does not.
    return entry.is_array() && entry.size() == 4 && (entry[0].is_string() || entry[0].is_null()) &&
           entry[1].is_string() && entry[2].is_string() && entry[3].is_array();
}

std::optional<HSInvokedUrlCommand> HSInvokedUrlCommand::commandFromJson(platform::Json entry) {
    if (!isWellFormedEntry(entry)) return std::nullopt;
    std::optional<std::string> callbackId;
    // The entry is taken by value, so its strings are moved rather than copied.
    if (!entry[0].is_null()) callbackId = std::move(entry[0].get_ref<std::string&>());
    return HSInvokedUrlCommand(std::move(entry[3]), std::move(callbackId),
                               std::move(entry[1].get_ref<std::string&>()),
                               std::move(entry[2].get_ref<std::string&>()));
}

// Only top-level arguments are examined: a nested ArrayBuffer object stays an object.
void HSInvokedUrlCommand::massageArguments() {
    for (auto& arg : *arguments_) {
        if (!arg.is_object()) continue;
        auto type = arg.find("HSType");
        if (type == arg.end() || !type->is_string() || *type != "ArrayBuffer") continue;
        auto data = arg.find("data");
        // An ArrayBuffer object without "data" stays an object, and data that is not a string
        // becomes an empty binary value.
        if (data == arg.end()) continue;
        platform::Bytes bytes;
        if (data->is_string()) bytes = hs_dataFromBase64String(data->get_ref<const std::string&>());
        arg = platform::Json::binary(std::move(bytes));
    }
}

bool HSInvokedUrlCommand::isOfType(const platform::Json& value, Type type) {
    switch (type) {
        case Type::Any:
            return true;
        case Type::String:
            return value.is_string();
        case Type::Number:
            // Integers and floats both count, but booleans do not, unlike the dictionary helpers'
            // number test.
            return value.is_number();
        case Type::Boolean:
            return value.is_boolean();
        case Type::Object:
            return value.is_object();
        case Type::Array:
            return value.is_array();
        case Type::Binary:
            return value.is_binary();
    }
    // Reached only for a value outside the enumerators.
    return false;
}

platform::Json HSInvokedUrlCommand::argumentAtIndex(std::size_t index,
                                                    const platform::Json& defaultValue,
                                                    Type type) const {
    if (index >= arguments_->size()) return defaultValue;
    const platform::Json& value = (*arguments_)[index];
    // A null element yields the default even for Type::Any, and a matching element is returned as
    // a copy.
    if (value.is_null() || !isOfType(value, type)) return defaultValue;
    return value;
}
