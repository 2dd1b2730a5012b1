// The report builder and the envelope around it, on the injectable clock and a fresh
// settings store: what the engine recorded comes back out of the saved file through the
// reader; the signature, guid, serial number and encryption follow the stored state;
// server answers merge their imprint, set the throttle level and assign experiments.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PulseFixture.h"
#include "analytics/builder/PulseEnvelope.h"
#include "analytics/builder/PulseThrift.h"
#include "analytics/core/PAEnvironment.h"
#include "analytics/engine/PAEnvelopeFiles.h"
#include "analytics/envelope/PAEnvelopeCodec.h"
#include "analytics/envelope/PulseEnvelopeReader.h"
#include "analytics/report/PTResponse.h"
#include "analytics/report/PTSerialization.h"
#include "platform/Crypto.h"

namespace fs = std::filesystem;
using Block = PAEnvelopeCodec::Block;

namespace {

// The fixture sets the app key, routes PulseThrift's scheduler queries to job, records each
// throttle level it is told in defcons, and resets both shared singletons so no state carries over
// from an earlier test.
class EnvelopeBuilder : public PulseFixture {
  protected:
    // The getter returns job by value on every call, so a test can change defcon or latency
    // between reports and the next report uses the new values.
    PulseThrift::SchedulerState job;
    std::vector<std::int32_t> defcons;  // what the imprint merge told the scheduler

    void SetUp() override {
        PulseFixture::SetUp();
        PulseApp::shared().setAppid("test-key");
        // Both lambdas capture this, which is why TearDown clears the scheduler before the fixture
        // is destroyed.
        PulseThrift::setScheduler([this] { return job; },
                                  [this](std::int32_t level) { defcons.push_back(level); });
        PulseThrift::sharedInstance().resetForTesting();
        PulseEnvelope::sharedInstance().resetForTesting();
    }
    void TearDown() override {
        PulseThrift::setScheduler({}, {});
        PulseFixture::TearDown();
    }

    static PulseEnvelope& envelope() { return PulseEnvelope::sharedInstance(); }
    static PulseThrift& thrift() { return PulseThrift::sharedInstance(); }

    // Builds a session ending at end seconds and lasting duration seconds, with one page "home"
    // viewed for 12 seconds, and puts it straight into the engine's cache, where the builder finds
    // it.
    void addSession(const std::string& id, double end, double duration) {
        auto t = std::make_shared<PATerminate>();
        t->session_id = id;
        t->ts = end;
        t->duration = duration;
        t->pageViews = platform::Json::array({platform::Json::array({"home", 12})});
        engine().terminates.push_back(t);
    }
    void addEvent(const std::string& session, const std::string& id, const std::string& label,
                  double ts) {
        auto e = std::make_shared<PAEvent>();
        e->session_id = session;
        e->event_id = id;
        e->label = label;
        e->acc = 1;
        e->ts = ts;
        engine().events.push_back(e);
    }
    void addError(const std::string& session, const std::string& text, double ts) {
        auto e = std::make_shared<PAError>();
        e->session_id = session;
        e->context = text;
        e->ts = ts;
        engine().errors.push_back(e);
    }
    // The type defaults to "ekv"; the first test shows a "gkv" record is left out of the report.
    void addEkv(const std::string& session, const std::string& id, const platform::Json& values,
                double ts, const std::string& type = "ekv") {
        auto k = std::make_shared<PAEkv>();
        k->session_id = session;
        k->id = id;
        k->values = values;
        k->ts = ts;
        k->type = type;
        engine().ekv.push_back(k);
    }

    // Fails the current test with the failure name and reason when the bytes can't be read, yet
    // still returns the result so the caller can inspect it.
    PulseEnvelopeReader::Result open(const platform::Bytes& bytes) {
        auto result = PulseEnvelopeReader::read(bytes);
        EXPECT_TRUE(result.ok()) << PulseEnvelopeReader::failureName(result.failure) << ": "
                                 << result.reason;
        return result;
    }

    static platform::Bytes fileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return platform::Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Only names ending in "_envelope.log" are kept. They start with a millisecond timestamp of
    // equal length, so the sort puts them in creation order. The error_code overload yields an
    // empty list, not an exception, when the folder is missing.
    std::vector<std::string> envelopeFiles() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(PAEnvelopeFiles::folderPath(), ec)) {
            const auto name = e.path().filename().string();
            if (name.ends_with("_envelope.log")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A server imprint with a valid checksum.
    static PTImprint imprint(const std::map<std::string, std::optional<std::string>>& values,
                             std::int32_t version = 1) {
        // Every property gets ts 1234 and guid "g"; a nullopt leaves the value unset, which a
        // merge treats as removing the key.
        std::map<std::string, PTImprintValue> properties;
        for (const auto& [key, value] : values) {
            PTImprintValue v;
            if (value) v.setValue(*value);
            v.setTs(1234);
            v.setGuid("g");
            properties[key] = v;
        }
        PTImprint i;
        i.setProperty(properties);
        i.setVersion(version);
        i.setChecksum(PulseThrift::generateImprintChecksum(i));
        return i;
    }
    // verifyResponseData accepts code 1 and rejects code 0.
    static platform::Bytes answer(std::int32_t code, std::optional<PTImprint> i = std::nullopt) {
        PTResponse response;
        response.setResp_code(code);
        if (i) response.setImprint(*i);
        return PTSerialization::bytesOfRecord(response);
    }
    void merge(const std::map<std::string, std::optional<std::string>>& values) {
        // ASSERT inside a void helper only leaves merge; the calling test keeps running after a
        // failure.
        ASSERT_TRUE(thrift().verifyResponseData(answer(1, imprint(values))));
    }
};

TEST_F(EnvelopeBuilder, RecordsComeBackOutOfTheSavedFile) {
    addSession("S1", now - 10, 70.5);
    addEvent("S1", "buy", "red", now - 30);
    addEvent("S1", "view", "", now - 20);
    addError("S1", "boom", now - 15);
    addEkv("S1", "level", {{"name", "one"}, {"score", 42}}, now - 5);
    addEkv("S1", "game", {{"x", "y"}}, now - 4, "gkv");
    // One success and two failures; last_request_spent_ms is 9, the latest call's time, not a sum.
    PulseConfig::incrementRequest(true, 40);
    PulseConfig::incrementRequest(false, 7);
    PulseConfig::incrementRequest(false, 9);

    const auto bytes = envelope().makeEnvelopeData();
    ASSERT_TRUE(bytes);
    // The file is named after the creation time in milliseconds: 1'700'000'000 s gives
    // 1700000000000.
    ASSERT_EQ(envelopeFiles(), std::vector<std::string>{"1700000000000_envelope.log"});
    EXPECT_EQ(fileBytes(envelope().lastFile()), *bytes);
    const auto read = open(*bytes);
    ASSERT_TRUE(read.entry);
    const PTUALogEntry& entry = *read.entry;

    ASSERT_EQ(entry.sessions()->size(), 1u);
    const PTSession& s = entry.sessions()->front();
    EXPECT_EQ(s.id(), "S1");
    // Seconds become milliseconds: the end now − 10 gives 1'699'999'990'000, and the start is the
    // end minus the 70.5 s duration, 1'699'999'919'500.
    EXPECT_EQ(s.end_time(), 1'699'999'990'000);
    EXPECT_EQ(s.start_time(), 1'699'999'919'500);
    EXPECT_EQ(s.duration(), 70'500);
    ASSERT_EQ(s.pages()->size(), 1u);
    EXPECT_EQ(s.pages()->front().page_name(), "home");
    EXPECT_EQ(s.pages()->front().duration(), 12'000);

    // Events and attribute events share the session's message; the error has its own,
    // and the game record is not reported.
    ASSERT_EQ(entry.instant_msgs()->size(), 2u);
    const PTInstantMsg& events = entry.instant_msgs()->at(0);
    ASSERT_EQ(events.events()->size(), 3u);
    EXPECT_EQ(events.events()->at(0).name(), "buy");
    EXPECT_EQ(events.events()->at(0).properties()->at("buy").string_value(), "red");
    EXPECT_EQ(events.events()->at(1).properties()->at("view").string_value(), "");
    EXPECT_EQ(events.events()->at(0).ts(), 1'699'999'970'000);
    const PTEvent& level = events.events()->at(2);
    EXPECT_EQ(level.properties()->at("name").string_value(), "one");
    EXPECT_EQ(level.properties()->at("score").long_value(), 42);
    const PTInstantMsg& error = entry.instant_msgs()->at(1);
    EXPECT_EQ(error.id(), "S1");
    EXPECT_EQ(error.errors()->front().context(), "boom");

    EXPECT_EQ(entry.client_stats()->successful_requests(), 1);
    EXPECT_EQ(entry.client_stats()->failed_requests(), 2);
    EXPECT_EQ(entry.client_stats()->last_request_spent_ms(), 9);
    EXPECT_EQ(entry.app_info()->key(), "test-key");
    EXPECT_EQ(entry.app_info()->sdk_type(), 1);
    EXPECT_EQ(entry.device_info()->mac_address(), "02:00:00:00:00:00");
    EXPECT_TRUE(entry.activate_msgIsSet());
    EXPECT_EQ(read.envelope.address(), "test-key");
    EXPECT_EQ(read.envelope.ts_secs(), 1'700'000'000);
    // The envelope's length field equals the size of the serialized entry it carries.
    EXPECT_EQ(read.envelope.length(), static_cast<std::int32_t>(read.entryBytes.size()));
}

TEST_F(EnvelopeBuilder, TheFirstEnvelopeMakesTheSignatureAndLaterOnesReuseIt) {
    const auto first = open(*envelope().makeEnvelopeData());
    // The envelope stores the signature as hex text, parsed here back into a 32-byte block.
    const Block signature = *PAEnvelopeCodec::fromHex<32>(*first.envelope.signature());
    // The signature is the first envelope's own guid, built with zeros for a source.
    const auto identity = platform::Crypto::md5(
        std::string_view(PAEnvironment::idfv() + PAEnvironment::sharedUDIDString()));
    const auto entityMD5 =
        platform::Crypto::md5(std::span<const std::uint8_t>(*first.envelope.entity()));
    // With the clock at 1'700'000'000 and no source, the guid of the first envelope is exactly the
    // signature that gets stored.
    EXPECT_EQ(signature, PAEnvelopeCodec::guid(PAEnvelopeCodec::merge(entityMD5, identity), nullptr,
                                               1'700'000'000));
    EXPECT_EQ(PulseConfig::dataWithKey("plSignature"),
              platform::Bytes(signature.begin(), signature.end()));
    EXPECT_EQ(first.envelope.serial_num(), 1);
    // The first envelope carries serial number 1 and the store already holds 2, the next one.
    EXPECT_EQ(PulseConfig::store().integerForKey("plSerialNum"), 2);
    // The activation message went out once and is acknowledged.
    EXPECT_TRUE(first.entry->activate_msgIsSet());
    EXPECT_EQ(PulseConfig::store().integerForKey("plActivateMsg"), 1'700'000'000'000);

    // A new process reads the signature back from the store.
    restartProcess();
    PulseApp::shared().setAppid("test-key");
    // Moving the clock five seconds means the second guid is built from a different timestamp.
    now += 5;
    const auto second = open(*envelope().makeEnvelopeData());
    EXPECT_EQ(second.envelope.signature(), first.envelope.signature());
    EXPECT_EQ(second.envelope.serial_num(), 2);
    EXPECT_NE(second.envelope.guid(), first.envelope.guid());
    EXPECT_FALSE(second.entry->activate_msgIsSet());
    EXPECT_EQ(envelopeFiles().size(), 2u);
}

TEST(EnvelopeCodec, TheGuidIsXoredWithTheTimestampLittleEndian) {
    Block merged{};
    const Block g = PAEnvelopeCodec::guid(merged, nullptr, 0x01020304);
    const std::uint8_t little[4] = {0x04, 0x03, 0x02, 0x01};
    // With a zero merged block and no source, the guid is the four little-endian bytes of
    // 0x01020304 repeated across all 32 bytes.
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(g[i], little[i % 4]) << i;
    Block source;
    source.fill(0xF0);
    merged.fill(0x0F);
    const Block h = PAEnvelopeCodec::guid(merged, &source, 0);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(h[i], (i == 0 || i == 1 || i == 30 || i == 31) ? 0xF0 : 0x0F) << i;
}

TEST_F(EnvelopeBuilder, EncryptionFollowsTheImprintBeforeTheSetting) {
    struct Case {
        std::optional<std::string> codex;  // the imprint's property; none: not there
        bool enabled;
        bool encrypted;
    };
    // The imprint's "codex" decides first: "1" encrypts even when the setting is off, while "0"
    // and "2" turn encryption off even when it is on. Without the property, the setting decides.
    const Case cases[] = {
        {std::nullopt, false, false}, {std::nullopt, true, true}, {"1", false, true},
        {"0", true, false},           {"2", true, false},
    };
    for (const auto& c : cases) {
        // The stored imprint is removed each round so a codex from an earlier case can't carry
        // over.
        PulseConfig::removeConfigureWithKey("plImprint");
        if (c.codex) merge({{"codex", c.codex}});
        PulseApp::shared().setEncryptEnabled(c.enabled);
        now += 1;
        const auto read = open(*envelope().makeEnvelopeData());
        EXPECT_EQ(read.envelope.codex(), c.encrypted ? 1 : 0) << c.codex.value_or("none");
        EXPECT_EQ(read.encrypted, c.encrypted);
        EXPECT_TRUE(read.entry);
    }
}

TEST_F(EnvelopeBuilder, TwoEnvelopesInOneMillisecondBothGetAFile) {
    ASSERT_TRUE(envelope().makeEnvelopeData());
    ASSERT_TRUE(envelope().makeEnvelopeData());
    // Both envelopes fall in the same millisecond, so the second file name is bumped by one and
    // does not overwrite the first.
    EXPECT_EQ(envelopeFiles(), (std::vector<std::string>{"1700000000000_envelope.log",
                                                         "1700000000001_envelope.log"}));
}

TEST_F(EnvelopeBuilder, ATooLargeReportDropsTheRecordsAndStillMovesTheSerialOn) {
    PulseConfig::setConfigure(5, "plSerialNum");
    const std::string label(1024, 'x');
    // 4200 labels of 1024 bytes each make a report too large to build: no envelope and no file
    // result, the cached records are dropped, and the serial still moves from 5 to 6.
    for (int i = 0; i < 4200; ++i) addEvent("S1", "e" + std::to_string(i), label, now);
    EXPECT_FALSE(envelope().makeEnvelopeData());
    EXPECT_FALSE(engine().hasJob());
    EXPECT_TRUE(envelopeFiles().empty());
    EXPECT_EQ(PulseConfig::store().integerForKey("plSerialNum"), 6);
}

TEST_F(EnvelopeBuilder, TheThrottleLevelDecidesWhatIsReported) {
    struct Case {
        std::int32_t defcon;
        std::size_t sessions;  // in the report
        bool messages;
    };
    // Level 0 reports sessions and messages. Levels 1, 2 and 7 report sessions only, and level 3
    // reports neither. Cached events are kept only when they were reported.
    for (const Case c : {Case{0, 1, true}, Case{1, 1, false}, Case{2, 1, false}, Case{3, 0, false},
                         Case{7, 1, false}}) {
        // Clearing the cache each round keeps sessions from piling up across cases.
        engine().removeCacheData();
        addSession("S1", now, 100);
        addEvent("S1", "e", "", now);
        job.defcon = c.defcon;
        const auto entry = PulseThrift::fromData(*thrift().toData());
        EXPECT_EQ(entry.sessions() ? entry.sessions()->size() : 0, c.sessions) << c.defcon;
        EXPECT_EQ(entry.instant_msgsIsSet() && !entry.instant_msgs()->empty(), c.messages)
            << c.defcon;
        EXPECT_EQ(engine().events.empty(), !c.messages) << c.defcon;
        if (c.defcon == 2) {
            // At level 2 the 100-second session is reported with a duration of 60'000 ms.
            EXPECT_EQ(entry.sessions()->front().duration(), 60'000);
        }
    }
}

TEST_F(EnvelopeBuilder, LatencyIsReportedOnlyAtTheNormalLevel) {
    // The last post 50 seconds before now gives an interval of 50'000 ms, while the latency comes
    // from the scheduler's job.
    PulseConfig::setConfigure(now - 50, "lastPostInterval");
    job.latency = 7;
    auto entry = PulseThrift::fromData(*thrift().toData());
    ASSERT_TRUE(entry.control_policyIsSet());
    EXPECT_EQ(entry.control_policy()->latent()->latency(), 7);
    EXPECT_EQ(entry.control_policy()->latent()->interval(), 50'000);
    job.defcon = 1;
    entry = PulseThrift::fromData(*thrift().toData());
    EXPECT_FALSE(entry.control_policyIsSet());
}

TEST_F(EnvelopeBuilder, AnswersMergeTheirImprintAndSetTheThrottleLevel) {
    // Defcon "5" and "-1" are stored as "0" and "2" stays as it is; when the property is absent,
    // plDefcon is removed. The scheduler is told 0, 2, 0 and 0 in turn.
    merge({{"defcon", "5"}, {"b", "1"}, {"A", "2"}});
    EXPECT_EQ(PulseConfig::configureWithKey("plDefcon"), platform::Json("0"));
    merge({{"defcon", "2"}, {"b", std::nullopt}});
    EXPECT_EQ(PulseConfig::configureWithKey("plDefcon"), platform::Json("2"));
    merge({{"defcon", "-1"}});
    EXPECT_EQ(PulseConfig::configureWithKey("plDefcon"), platform::Json("0"));
    merge({{"defcon", std::nullopt}});
    EXPECT_FALSE(PulseConfig::configureWithKey("plDefcon"));
    EXPECT_EQ(defcons, (std::vector<std::int32_t>{0, 2, 0, 0}));

    EXPECT_EQ(PulseThrift::imprintPropertyValueWithKey("A"), platform::Json("2"));
    EXPECT_FALSE(PulseThrift::imprintPropertyValueWithKey("b"));  // removed by its empty value
    const auto stored = PulseThrift::storedImprint();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(PulseThrift::validateImprintChecksum(stored));

    // Not accepted, not valid, or not an answer: nothing changes.
    PTImprint forged = imprint({{"A", "9"}});
    forged.setChecksum(std::string(32, '0'));
    EXPECT_TRUE(thrift().verifyResponseData(answer(1, forged)));
    EXPECT_FALSE(thrift().verifyResponseData(answer(0, imprint({{"A", "8"}}))));
    EXPECT_FALSE(thrift().verifyResponseData(platform::Bytes{0x08, 0x00}));
    EXPECT_FALSE(thrift().verifyResponseData(platform::Bytes{}));
    EXPECT_EQ(PulseThrift::imprintPropertyValueWithKey("A"), platform::Json("2"));
}

TEST_F(EnvelopeBuilder, TheImprintChecksumSortsKeysIgnoringCase) {
    const PTImprint i = imprint({{"b", "x"}, {"A", std::nullopt}}, 3);
    // The checksum text takes the keys sorted ignoring case, A before b. For each key it adds the
    // value if one is set, then ts 1234 and guid "g", and finally version 3.
    const std::string text = "A1234gbx1234g3";
    EXPECT_EQ(PulseThrift::generateImprintChecksum(i),
              platform::Crypto::hex(platform::Crypto::md5(std::string_view(text)), false));
}

// Signature bytes 6.. and 12.. give the probabilities 0x66666/2^20 = 0.4 and 0x33333/2^20
// = 0.2, or 0x99999/2^20 = 0.6.
void storeSignatureWithProbabilities(std::uint8_t at6, std::uint8_t at12) {
    platform::Bytes signature(32, 0);
    for (int i = 0; i < 3; ++i) {
        signature[6 + i] = at6;
        signature[12 + i] = at12;
    }
    PulseConfig::setData(signature, "plSignature");
    // The shared envelope is reset after storing, so the calls that follow see the new signature.
    PulseEnvelope::sharedInstance().resetForTesting();
}

TEST_F(EnvelopeBuilder, ExperimentsAreAssignedFromTheSignature) {
    storeSignatureWithProbabilities(0x66, 0x33);
    EXPECT_NEAR(PulseThrift::calcProbWithSigIndex(6), 0.4, 1e-6);
    // With 0.4 from byte 6 and 0.2 from byte 12, RPT is assigned group 2 and its test value is 6,
    // the second item of "1,6".
    thrift().configureExperimentWithString("SIG7|0.3,0.7|SIG13|0.5|RPT|1,6");
    EXPECT_EQ(PulseConfig::configureWithKey("plExperimentGroupInfo"), (platform::Json{{"RPT", 2}}));
    EXPECT_EQ(PulseConfig::store().integerForKey("plExperimentRPT"), 6);

    // Raising byte 12 to 0.6 leaves no group and removes plExperimentRPT.
    storeSignatureWithProbabilities(0x66, 0x99);
    thrift().configureExperimentWithString("SIG7|0.3,0.7|SIG13|0.5|RPT|1,6");
    EXPECT_EQ(PulseConfig::configureWithKey("plExperimentGroupInfo"), platform::Json::object());
    EXPECT_FALSE(PulseConfig::configureWithKey("plExperimentRPT"));

    // Group 3 has no value: no assignment, and no test key to change anything.
    thrift().configureExperimentWithString("FIXED|3||||1,6");
    EXPECT_FALSE(PulseConfig::configureWithKey("plExperimentRPT"));
    // Malformed texts change nothing.
    PulseApp::shared().setLogEnabled(true);
    thrift().configureExperimentWithString("SIG7|0.3|SIG13");
    thrift().configureExperimentWithString("ODD|1|SIG13|0.5|RPT|1");
    EXPECT_TRUE(log.contains("ERROR: experiment params invalid."));
    EXPECT_TRUE(log.contains("ERROR: unknow experiment group key"));

    // The report carries the groups.
    storeSignatureWithProbabilities(0x66, 0x33);
    // The client_test imprint property runs the experiment string during the merge; removing the
    // property clears the stored group info.
    merge({{"client_test", "SIG7|0.3,0.7|SIG13|0.5|RPT|1,6"}});
    const auto entry = PulseThrift::fromData(*thrift().toData());
    ASSERT_TRUE(entry.group_infoIsSet());
    EXPECT_EQ(entry.group_info()->at("RPT"), 2);
    merge({{"client_test", std::nullopt}});
    EXPECT_FALSE(PulseConfig::configureWithKey("plExperimentGroupInfo"));
}

TEST_F(EnvelopeBuilder, IdentifierTrackingFollowsChangesUpToTwentyVersions) {
    auto domains = [] {
        std::vector<std::string> out;
        const auto entry = PulseThrift::sharedInstance().logEntry();
        for (const auto& j : *entry.id_tracking()->journals()) out.push_back(*j.domain());
        return out;
    };
    // An all-zero vendor id counts as none, so only the "mc" and "oid" domains are journaled.
    PulseConfig::setConfigure("00000000-0000-0000-0000-000000000000", "identifierForVendor");
    thrift().resetForTesting();
    EXPECT_EQ(domains(), (std::vector<std::string>{"mc", "oid"}));  // a zero idfv is none
    // saveIdTracking stores the current snapshot, which the next reset compares against to find
    // changes.
    thrift().saveIdTracking();

    PulseConfig::setConfigure("A-NEW-VENDOR-ID", "identifierForVendor");
    thrift().resetForTesting();
    EXPECT_EQ(domains(), (std::vector<std::string>{"idfv"}));
    thrift().saveIdTracking();
    PulseConfig::setConfigure("ANOTHER-VENDOR-ID", "identifierForVendor");
    thrift().resetForTesting();
    const auto entry = thrift().logEntry();
    const PTIdJournal& change = entry.id_tracking()->journals()->front();
    EXPECT_EQ(change.old_id(), "A-NEW-VENDOR-ID");
    EXPECT_EQ(change.new_id(), "ANOTHER-VENDOR-ID");
    // After one change the idfv snapshot is at version 2, and the store holds the same number.
    EXPECT_EQ(entry.id_tracking()->snapshots()->at("idfv").version(), 2);
    EXPECT_EQ(PulseConfig::store().integerForKey("plidfvVersionNum"), 2);
    thrift().saveIdTracking();

    // Once the version count reaches 20, a further change produces no journal at all.
    PulseConfig::setConfigure(20, "plidfvVersionNum");
    PulseConfig::setConfigure("YET-ANOTHER", "identifierForVendor");
    thrift().resetForTesting();
    EXPECT_TRUE(domains().empty());
}

TEST_F(EnvelopeBuilder, TheExchangeIdentityNamesTheInstallation) {
    merge({{"plid", "P-7"}});
    const auto read = open(*envelope().makeEnvelopeData());
    std::ifstream in(PAEnvelopeFiles::folderPath() / "exchangeIdentity.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto json = platform::Json::parse(text.str());
    const std::string signature = *read.envelope.signature();
    EXPECT_EQ(json["appkey"], "test-key");
    EXPECT_EQ(json["plid"], "P-7");
    EXPECT_EQ(json["signature"], signature);
    // The checksum is the md5 of the 32 signature characters that start at index 4.
    EXPECT_EQ(json["checksum"], PAUtil::md5(signature.substr(4, 32)));
}

// Once installed, the imprint steers the library: policy, interval and test mode.
TEST_F(EnvelopeBuilder, TheMergedImprintSteersTheLibrary) {
    // install connects imprint merges to the app settings; before any merge the policy is
    // PolicyLaunch.
    PulseEnvelope::install();
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyLaunch);
    merge({{"report_policy", "6"}, {"report_interval", "120"}});
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyInterval);
    EXPECT_EQ(PulseApp::shared().logSendInterval(), 120);
    merge({{"report_interval", "5"}});  // out of range: the minimum
    // An interval of 5 is out of range and is raised to the minimum of 90.
    EXPECT_EQ(PulseApp::shared().logSendInterval(), 90);

    // In the integrated test mode experiments are neither assigned nor reported.
    storeSignatureWithProbabilities(0x66, 0x33);
    // With integrated_test set, the client_test string assigns nothing, and the report policy
    // stays as it was.
    merge({{"integrated_test", "1"}, {"client_test", "SIG7|0.3,0.7|SIG13|0.5|RPT|1,6"}});
    EXPECT_FALSE(PulseConfig::configureWithKey("plExperimentRPT"));
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyInterval);
}

}  // namespace
