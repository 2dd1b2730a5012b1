/*
 * Puts the page's console on the log by two cooperating parts. The page script in kPageScript runs
 * at the start of each page; it wraps the five console methods and listens for uncaught errors and
 * unhandled rejections. Each message is posted as a JSON text {level, source, line, message} to
 * the "hsconsole" handler. The handler registered by install passes each body to lineFor, which
 * checks the fields and builds one log line, escaping control characters with oneLine. A window
 * flag that cannot be reassigned keeps a second run of the script from wrapping the console twice.
 */
#include "host/HSConsoleCapture.h"

#include <cstdio>

#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace {

// The call site of a console call is the first frame of the page's own on the stack:
// JavaScriptCore writes frames as "function@url:line:column", and the shell's own scripts
// (this one, the page library) run as user scripts with "user-script:" URLs. A call that
// is a script's last statement leaves no frame of its script on the stack: then the
// script's file (or the page's) is known, without a line.
constexpr const char* kPageScript = R"JS((function () {
    'use strict';
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers.hsconsole;
    if (!handler || window.__hybridConsoleCaptured) return;
    Object.defineProperty(window, '__hybridConsoleCaptured', { value: true });
    function fileOf(url) {
        var path = String(url || '').replace(/[?#].*$/, '');
        return path.slice(path.lastIndexOf('/') + 1);
    }
    function pageFrame(stack) {
        var lines = String(stack || '').split('\n');
        for (var i = 0; i < lines.length; i++) {
            var m = /^(?:[^@]*@)?(.+):(\d+):\d+$/.exec(lines[i]);
            if (m && m[1].indexOf('user-script:') !== 0) {
                return { source: fileOf(m[1]), line: Number(m[2]) };
            }
        }
        return null;
    }
    function here() {
        var script = document.currentScript;
        return { source: fileOf(script && script.src ? script.src : location.href), line: 0 };
    }
    function text(value) {
        if (typeof value === 'string') return value;
        if (value instanceof Error || value === undefined || typeof value === 'function' ||
            typeof value === 'symbol') {
            return String(value);
        }
        try {
            var json = JSON.stringify(value);
            if (json !== undefined) return json;
        } catch (e) {}
        return String(value);
    }
    function send(level, where, message) {
        try {
            handler.postMessage(JSON.stringify({
                level: level, source: where.source, line: where.line, message: message
            }));
        } catch (e) {}
    }
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
        var original = console[level];
        console[level] = function () {
            var parts = [];
            for (var i = 0; i < arguments.length; i++) parts.push(text(arguments[i]));
            send(level, pageFrame(new Error().stack) || here(), parts.join(' '));
            if (typeof original === 'function') return original.apply(console, arguments);
        };
    });
    window.addEventListener('error', function (event) {
        if (!(event instanceof ErrorEvent)) return;
        var what = event.error !== undefined && event.error !== null ? text(event.error)
                                                                     : event.message;
        send('error', { source: fileOf(event.filename), line: event.lineno || 0 },
             'Uncaught ' + what);
    });
    window.addEventListener('unhandledrejection', function (event) {
        var reason = event.reason;
        send('error', (reason && reason.stack && pageFrame(reason.stack)) || here(),
             'Unhandled promise rejection: ' + text(reason));
    });
})();
)JS";

// These are the same five levels the page script wraps. A body naming any other level is rejected,
// so a page cannot make up a prefix such as "console.foo".
bool knownLevel(const std::string& level) {
    return level == "log" || level == "info" || level == "warn" || level == "error" ||
           level == "debug";
}

// One line whatever the page wrote: line breaks and other control characters escaped.
std::string oneLine(const std::string& text) {
    // Examples: "a" LF "b" becomes the four characters a\nb, byte 0x1b becomes \x1b, and a tab is
    // kept as it is. Bytes from 0x80 up are copied unchanged, so multi-byte UTF-8 characters stay
    // whole.
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // The cast matters where char is signed: compared as a signed char, every byte from 0x80
        // up would be negative, fall under 0x20 and be escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            // The buffer holds the four characters of "\xNN" plus the terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

const std::string& HSConsoleCapture::pageScript() {
    // The string is built on the first call and kept for the rest of the program, so the returned
    // reference stays valid.
    static const std::string script = kPageScript;
    return script;
}

void HSConsoleCapture::install(platform::WebView& view) {
    // The page script returns without wrapping anything when no "hsconsole" handler exists, so the
    // handler is registered with the script. The lambda captures nothing, and bodies that lineFor
    // rejects are dropped without a log line.
    view.addScriptMessageHandler(kHandlerName, [](const std::string& body) {
        if (const auto line = lineFor(body)) platform::log(*line);
    });
    view.addUserScript(pageScript());
}

std::optional<std::string> HSConsoleCapture::lineFor(const std::string& body) {
    // The call passes no callback and does not throw. Malformed JSON gives a value that is not an
    // object, so it ends here with nothing.
    const auto message = platform::Json::parse(body, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    const auto level = message.find("level");
    const auto source = message.find("source");
    const auto line = message.find("line");
    const auto text = message.find("message");
    // All four fields must be present with these types. For example, a line sent as the string
    // "12" instead of a number rejects the whole message.
    if (level == message.end() || !level->is_string() || !knownLevel(level->get<std::string>()) ||
        source == message.end() || !source->is_string() || line == message.end() ||
        !line->is_number() || text == message.end() || !text->is_string()) {
        return std::nullopt;
    }
    const std::string file = oneLine(source->get<std::string>());
    // The number is read as a double because the script sends a JavaScript Number. Traced: 12
    // gives 12, 3.7 gives 3, and 0, negative values and NaN fail the comparison and give 0. The
    // 1e9 bound keeps the cast within long's range.
    const double number = line->get<double>();
    const long lineNumber = number >= 1 && number < 1e9 ? static_cast<long>(number) : 0;
    std::string where = file.empty() ? std::string("-") : file;
    if (lineNumber > 0) where += ":" + std::to_string(lineNumber);
    // Traced: level "error", where "app.js:12" and message "x" give "console.error app.js:12: x".
    return platform::format("console.%@ %@: %@", level->get<std::string>(), where,
                            oneLine(text->get<std::string>()));
}
