// The file opener with the desktop's real application registry, pointed at a temporary
// XDG data folder whose only application is a recorder script that writes down the URI
// it was launched with.
#include "plugins/file-opener/FileOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/DocumentInteraction.h"
#include "platform/MainLoop.h"
#include "support/FileText.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;
using platform::Json;
using testing_support::DeliveredResult;
using testing_support::readFileText;
using testing_support::TestHost;

namespace {

// Records what it was asked to offer instead of offering it.
class RecordingInteraction : public platform::DocumentInteraction {
  public:
    // The caller owns the string, which must outlive the interaction while it is shared.
    explicit RecordingInteraction(std::string* seen) : seen_(seen) {}
    // Writes "type uri" into the caller's string and reports success, so the opener takes the menu
    // as shown.
    bool presentOpenInMenu(const std::string& uri, const std::string& type) override {
        *seen_ = type + " " + uri;
        return true;
    }

  private:
    std::string* seen_;
};

class FileOpenerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Before GIO reads its registry: only our folders count.
        root_ = fs::temp_directory_path() / ("hs-opener-" + std::to_string(::getpid()));
        // A tree left by an earlier run with the same pid is removed first.
        fs::remove_all(root_);
        fs::create_directories(root_ / "data" / "applications");
        fs::create_directories(root_ / "config");
        const fs::path script = root_ / "recorder.sh";
        // The recorder appends its first argument and a newline to launched.txt, so each launch
        // adds one line.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                              << (root_ / "launched.txt").string() << "'\n";
        // Without execute permission the desktop entry's Exec could not run the script.
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(root_ / "data" / "applications" / "hs-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=HS Recorder\nExec=" << script.string()
            << " %u\nMimeType=application/x-hs-test;\n";
        // This makes the recorder the default handler for application/x-hs-test.
        std::ofstream(root_ / "config" / "mimeapps.list")
            << "[Default Applications]\napplication/x-hs-test=hs-recorder.desktop\n";
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        // The system's type database, without the system's applications.
        fs::create_directories(root_ / "system");
        // Linking only the mime folder keeps type detection by extension working while no system
        // desktop entries are visible.
        fs::create_directory_symlink("/usr/share/mime", root_ / "system" / "mime");
        setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // XDG_CONFIG_DIRS points at a folder that is never created, so no system-wide
        // mimeapps.list applies.
        setenv("XDG_CONFIG_DIRS", (root_ / "none").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override {
        host_ = std::make_unique<TestHost>();
        host_->registerPlugin(std::make_unique<FileOpener>(host_->webView()), "FileOpener",
                              "FileOpener");
    }
    void TearDown() override {
        host_.reset();
        // Clears the shared interaction so a recording one set by a test does not carry into the
        // next test.
        platform::DocumentInteraction::setShared(nullptr);
    }

    DeliveredResult open(const Json& args) {
        // Each call gets a fresh callback id, so only this call's answer is picked out of all
        // delivered results.
        const std::string id = "FileOpener" + std::to_string(++nextId_);
        host_->runBatch(Json::array({Json::array({id, "FileOpener", "open", args})}).dump());
        auto answer = [&]() -> std::optional<DeliveredResult> {
            for (auto& r : host_->deliveredResults()) {
                if (r.callbackId == id) return r;
            }
            return std::nullopt;
        };
        platform::MainLoop::runUntil([&] { return answer().has_value(); }, 10);
        auto r = answer();
        if (!r) ADD_FAILURE() << "no answer";
        // A missing answer is recorded as a failure and an empty result is returned, so the
        // caller's checks still run.
        return r.value_or(DeliveredResult{});
    }

    static fs::path root_;
    std::unique_ptr<TestHost> host_;
    int nextId_ = 0;
};
fs::path FileOpenerTest::root_;

TEST_F(FileOpenerTest, LaunchesTheTypesApplicationWithTheFileThePageNamed) {
    // The name holds a space, a "#" and a "%20", so any extra encoding or decoding would show as a
    // different path in the recorder's line.
    const fs::path file = root_ / "a b#c%20d.hst";
    std::ofstream(file) << "x";
    const DeliveredResult r = open({file.string(), "application/x-hs-test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "");
    // The recorder's shell creates the file before it writes the line: wait for the line.
    platform::MainLoop::runUntil(
        [&] {
            const std::string seen = readFileText(root_ / "launched.txt");
            // A trailing newline is required, not just a non-empty file, because the shell may
            // have created the file before writing the line.
            return !seen.empty() && seen.back() == '\n';
        },
        10);
    // GIO hands a local file to the application as its path: the very file the page named.
    EXPECT_EQ(readFileText(root_ / "launched.txt"), file.string() + "\n");
}

TEST_F(FileOpenerTest, AnswersAnErrorWhenNothingHandlesTheFile) {
    const fs::path plain = root_ / "nodot";
    std::ofstream(plain) << "x";
    // The answer's message is itself an object whose status is the string "9"; the outer status is
    // checked as the number 9.
    const Json couldNot = {{"status", "9"}, {"message", "Could not handle UTI"}};
    const Json notFound = {{"status", "9"}, {"message", "File not found"}};
    const struct {
        Json args;
        Json message;
    } cases[] = {
        {{plain.string()}, couldNot},
        {{plain.string(), "application/x-nobody-handles"}, couldNot},
        {{(root_ / "missing.hst").string(), "application/x-hs-test"}, notFound},
        {{root_.string(), "application/x-hs-test"}, notFound},  // a folder
        {Json::array(), notFound},
    };
    // A missing path or a folder is not found even when its type has a handler; an existing file
    // with no type or an unhandled type cannot be handled.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const DeliveredResult r = open(c.args);
        EXPECT_EQ(r.status, 9);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(FileOpenerTest, TheExtensionGivesTheTypeWithoutAMimeType) {
    std::string seen;
    // With a recording interaction shared, the open-in menu is recorded rather than shown, so the
    // test sees the type and URI the opener chose.
    platform::DocumentInteraction::setShared(std::make_unique<RecordingInteraction>(&seen));
    fs::create_directories(root_ / "docs");
    std::ofstream(root_ / "docs" / "report.pdf") << "%PDF";
    // Only the path is passed, so the type must come from the ".pdf" extension.
    EXPECT_EQ(open({(root_ / "docs" / "report.pdf").string()}).status, 1);
    EXPECT_EQ(seen, platform::DocumentInteraction::contentTypeForMimeType("application/pdf") +
                        " file://" + root_.string() + "/docs/report.pdf");
}

}  // namespace
