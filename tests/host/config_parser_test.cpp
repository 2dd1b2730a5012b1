/*
 * Tests for HSConfigParser, which reads a config.xml into plugin classes, start-up plugin names,
 * preferences, allowed origins and a start page. The origins always begin with three built-in
 * patterns. A fixture table checks parsing rules: which names are lower-cased, which element names
 * are case-sensitive, and which entry wins when one repeats. Malformed XML, a missing file, a
 * non-regular file or an oversized file each end in a fatal stop, which the tests catch as a
 * FatalStop while a CaptureLog is alive. The static widgetIdentifier is checked separately,
 * because it answers with nullopt instead of stopping.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/HSConfigParser.h"
#include "support/CaptureLog.h"

using testing_support::CaptureLog;
using testing_support::FatalStop;

namespace {

using StringMap = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

// Every parser's origin list starts with these, in this order.
const Strings kBuiltInOrigins = {"file:///*", "content:///*", "data:///*"};

Strings withBuiltIns(const Strings& origins) {
    Strings all = kBuiltInOrigins;
    all.insert(all.end(), origins.begin(), origins.end());
    return all;
}

struct ConfigCase {
    const char* name;
    const char* xml;
    StringMap plugins;
    Strings startup;
    StringMap settings;
    // Origins appear in document order after the built-ins. An access element without an origin
    // adds nothing.
    Strings origins;  // besides the built-in three
    std::optional<std::string> startPage;
};

const ConfigCase kCases[] = {
    {"empty widget", "<widget/>", {}, {}, {}, {}, std::nullopt},
    {"services lower-cased, native-class kept as written",
     R"(<widget xmlns="http://www.w3.org/ns/widgets">
          <feature name="Device"><param name="native-class" value="HSDevice"/></feature>
          <feature name="SQL"><param name="Native-Class" value="SQLDatabasePlugin"/></feature>
        </widget>)",
     {{"device", "HSDevice"}, {"sql", "SQLDatabasePlugin"}},
     {},
     {},
     {},
     std::nullopt},
    {"preferences: keys lower-cased, values as written, the later wins",
     R"(<widget><preference name="DisallowOverscroll" value="True"/>
          <preference name="ErrorUrl" value="err.html"/><preference name="errorurl" value="Oops.html"/></widget>)",
     {},
     {},
     {{"disallowoverscroll", "True"}, {"errorurl", "Oops.html"}},
     {},
     std::nullopt},
    {"start-up marks: exact \"true\" param value, any-case onload attribute, twice kept",
     R"(<widget>
          <feature name="A"><param name="onload" value="true"/></feature>
          <feature name="B"><param name="onload" value="TRUE"/></feature>
          <feature name="C"><param name="native-class" value="C" onload="TRUE"/></feature>
          <feature name="D"><param name="OnLoad" value="true"/><param name="x" onload="true"/></feature>
        </widget>)",
     {{"c", "C"}},
     {"a", "c", "d", "d"},
     {},
     {},
     std::nullopt},
    {"params outside a feature, or in a nameless one, are ignored",
     R"(<widget><param name="native-class" value="Stray"/>
          <feature name="x"></feature><param name="onload" value="true"/>
          <feature><param name="native-class" value="Nameless"/></feature></widget>)",
     {},
     {},
     {},
     {},
     std::nullopt},
    {"access origins in order after the built-ins; the last content wins",
     R"(<widget><access origin="*.example.com"/><access/><access origin="tel:*"/>
          <content src="first.html"/><content src="second.html?x=1#y"/><content/></widget>)",
     {},
     {},
     {},
     {"*.example.com", "tel:*"},
     "second.html?x=1#y"},
    {"element names are case-sensitive; unknown elements and attributes are ignored",
     R"(<widget><Preference name="a" value="1"/><ACCESS origin="x"/><Content src="no.html"/>
          <preference name="b"/><preference value="2"/><unknown name="c" value="3"/>
          <preference name="d" value="4" extra="e"/></widget>)",
     {},
     {},
     {{"d", "4"}},
     {},
     std::nullopt},
};

TEST(HSConfigParser, StartsWithTheBuiltInOriginsAndNothingElse) {
    HSConfigParser parser;
    EXPECT_EQ(parser.whitelistHosts(), kBuiltInOrigins);
    EXPECT_TRUE(parser.pluginsDict().empty());
    EXPECT_TRUE(parser.settings().empty());
    EXPECT_TRUE(parser.startupPluginNames().empty());
    EXPECT_FALSE(parser.startPage());
}

// A fresh parser per case, so nothing carries over between fixtures.
TEST(HSConfigParser, ReadsEachFixture) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HSConfigParser parser;
        parser.parseString(c.xml);
        EXPECT_EQ(parser.pluginsDict(), c.plugins);
        EXPECT_EQ(parser.startupPluginNames(), c.startup);
        EXPECT_EQ(parser.settings(), c.settings);
        EXPECT_EQ(parser.whitelistHosts(), withBuiltIns(c.origins));
        EXPECT_EQ(parser.startPage(), c.startPage);
    }
}

TEST(HSConfigParser, MalformedXmlStopsWithTheReadersLineAndColumn) {
    struct Case {
        const char* xml;
        const char* message;
    };
    const Case cases[] = {
        {"<widget>\n  <preference name=\"a\" value=\"1\">\n</widget>",
         "config.xml parse error line 3 col 3: mismatched tag"},
        {"<widget>\n<access origin=x/>\n</widget>",
         "config.xml parse error line 2 col 16: not well-formed (invalid token)"},
        {"", "config.xml parse error line 1 col 1: no element found"},
        {"<widget/><second/>", "config.xml parse error line 1 col 10: junk after document element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        CaptureLog log;
        HSConfigParser parser;
        try {
            parser.parseString(c.xml);
            ADD_FAILURE() << "no fatal stop";
        } catch (const FatalStop& stop) {
            EXPECT_STREQ(stop.what(), c.message);
        }
    }
}

class HSConfigParserFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes from sharing a directory. TearDown removes
        // it with everything inside.
        dir_ = std::filesystem::temp_directory_path() /
               ("config_parser_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(HSConfigParserFile, ReadsAFile) {
    const auto path = dir_ / "config.xml";
    std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<widget><content src="main.html"/><feature name="Echo"><param name="native-class" value="EchoPlugin"/></feature></widget>)";
    HSConfigParser parser;
    EXPECT_TRUE(parser.parseContentsOfFile(path.string()));
    EXPECT_EQ(parser.startPage(), "main.html");
    EXPECT_EQ(parser.pluginsDict(), (StringMap{{"echo", "EchoPlugin"}}));
}

TEST_F(HSConfigParserFile, AMissingFileStopsTheProgram) {
    CaptureLog log;
    HSConfigParser parser;
    try {
        parser.parseContentsOfFile((dir_ / "config.xml").string());
        ADD_FAILURE() << "no fatal stop";
    } catch (const FatalStop& stop) {
        EXPECT_STREQ(
            stop.what(),
            "ERROR: config.xml does not exist. Please add config.xml to the application bundle.");
    }
}

TEST_F(HSConfigParserFile, AFileThatCannotBeReadStopsTheProgram) {
    const auto fifo = dir_ / "fifo.xml";
    // Opening a FIFO for reading blocks until a writer appears, so this case hangs unless the
    // parser refuses before reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = dir_ / "zero.xml";
    std::filesystem::create_symlink("/dev/zero", link);
    const auto large = dir_ / "large.xml";
    // The opening and closing tags push the file 17 bytes past kMaxConfigBytes. The message shows
    // that limit as 4194304.
    std::ofstream(large) << "<widget>" << std::string(HSConfigParser::kMaxConfigBytes, ' ')
                         << "</widget>";
    const struct {
        std::filesystem::path path;
        const char* message;
    } cases[] = {
        {dir_, "ERROR: config.xml cannot be read (not a regular file)."},
        {fifo, "ERROR: config.xml cannot be read (not a regular file)."},
        {link, "ERROR: config.xml cannot be read (not a regular file)."},
        {large, "ERROR: config.xml cannot be read (larger than 4194304 bytes)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        CaptureLog log;
        HSConfigParser parser;
        try {
            parser.parseContentsOfFile(c.path.string());
            ADD_FAILURE() << "no fatal stop";
        } catch (const FatalStop& stop) {
            EXPECT_STREQ(stop.what(), c.message);
        }
        // Each of these failures also logs that the parser could not be set up, before the stop.
        EXPECT_TRUE(log.contains("Failed to initialize XML parser."));
    }
}

TEST_F(HSConfigParserFile, TheWidgetIdentifierIsReadWithoutStoppingTheProgram) {
    const struct {
        const char* xml;
        std::optional<std::string> id;
    } cases[] = {
        {R"(<?xml version="1.0"?><widget id="org.example.notes" version="1"><content src="x"/>)",
         "org.example.notes"},
        {"<widget version=\"1\"></widget>", std::nullopt},
        {"<widget id=\"\"/>", std::nullopt},
        {"<config id=\"org.example.other\"/>", std::nullopt},
        {"<widget id=oops/>", std::nullopt},
        {"", std::nullopt},
    };
    const auto path = dir_ / "config.xml";
    for (const auto& c : cases) {
        // Opening the stream truncates the file, so each case starts from only its own text.
        std::ofstream(path) << c.xml;
        EXPECT_EQ(HSConfigParser::widgetIdentifier(path), c.id) << c.xml;
    }
    // A missing path and a directory also give nullopt rather than a fatal stop.
    EXPECT_EQ(HSConfigParser::widgetIdentifier(dir_ / "missing.xml"), std::nullopt);
    EXPECT_EQ(HSConfigParser::widgetIdentifier(dir_), std::nullopt);
}

}  // namespace
