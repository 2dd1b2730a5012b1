/*
 * Turns config.xml into the host's settings by feeding its text to expat, whose callbacks reach
 * didStartElement and didEndElement through ReaderContext. Those fill the plugin map, start-up
 * list, preferences, access origins and start page, with featureName_ tracking the open feature so
 * its params are credited to it. Read and parse failures end in platform::fatal, and a callback's
 * exception is rethrown after expat returns. widgetIdentifier runs its own reader that stops at
 * the root.
 */
#include "host/HSConfigParser.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

#include "platform/FileReading.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// Points into the map, or is null when absent; valid only while attributes lives.
const std::string* attribute(const HSConfigParser::Attributes& attributes, const char* name) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}

// Lets unique_ptr free an expat parser on every return path, a rethrown exception included.
struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Carries the parser into expat's C callbacks, and any exception out of them: an
// exception must not unwind through expat's frames, so it stops the reader and is
// thrown again once expat has returned.
struct ReaderContext {
    HSConfigParser* parser;
    XML_Parser reader;
    std::exception_ptr failure;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* context = static_cast<ReaderContext*>(data);
    try {
        HSConfigParser::Attributes attributes;
        // expat passes attributes as alternating name and value pointers ending in a null entry.
        for (int i = 0; atts[i] && atts[i + 1]; i += 2) attributes.emplace(atts[i], atts[i + 1]);
        context->parser->didStartElement(name, attributes);
    } catch (...) {
        context->failure = std::current_exception();
        // XML_FALSE makes the stop final, so XML_Parse returns an error and parseString's loop
        // ends.
        XML_StopParser(context->reader, XML_FALSE);
    }
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* context = static_cast<ReaderContext*>(data);
    try {
        context->parser->didEndElement(name);
    } catch (...) {
        context->failure = std::current_exception();
        XML_StopParser(context->reader, XML_FALSE);
    }
}

}  // namespace

// The built-in origins are seeded first, so the file's access origins append after them.
HSConfigParser::HSConfigParser() : whitelistHosts_{"file:///*", "content:///*", "data:///*"} {}

bool HSConfigParser::parseContentsOfFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        platform::fatal(
            "ERROR: config.xml does not exist. Please add config.xml to the application bundle.");
    }
    // A configuration that cannot be read must not leave the shell running without its
    // whitelist and plugins: it stops the program as a missing one does.
    std::string reason;
    const auto xml = platform::readRegularFile(path, kMaxConfigBytes, reason);
    if (!xml) {
        platform::log("Failed to initialize XML parser.");
        platform::fatal(platform::format("ERROR: config.xml cannot be read (%@).", reason));
    }
    parseString(*xml);
    return true;
}

void HSConfigParser::parseString(std::string_view xml) {
    std::unique_ptr<XML_ParserStruct, ParserFree> reader(XML_ParserCreate(nullptr));
    if (!reader) {
        platform::log("Failed to initialize XML parser.");
        return;
    }
    ReaderContext context{this, reader.get(), nullptr};
    XML_SetUserData(reader.get(), &context);
    XML_SetElementHandler(reader.get(), onStart, onEnd);

    // expat takes int lengths: feed large input in pieces.
    constexpr std::size_t kChunk = 1 << 20;
    XML_Status status = XML_STATUS_OK;
    std::size_t offset = 0;
    do {
        // Example: 2.5 MiB of text goes in as 1 MiB, 1 MiB and 0.5 MiB, the final flag set only on
        // the third call; empty text still makes one final call of length 0.
        const std::size_t length = std::min(kChunk, xml.size() - offset);
        const bool last = offset + length == xml.size();
        status = XML_Parse(reader.get(), xml.data() + offset, static_cast<int>(length), last);
        offset += length;
    } while (status == XML_STATUS_OK && offset < xml.size());

    // The callback's exception comes first, so it is not reported as the abort error
    // XML_StopParser left in status.
    if (context.failure) std::rethrow_exception(context.failure);
    if (status != XML_STATUS_OK) {
        // expat counts columns from 0; report them from 1 like the lines.
        parseErrorOccurred(static_cast<long>(XML_GetCurrentLineNumber(reader.get())),
                           static_cast<long>(XML_GetCurrentColumnNumber(reader.get())) + 1,
                           XML_ErrorString(XML_GetErrorCode(reader.get())));
    }
}

void HSConfigParser::didStartElement(const std::string& elementName, const Attributes& attributes) {
    if (elementName == "preference") {
        const auto* name = attribute(attributes, "name");
        const auto* value = attribute(attributes, "value");
        // Names are lower-cased, so a later preference with the same name in any case replaces the
        // earlier one.
        if (name && value) settings_[platform::asciiLowercase(*name)] = *value;
    } else if (elementName == "feature") {
        // A feature without a name opens nothing, so its params are not credited to
        // whichever feature came before.
        const auto* name = attribute(attributes, "name");
        featureName_ = name ? std::optional(platform::asciiLowercase(*name)) : std::nullopt;
    } else if (elementName == "param" && featureName_) {
        const auto* name = attribute(attributes, "name");
        const auto* value = attribute(attributes, "value");
        const auto* onload = attribute(attributes, "onload");
        const std::string param = name ? platform::asciiLowercase(*name) : std::string();
        // A later native-class for the same feature replaces the earlier class.
        if (param == "native-class" && value) pluginsDict_[*featureName_] = *value;
        // Start-up is asked for by a param named onload whose value is exactly "true", or by an
        // onload attribute equal to "true" in any case; one param adds the name at most once.
        if ((param == "onload" && value && *value == "true") ||
            (onload && platform::asciiLowercase(*onload) == "true")) {
            startupPluginNames_.push_back(*featureName_);
        }
    } else if (elementName == "access") {
        if (const auto* origin = attribute(attributes, "origin"))
            whitelistHosts_.push_back(*origin);
    } else if (elementName == "content") {
        // Each content element with src replaces the previous start page.
        if (const auto* src = attribute(attributes, "src")) startPage_ = *src;
    }
}

void HSConfigParser::didEndElement(const std::string& elementName) {
    // Closing any feature clears the current one, so once a nested feature ends, the outer one's
    // remaining params are skipped.
    if (elementName == "feature") featureName_.reset();
}

void HSConfigParser::parseErrorOccurred(long line, long column, const std::string& reason) {
    std::string message = platform::format("config.xml parse error line %ld col %ld", line, column);
    if (!reason.empty()) message += ": " + reason;
    platform::fatal(message);
}

std::optional<std::string> HSConfigParser::widgetIdentifier(const std::filesystem::path& path) {
    std::string error;
    const auto xml = platform::readRegularFile(path, kMaxConfigBytes, error);
    // Any read failure, a file over kMaxConfigBytes included, gives nothing instead of stopping
    // the program.
    if (!xml) return std::nullopt;
    std::unique_ptr<XML_ParserStruct, ParserFree> reader(XML_ParserCreate(nullptr));
    if (!reader) return std::nullopt;
    struct Root {
        XML_Parser reader;
        std::optional<std::string> id;
    } root{reader.get(), std::nullopt};
    XML_SetUserData(reader.get(), &root);
    // Only the root element is of interest: the reader stops there.
    XML_SetStartElementHandler(
        reader.get(), +[](void* data, const XML_Char* name, const XML_Char** atts) {
            // Runs once, for the root: the id is kept only when the root is named widget and the
            // id is non-empty, and the reader stops either way.
            auto* r = static_cast<Root*>(data);
            if (std::string_view(name) == "widget") {
                for (int i = 0; atts[i] && atts[i + 1]; i += 2) {
                    if (std::string_view(atts[i]) == "id" && *atts[i + 1]) r->id = atts[i + 1];
                }
            }
            XML_StopParser(r->reader, XML_FALSE);
        });
    // At most the first MiB is given to expat, marked final only when that is the whole file, so
    // the root must begin within it.
    const std::size_t length = std::min<std::size_t>(xml->size(), 1 << 20);
    // The status is ignored: a syntax error before the root leaves id empty, one after it does
    // not.
    XML_Parse(reader.get(), xml->data(), static_cast<int>(length), length == xml->size());
    return root.id;
}
