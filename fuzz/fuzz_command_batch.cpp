// A command batch as the page sends it, read the way the command queue reads it: the
// JSON array of calls, one command per well-formed entry, the arguments read back by
// index and type. The same text is also read as base64 and as a navigation URL that
// may carry a batch in its fragment, which then goes through the same reading. Every
// command's first argument is rendered as an echo result would be: the reader's nesting
// limit (kHSJSONMaxNestingDepth, reached well within the smoke run's 4096-byte inputs
// from the deep seed) is what keeps that rendering, and the log line of a malformed
// entry, from running out of stack.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "QuietPlatform.h"
#include "bridge/HSBase64.h"
#include "bridge/HSBridgeNavigation.h"
#include "bridge/HSInvokedUrlCommand.h"
#include "bridge/HSJSONSerializing.h"
#include "bridge/HSPluginResult.h"
#include "platform/Log.h"

namespace {

using Type = HSInvokedUrlCommand::Type;
constexpr Type kTypes[] = {Type::Any,    Type::String, Type::Number, Type::Boolean,
                           Type::Object, Type::Array,  Type::Binary};

void readArguments(const HSInvokedUrlCommand& command) {
    const auto& arguments = command.arguments();
    if (!arguments.is_array()) std::abort();
    for (std::size_t i = 0; i <= arguments.size(); ++i) {
        for (const Type type : kTypes) {
            const auto value = command.argumentAtIndex(i, "default", type);
            if (value != "default" && !HSInvokedUrlCommand::isOfType(value, type)) std::abort();
        }
    }
}

void readBatch(std::string_view text) {
    auto batch = hs_JSONObject(text);
    if (!batch || !batch->is_array()) return;
    for (auto& entry : *batch) {
        const bool wellFormed = HSInvokedUrlCommand::isWellFormedEntry(entry);
        if (!wellFormed) {
            platform::logf("Malformed command entry: %@", entry);
            continue;
        }
        const auto command = HSInvokedUrlCommand::commandFromJson(std::move(entry));
        if (!command) std::abort();
        readArguments(*command);
        const HSPluginResult echoed(HSPluginResultStatus::Ok, command->argumentAtIndex(0));
        if (echoed.argumentsAsJSON().empty()) std::abort();
        const HSInvokedUrlCommand copy = *command;
        if (&copy.arguments() != &command->arguments()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readBatch(text);

    const auto bytes = hs_dataFromBase64String(text);
    if (hs_dataFromBase64String(hs_base64EncodedString(bytes)) != bytes) std::abort();

    const auto signal = HSBridgeNavigation::parse(std::string(text));
    if (signal.kind != HSBridgeNavigation::Kind::Fragment && !signal.batch.empty()) std::abort();
    if (signal.kind == HSBridgeNavigation::Kind::Fragment) readBatch(signal.batch);
    return 0;
}
