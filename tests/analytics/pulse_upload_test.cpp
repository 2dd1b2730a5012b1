// Uploads with the library's own report builder: what the app records leaves as a
// signed envelope that reads back, and the service's answer (its imprint) steers the
// library: the policy, the send interval and the throttle level.
#include "PulseTransportFixture.h"
#include "analytics/envelope/PulseEnvelopeReader.h"

using platform::Json;

namespace {

// An accepted answer carrying these properties (text values; null removes the key).
platform::Bytes answerWithImprint(const std::map<std::string, std::optional<std::string>>& props,
                                  int code = 1) {
    std::map<std::string, PTImprintValue> map;
    for (const auto& [key, value] : props) {
        PTImprintValue v;
        if (value) v.setValue(*value);
        v.setTs(1700000000000);
        v.setGuid("guid-" + key);
        map[key] = v;
    }
    PTImprint imprint;
    imprint.setProperty(map);
    imprint.setVersion(3);
    imprint.setChecksum(PulseThrift::generateImprintChecksum(imprint));
    PTResponse response;
    response.setResp_code(code);
    response.setImprint(imprint);
    return PTSerialization::bytesOfRecord(response);
}

std::vector<std::string> eventNames(const PTUALogEntry& entry) {
    std::vector<std::string> names;
    for (const auto& msg : entry.instant_msgs().value_or(std::vector<PTInstantMsg>{}))
        for (const auto& event : msg.events().value_or(std::vector<PTEvent>{}))
            names.push_back(event.name().value_or(""));
    return names;
}

}  // namespace

class PulseUpload : public PulseTransportFixture {
  protected:
    bool stubBuilder() const override { return false; }

    std::vector<PulseEnvelopeReader::Result> sentEnvelopes() const {
        std::vector<PulseEnvelopeReader::Result> out;
        for (const auto& s : hosts.sent()) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.body.data());
            out.push_back(PulseEnvelopeReader::read(std::span(bytes, s.body.size())));
        }
        return out;
    }
};

TEST_F(PulseUpload, RecordsTravelInEnvelopesAndTheAnswerSteersTheLibrary) {
    hosts.script(kMain, {ScriptedHosts::thrift(200, answerWithImprint({{"report_policy", "6"},
                                                                       {"report_interval", "120"},
                                                                       {"defcon", "9"}}))});
    start(1);
    ASSERT_EQ(hosts.sent().size(), 1u);  // the activation record, at launch
    EXPECT_TRUE(sentEnvelopes()[0].ok()) << sentEnvelopes()[0].reason;

    // The imprint is kept: the service's policy and interval rule, and a throttle level
    // beyond 3 reads as 0.
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyInterval);
    EXPECT_EQ(PulseApp::shared().logSendInterval(), 120);
    EXPECT_EQ(defaults->stringForKey("plDefcon"), "0");
    EXPECT_EQ(PulseJob::shared().defcon, 0);
    EXPECT_EQ(defaults->integerForKey("plSuccessfulRequests"), 1);

    // Under policy 6 an event after the interval goes up with the one before it.
    hosts.clear();
    record("first");
    advance(121);
    record("second");
    const auto sent = sentEnvelopes();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].ok()) << sent[0].reason;
    ASSERT_TRUE(sent[0].entry);
    EXPECT_EQ(eventNames(*sent[0].entry), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(engine().events.empty());
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
}

TEST_F(PulseUpload, AThrottleLevelFromTheServiceSpacesUploadsOut) {
    hosts.script(kMain, {ScriptedHosts::thrift(
                            200, answerWithImprint({{"report_policy", "6"}, {"defcon", "2"}}))});
    start(6);
    ASSERT_EQ(hosts.sent().size(), 1u);
    EXPECT_EQ(PulseJob::shared().defcon, 2);
    hosts.clear();
    advance(28799);
    record();
    EXPECT_TRUE(hosts.sent().empty());
    advance(1);
    record();
    EXPECT_EQ(hosts.sent().size(), 1u);
}

TEST_F(PulseUpload, AnAnswerThatIsNotAcceptedChangesNothingButStillTakesTheFile) {
    hosts.script(kMain, {ScriptedHosts::thrift(
                            200, answerWithImprint({{"report_policy", "8"}}, /*code=*/2))});
    start(1);
    ASSERT_EQ(hosts.sent().size(), 1u);
    EXPECT_EQ(PulseApp::shared().reportPolicy(), PolicyLaunch);
    EXPECT_FALSE(defaults->objectForKey("plImprint"));
    EXPECT_EQ(defaults->integerForKey("plFailedRequests"), 1);
    EXPECT_TRUE(PAEnvelopeFiles::list().empty());
}
