/*
 * Runs the pulse-inspect command through pulseInspectMain with captured output and error streams,
 * and checks the JSON it prints for each record kind along with its exit codes. The first fixture
 * writes hand-built records into a temporary directory for each test and passes their paths on the
 * command line. The second fixture packs a real envelope through the library and opens it with a
 * derived key or an explicit one. Exit code 0 means the record printed, 1 means it could not be
 * read or decoded, and 2 means the arguments were wrong.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PulseFixture.h"
#include "PulseInspect.h"
#include "PulseTestBytes.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/report/PTEnvelope.h"
#include "analytics/report/PTResponse.h"
#include "analytics/report/PTSerialization.h"

namespace {

class PulseInspect : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep concurrent test processes and successive tests out
        // of each other's directories, so one test's remove_all does not delete another test's
        // files.
        dir_ = std::filesystem::temp_directory_path() /
               ("pulse-inspect-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const platform::Bytes& bytes) {
        // count_ gives each record written within a test its own name, so a later file() call does
        // not overwrite a path handed out earlier.
        const auto path = dir_ / ("record" + std::to_string(count_++));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    int run(std::vector<std::string> args) {
        // Both streams are emptied first so each assertion sees only this call's output.
        out_.str("");
        err_.str("");
        return pulseInspectMain(args, out_, err_);
    }

    std::filesystem::path dir_;
    int count_ = 0;
    std::ostringstream out_, err_;
};

TEST_F(PulseInspect, PrintsSetFieldsWithBase64AndExactIntegers) {
    PTEnvelope envelope;
    envelope.setVersion("V1.0");
    envelope.setSerial_num(7);
    envelope.setEntity(platform::Bytes{0x78, 0x9C, 0xFF, 0x00});
    const auto path = file(PTSerialization::bytesOfRecord(envelope));
    // The entity prints as base64 rather than raw bytes, and fields that were never set do not
    // appear in the output.
    ASSERT_EQ(run({"--envelope", path}), 0) << err_.str();
    EXPECT_EQ(out_.str(),
              "{\n"
              "  \"version\" : \"V1.0\",\n"
              "  \"serial_num\" : 7,\n"
              "  \"entity\" : \"eJz/AA==\"\n"
              "}\n");

    PTResponse response;
    response.setResp_code(1);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so finding it unchanged shows
    // integers are printed exactly rather than through floating point.
    response.setImprint(PTImprint(
        std::map<std::string, PTImprintValue>{{"k", PTImprintValue("v", 9007199254740993, "g")}}, 2,
        "c"));
    ASSERT_EQ(run({"--response", file(PTSerialization::bytesOfRecord(response))}), 0);
    EXPECT_NE(out_.str().find("\"ts\" : 9007199254740993"), std::string::npos) << out_.str();
}

TEST_F(PulseInspect, UndecodableFilesPrintTheExceptionAndExit1) {
    EXPECT_EQ(run({"--log-entry", file(hexBytes("0B 00 02 7F FF FF FF 41"))}), 1);
    // The message names the exception type before its text, and nothing is written to out_ when
    // decoding fails.
    EXPECT_EQ(err_.str(), "TTransportException: Not enough bytes remain in buffer\n");
    EXPECT_EQ(out_.str(), "");

    // An empty file also fails, and bytes left over after a complete record are an error rather
    // than being ignored, as the message for the two-byte file shows.
    EXPECT_EQ(run({"--imprint", file({})}), 1);
    EXPECT_EQ(run({"--id-tracking", file(hexBytes("00 00"))}), 1);
    EXPECT_EQ(err_.str(), "TProtocolException: 1 bytes after the end of the record\n");
    EXPECT_EQ(run({"--response", (dir_ / "missing").string()}), 1);
    EXPECT_EQ(run({"--envelope", dir_.string()}), 1);
    EXPECT_NE(err_.str().find("not a regular file"), std::string::npos) << err_.str();
}

TEST_F(PulseInspect, BadUsageExits2) {
    // Both no arguments and an unknown option are usage errors, while --help prints the usage to
    // the output stream and exits 0.
    EXPECT_EQ(run({}), 2);
    EXPECT_NE(err_.str().find("usage: pulse-inspect"), std::string::npos);
    EXPECT_EQ(run({"--session", "x"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out_.str().find("--envelope FILE [--key KEY]"), std::string::npos) << out_.str();
}

// An envelope the library packed, opened with the key it derives or an explicit one.
class PulseInspectEnvelope : public PulseFixture {
  protected:
    std::ostringstream out, err;
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return pulseInspectMain(args, out, err);
    }
};

TEST_F(PulseInspectEnvelope, OpensAPackedEnvelopeAndNamesWhatIsWrongWithABadOne) {
    // With encryption on, the packed entity is encrypted, and the app id set here comes back as
    // the envelope's address.
    PulseApp::shared().setAppid("inspect-key");
    PulseApp::shared().setEncryptEnabled(true);
    auto record = std::make_shared<PAEvent>();
    record->event_id = "opened";
    record->ts = now;
    engine().events.push_back(record);
    // makeEnvelopeData packs the queued event and writes it to a file; lastFile gives that file's
    // path, which every later run opens.
    auto bytes = *PulseEnvelope::sharedInstance().makeEnvelopeData();
    const std::string path = PulseEnvelope::sharedInstance().lastFile().string();

    // The word "signature" asks the tool to derive the key from the stored signature, the same way
    // the library did when packing.
    ASSERT_EQ(run({"--envelope", path, "--key", "signature"}), 0) << err.str();
    const auto printed = platform::Json::parse(out.str());
    EXPECT_EQ(printed["encrypted"], true);
    EXPECT_EQ(printed["envelope"]["address"], "inspect-key");
    // The entity is left out of the printed envelope because its decrypted contents appear under
    // "entry".
    EXPECT_FALSE(printed["envelope"].contains("entity"));
    EXPECT_EQ(printed["entry"]["instant_msgs"][0]["events"][0]["name"], "opened");

    const auto signature = *PulseEnvelope::sharedInstance().signature();
    // The derived key written as hex is accepted in either letter case, while 32 zeros form a
    // well-formed key that fails to decrypt, giving exit 1 and a message about the given key.
    const std::string key = PAEnvelopeCodec::hex(PAEnvelopeCodec::keyFromSignature(signature));
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(run({"--envelope", path, "--key", key}), 0) << err.str();
    EXPECT_EQ(run({"--envelope", path, "--key", upper}), 0) << err.str();
    EXPECT_EQ(run({"--envelope", path, "--key", std::string(32, '0')}), 1);
    EXPECT_NE(err.str().find("with the given key"), std::string::npos) << err.str();

    // Flipping one bit leaves the file readable but breaks the digest check, so the error names
    // guid-mismatch and nothing is printed.
    bytes[bytes.size() / 2] ^= 0x01;  // inside the entity
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(run({"--envelope", path, "--key", "signature"}), 1);
    EXPECT_EQ(err.str(),
              "pulse-inspect: guid-mismatch: the guid does not match the entity's digest\n");
    EXPECT_EQ(out.str(), "");

    // A malformed key such as "ABC", or --key given with --log-entry, is a usage error with exit
    // code 2.
    EXPECT_EQ(run({"--envelope", path, "--key", "ABC"}), 2);
    EXPECT_EQ(run({"--log-entry", path, "--key", "signature"}), 2);
}

}  // namespace
