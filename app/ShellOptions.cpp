/*
 * Turns a list of command-line words into a ShellOptions record, and holds the help text. parse
 * first sets the defaults (the given app folder and the default report expression), then walks the
 * words once from left to right, so a later word overwrites what an earlier one set. An option
 * that takes a value consumes the next word through the value lambda. The first usage error writes
 * a message into error and returns nothing, so the caller never sees a half-filled record. usage
 * has no state and only returns the fixed text.
 */
#include "ShellOptions.h"

#include <cstdlib>

std::optional<ShellOptions> ShellOptions::parse(const std::vector<std::string>& args,
                                                const std::string& defaultAppDir,
                                                std::string& error) {
    // The defaults go in before the loop so that any option or positional word can replace them.
    ShellOptions options;
    options.appDir = defaultAppDir;
    options.reportScript = kDefaultReportScript;
    // Only a positional word sets this; the default folder does not count, so one explicit folder
    // is still allowed.
    bool haveAppDir = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Captures i by reference, so taking a value moves the loop past it. The next word is
        // taken whatever it looks like: "--home --report" sets home to "--report". Example: args
        // {"--home"} gives i+1 = 1 >= 1, so error becomes "option --home needs a value".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Scratch for values that are converted or appended rather than stored directly.
        std::string text;
        // Flags may repeat harmlessly. help does not stop parsing, so "--help --bogus" still fails
        // as an unknown option.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--home") {
            if (!value(options.home)) return std::nullopt;
        } else if (arg == "--photo-library") {
            if (!value(options.photoLibrary)) return std::nullopt;
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--timeout") {
            if (!value(text)) return std::nullopt;
            char* end = nullptr;
            // strtod sets end to the first character it did not use.
            options.timeoutSeconds = std::strtod(text.c_str(), &end);
            // Rejects no digits (end at the start), trailing text ("1.5s" leaves end on 's'), and
            // zero or negative values. Writing the test as !(x > 0) also rejects NaN. A bad value
            // was already stored, but no record is returned.
            if (end == text.c_str() || *end != '\0' || !(options.timeoutSeconds > 0)) {
                error = "--timeout needs a positive number of seconds";
                return std::nullopt;
            }
        } else if (arg == "--report-script") {
            if (!value(options.reportScript)) return std::nullopt;
        } else if (arg == "--screenshot") {
            if (!value(options.screenshotFile)) return std::nullopt;
        } else if (arg == "--inspect") {
            options.inspect = true;
        } else if (arg == "--drive-window") {
            options.driveWindow = true;
        } else if (arg == "--open-url") {
            if (!value(text)) return std::nullopt;
            // Unlike the other value options, this one accumulates, so each --open-url adds one
            // URL in the order given.
            options.openURLs.push_back(text);
        } else if (arg == "--picker") {
            if (!value(options.pickerFile)) return std::nullopt;
        } else if (arg == "--test-camera") {
            if (!value(options.testCamera)) return std::nullopt;
            // The mode is stored first and then checked against the three accepted words; any
            // other value is a usage error.
            if (options.testCamera != "show" && options.testCamera != "take" &&
                options.testCamera != "cancel") {
                error = "--test-camera needs show, take or cancel";
                return std::nullopt;
            }
        } else if (arg == "--location") {
            if (!value(options.locationScript)) return std::nullopt;
        } else if (arg == "--network") {
            if (!value(options.networkScript)) return std::nullopt;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (haveAppDir) {
            error = "only one app folder may be given";
            return std::nullopt;
        } else {
            // Replaces defaultAppDir.
            options.appDir = arg;
            haveAppDir = true;
        }
    }
    // Reached only with no error. error is never cleared here, so it keeps whatever the caller
    // passed in.
    return options;
}

// A raw string literal, so the text is printed exactly as laid out, including its leading spaces
// and blank lines.
std::string ShellOptions::usage() {
    return R"(Usage: hybridshell [OPTIONS] [APP_DIR]
       hybridshell create DIR [--id ID] [--name NAME] [--template minimal|notes]
       hybridshell dev [OPTIONS] [APP_DIR]
       hybridshell package APP_DIR --deb [--out DIR]

Runs the hybrid app in APP_DIR (a folder with www/, config.xml and Info.json) in a
window; without APP_DIR, the sample app. Log lines go to stderr, the page's console
messages and uncaught errors among them (unless the preference "ConsoleLog" is false).
(An app folder named "create" or "dev" is given as ./create or ./dev.)

create writes a new app folder DIR (new or empty) that runs at once
(hybridshell DIR): www/ with index.html, app.js and style.css, config.xml with the
common plugins, Info.json (version 1.0.0), the page library's declarations hybrid.d.ts
and the page's own app.d.ts with a tsconfig.json that names them (for editors),
.gitignore and README.md.
  --id ID              the app's identifier, reverse-DNS: two or more dot-separated
                       labels of letters, digits, _ and -, starting with a letter;
                       default org.example.<DIR's name>
  --name NAME          the app's display name; default DIR's name
  --template NAME      "minimal" (default): a page that shows the app's name and
                       version; "notes": notes kept in SQL, a notice on each save and
                       an export to a file
  create's exit status: 0 written; 1 a file could not be written; 2 bad usage (a
  folder that is not empty, a bad id, an unknown template).

dev runs the app in APP_DIR (default: the current folder) as without it, with the web
inspector open (as --inspect), and watches www/ (with its sub-folders), config.xml
and Info.json. A change under www/ reloads the page in the same window; a change to
config.xml or Info.json restarts the app (a new window) with the plugins, whitelist
and preferences read again, but while config.xml does not parse its error is printed
and the last good one keeps running. Changes within 100 ms of each other make one
reload; each prints a line on stderr once the page has loaded, such as
"reloaded www/app.js in 84 ms".

package builds a Debian package of the app in APP_DIR with dpkg-deb and prints its
path: <package>_<version>_all.deb in DIR (default: the current folder). The package
name is the app's id (Info.json's CFBundleIdentifier, else config.xml's widget id) in
lower case ("_" as "-"), its version Info.json's CFBundleShortVersionString. It holds
the app folder as /usr/share/<id>/ (without hidden files, node_modules, tsconfig.json
and top-level .d.ts files), a launcher /usr/bin/<id>,
a desktop entry (name CFBundleDisplayName, icon config.xml's <icon src> as a .png, .svg
or .xpm file, menu categories Info.json's "Categories", default Utility), AppStream
metainfo (summary config.xml's <description>) and depends on the hybridshell package.
DEBFULLNAME and DEBEMAIL name the maintainer.
  --deb                the kind of package (the only one)
  --out DIR            the folder to write the package in (must exist)
  package's exit status: 0 written; 1 dpkg-deb or a file write failed; 2 bad usage or
  input (no Info.json, a bad id or version, a missing icon, no dpkg-deb).

Options:
  --home DIR           the app's home (Documents, Library, tmp); default
                       $XDG_DATA_HOME/hybridshell/<CFBundleIdentifier>
  --photo-library DIR  the folder whose pictures and videos are the photo library
                       (sub-folders included); default the user's pictures folder
  --report             print the page's report on stdout and quit once the page has
                       loaded and reported (exit 0); the page reports by setting the
                       global string window.hybridReport
  --timeout SECONDS    with --report: give up after this long (exit 3); default 30
  --report-script JS   with --report: read this expression instead of
                       window.hybridReport (it reports once it is a string)
  --screenshot FILE    with --report: once the page has reported, save what the
                       window shows as a PNG image in FILE before quitting
  --inspect            open the web inspector on the page once it has loaded (the
                       preference "InspectorEnabled" only allows it, from the page's
                       context menu)
  --drive-window       for tests: when the page posts a message to the handler
                       "hsdrivewindow", play the window manager (focus out, minimise,
                       restore, focus in): the page sees resign, pause, resume, active;
                       the message "close" closes the window as its close button does
  --open-url URL       once launched, open the app with URL (may be repeated)
  --picker FILE        answer every camera or photo-library pick with FILE, without
                       a dialog ("-" answers as cancelled)
  --test-camera MODE   the camera is a test pattern (colour bars) in place of the
                       machine's cameras; MODE "show" waits for the buttons, "take"
                       takes the picture (or records a short video) and "cancel"
                       cancels, each by itself once 10 frames have been shown
  --location FILE      play position fixes from FILE instead of GeoClue: a JSON
                       array of one or more {"latitude", "longitude" (degrees,
                       required), "altitude", "accuracy", "altitudeAccuracy" (m),
                       "heading" (degrees), "speed" (m/s), "delay" (seconds after
                       the previous fix)}, played once from when updates first
                       start; the last fix stays the position
  --network FILE       play the network from FILE instead of the system's: a JSON
                       array of steps {"type": "wifi"|"wired"|"cellular"|"none",
                       "delay": seconds after the previous step}; a first step
                       without delay is the starting network (else "wifi"), the
                       rest play once from when the network plugin starts watching
  -h, --help           show this help

Exit status: 0 done (also when ended by SIGTERM or SIGINT, which close the app as
closing its window does); 1 a fatal start-up error (such as a missing, unreadable or
malformed config.xml) or a screenshot that cannot be saved; 2 bad usage, an app folder
that is missing or may not be examined, a malformed --location or --network file, or
no display; 3 no report in time.
)";
}
