/*
 * Tests the report record types and their binary serialization. It checks the exact bytes of small
 * records, the round trip of a log entry that sets every record type, and reading through a
 * streaming transport instead of a memory buffer. Reading is exercised against repeated map keys,
 * unknown or mistyped fields, truncated input and huge announced counts. Other tests cover the
 * per-field set flags that decide what is written and compared, validate() on required fields,
 * description() text, and JSON keyed coding in both directions. readBack and StreamTransport feed
 * bytes into a fresh record.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "PulseTestBytes.h"
#include "analytics/report/PTActivateMsg.h"
#include "analytics/report/PTClientStats.h"
#include "analytics/report/PTEnvelope.h"
#include "analytics/report/PTEvent.h"
#include "analytics/report/PTImprintValue.h"
#include "analytics/report/PTProtocolException.h"
#include "analytics/report/PTResponse.h"
#include "analytics/report/PTSerialization.h"
#include "analytics/report/PTSession.h"
#include "analytics/report/PTTransportException.h"
#include "analytics/report/PTUALogEntry.h"

namespace {

// Reads one whole record of type R from a byte buffer into a default-constructed record. Any
// exception from readRecord reaches the calling test.
template <class R>
R readBack(const platform::Bytes& bytes) {
    R record;
    PTSerialization::readRecord(record, bytes);
    return record;
}

// A transport that is not a memory buffer: the protocol then takes its checked road
// through readAll for every value.
class StreamTransport : public PTTransport {
  public:
    explicit StreamTransport(platform::Bytes bytes) : bytes_(std::move(bytes)) {}
    // Copies exactly length bytes from the read position into destination at offset, then
    // advances. A negative length or too few remaining bytes throws the same reason text the
    // buffer road gives, so short input fails alike on both.
    std::int32_t readAll(std::uint8_t* destination, std::size_t offset,
                         std::int32_t length) override {
        // The subtraction cannot wrap because at_ only grows by lengths already checked. For
        // example, 10 bytes with at_ at 8 leave 2, so a length of 4 throws.
        if (length < 0 || bytes_.size() - at_ < static_cast<std::size_t>(length)) {
            throw PTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), length,
                    destination + offset);
        at_ += static_cast<std::size_t>(length);
        return length;
    }
    // Nothing here writes through this transport, so write and flush do nothing.
    void write(const std::uint8_t*, std::size_t, std::size_t) override {}
    void flush() override {}

  private:
    platform::Bytes bytes_;
    // Count of bytes already handed out.
    std::size_t at_ = 0;
};

// Builds an event with one long and one string property and fixed remaining fields. Two events
// with the same name and ts therefore compare equal.
PTEvent event(std::string name, std::int64_t ts) {
    PTPropertyValue level;
    level.setLong_value(7);
    PTPropertyValue mode;
    mode.setString_value("hard");
    return PTEvent(std::move(name),
                   std::map<std::string, PTPropertyValue>{{"level", level}, {"mode", mode}}, 1500,
                   2, ts);
}

// Every record type of the report body, with optional fields both set and unset.
PTUALogEntry fullEntry() {
    PTUALogEntry entry;
    PTClientStats stats;
    stats.setLast_request_spent_ms(321);
    entry.setClient_stats(stats);
    entry.setApp_info(
        PTAppInfo("key-1", "2.0", 0, "org.example.app", 1, "3.6.5", "App Store", "", "", 0));
    PTDeviceInfo device;
    device.setDevice_id("SHARED-UDID");
    device.setResolution(PTResolution(1080, 1920));
    device.setIs_jailbroken(false);
    device.setDevice_manutime(-5);
    entry.setDevice_info(device);
    PTMiscInfo misc;
    misc.setTime_zone(8);
    misc.setLanguage("en");
    misc.setLatitude(52.5);
    misc.setAccess_type(2);
    entry.setMisc_info(misc);
    entry.setActivate_msg(PTActivateMsg(1700000000000));
    PTInstantMsg message;
    message.setId("S1");
    // The error text holds a newline, which the binary form must carry unchanged.
    message.setErrors(std::vector<PTError>{PTError(1, "boom\nstack", 0)});
    message.setEvents(std::vector<PTEvent>{event("tap", 10), event("swipe", 11)});
    entry.setInstant_msgs(std::vector<PTInstantMsg>{message});
    // The first session sets pages and locations and passes nullopt for its last field. A default
    // PTSession beside it covers a record with no field set.
    PTSession session("S1", 100, 900, 800,
                      std::vector<PTPage>{PTPage("home", 300), PTPage("cart", 500)},
                      std::vector<PTLocation>{PTLocation(52.52, 13.405, 850)}, std::nullopt);
    session.unsetTraffic();  // the full initialiser sets every flag
    entry.setSessions(std::vector<PTSession>{session, PTSession()});
    entry.setImprint(PTImprint(
        std::map<std::string, PTImprintValue>{{"report_policy", PTImprintValue("6", 5, "g1")}}, 3,
        "abc"));
    PTIdTracking tracking;
    tracking.setSnapshots(std::map<std::string, PTIdSnapshot>{{"idfv", PTIdSnapshot("X", 1, 2)}});
    PTIdJournal journal;  // a first sighting: no old_id
    journal.setDomain("idfv");
    journal.setNew_id("X");
    journal.setTs(1);
    tracking.setJournals(std::vector<PTIdJournal>{journal});
    tracking.setChecksum("checksum");
    entry.setId_tracking(tracking);
    entry.setActive_user(PTActiveUser("github", "u1"));
    entry.setControl_policy(PTControlPolicy(PTLatent(10, 0)));
    // A negative group value checks that signed 32-bit values survive the round trip; the test
    // later reads back -2.
    entry.setGroup_info(std::map<std::string, std::int32_t>{{"exp-a", 1}, {"exp-b", -2}});
    return entry;
}

TEST(ReportRecords, WireFormOfSmallRecords) {
    // A record with no field set is written as the single byte 00.
    EXPECT_EQ(PTSerialization::bytesOfRecord(PTSession()), hexBytes("00"));
    EXPECT_EQ(PTSerialization::bytesOfRecord(PTActivateMsg(1)),
              hexBytes("0A 00 01 00 00 00 00 00 00 00 01 00"));
    // A default PTClientStats writes two fields, so its two counters start out set without any
    // setter.
    EXPECT_EQ(PTSerialization::bytesOfRecord(PTClientStats()),
              hexBytes("08 00 01 00 00 00 00  08 00 02 00 00 00 00  00"));

    PTSession session;
    // A set but empty list is still written, with a count of zero, unlike a list whose flag is
    // clear.
    session.setPages(std::vector<PTPage>{});
    EXPECT_EQ(PTSerialization::bytesOfRecord(session), hexBytes("0F 00 05 0C 00 00 00 00 00"));
    // nullopt sets the flag but leaves no value. The writer needs both, so nothing is written for
    // pages.
    session.setPages(std::nullopt);
    EXPECT_TRUE(session.pagesIsSet());
    EXPECT_EQ(PTSerialization::bytesOfRecord(session), hexBytes("00"))
        << "a set flag with no value writes nothing";

    PTResponse response;
    response.setResp_code(1);
    response.setMsg("ok");
    EXPECT_EQ(PTSerialization::bytesOfRecord(response),
              hexBytes("08 00 01 00 00 00 01  0B 00 02 00 00 00 02 6F 6B  00"));
}

// Writing, reading back and writing again must give equal records, equal descriptions and
// identical bytes, so no field is lost or reordered.
TEST(ReportRecords, FullLogEntryRoundTrips) {
    const PTUALogEntry entry = fullEntry();
    const auto bytes = PTSerialization::bytesOfRecord(entry);
    const auto back = readBack<PTUALogEntry>(bytes);
    EXPECT_EQ(back, entry);
    EXPECT_EQ(back.description(), entry.description());
    // Flags survive the round trip: the first session had pages set, the default one did not, and
    // game_events was never set.
    EXPECT_TRUE(back.sessions()->at(0).pagesIsSet());
    EXPECT_FALSE(back.sessions()->at(1).pagesIsSet());
    EXPECT_FALSE(back.instant_msgs()->at(0).game_eventsIsSet());
    EXPECT_EQ(back.misc_info()->latitude(), 52.5);
    EXPECT_EQ(back.group_info()->at("exp-b"), -2);
    EXPECT_EQ(PTSerialization::bytesOfRecord(back), bytes);

    // Clearing only a flag on a copy makes it unequal, so equality compares flags as well as
    // values.
    PTUALogEntry changed = back;
    auto device = *changed.device_info();
    device.unsetIs_jailbroken();
    changed.setDevice_info(device);
    EXPECT_NE(changed, entry) << "flags take part in equality";
}

// The streaming road must yield the same record as the buffer road. A 40-byte prefix runs out
// mid-record and throws a transport exception.
TEST(ReportRecords, FullLogEntryReadsTheSameOverAnyTransport) {
    const auto bytes = PTSerialization::bytesOfRecord(fullEntry());
    PTBinaryProtocol protocol(std::make_shared<StreamTransport>(bytes));
    PTUALogEntry back;
    back.read(protocol);
    EXPECT_EQ(back, fullEntry());

    PTBinaryProtocol truncated(std::make_shared<StreamTransport>(
        platform::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(40))));
    EXPECT_THROW(back.read(truncated), PTTransportException);
}

TEST(ReportRecords, MapKeysInAnyOrderAndRepeatedKeys) {
    // PTEvent.properties with the keys "b", "a", "b": the second "b" replaces the first
    // entirely (its text is not kept).
    const auto bytes = hexBytes(
        "0D 00 02 0B 0C 00 00 00 03"
        "00 00 00 01 62  0B 00 01 00 00 00 03 6F 6C 64 00"
        "00 00 00 01 61  0B 00 01 00 00 00 01 78 00"
        "00 00 00 01 62  0A 00 02 00 00 00 00 00 00 00 02 00"
        "00");
    const auto back = readBack<PTEvent>(bytes);
    ASSERT_EQ(back.properties()->size(), 2u);
    EXPECT_EQ(back.properties()->at("a").string_value(), "x");
    EXPECT_EQ(back.properties()->at("b").long_value(), 2);
    EXPECT_FALSE(back.properties()->at("b").string_valueIsSet());

    // A map of integers (PTUALogEntry.group_info): the last of a repeated key wins.
    const auto entry = readBack<PTUALogEntry>(hexBytes(
        "0D 00 0C 0B 08 00 00 00 03"
        "00 00 00 01 7A 00 00 00 01  00 00 00 01 61 00 00 00 02  00 00 00 01 7A 00 00 00 03"
        "00"));
    // The result is a std::map, so the order in which keys arrived does not affect the comparison.
    EXPECT_EQ(*entry.group_info(), (std::map<std::string, std::int32_t>{{"a", 2}, {"z", 3}}));
}

// Reading into a record that already holds values overwrites each field read. The 40-character
// name is fully replaced, and the result equals a freshly built event.
TEST(ReportRecords, ReadingIntoAUsedRecordReplacesItsTexts) {
    PTEvent used = event(std::string(40, 'n'), 1);
    PTSerialization::readRecord(used, PTSerialization::bytesOfRecord(event("tap", 2)));
    EXPECT_EQ(used, event("tap", 2));

    // A text whose bytes are missing leaves the field's text and flag as they were.
    try {
        // The text announces more bytes than follow, so the read throws before the name is stored.
        PTSerialization::readRecord(used, hexBytes("0B 00 01 00 00 00 05 61 62"));
        FAIL() << "expected a transport exception";
    } catch (const PTTransportException& e) {
        EXPECT_EQ(e.reason(), "Not enough bytes remain in buffer");
    }
    // The failed read changed nothing: the name from the earlier read is still there.
    EXPECT_EQ(used.name(), "tap");
}

// The entity holds zero and 0xFF bytes, so it must be carried as raw bytes. The constructor sets
// enough fields for validate() to pass.
TEST(ReportRecords, EnvelopeRoundTripsWithBinaryEntity) {
    const platform::Bytes entity = hexBytes("78 9C 00 FF 00 01");
    PTEnvelope envelope("V1.0", "key", std::string(64, 'a'), 3, 1700000000, 1234, entity,
                        std::string(64, 'b'), std::string(32, 'c'), 1);
    const auto back = readBack<PTEnvelope>(PTSerialization::bytesOfRecord(envelope));
    EXPECT_EQ(back, envelope);
    EXPECT_EQ(*back.entity(), entity);
    EXPECT_NO_THROW(back.validate());
}

TEST(ReportRecords, ReadingSkipsUnknownAndMistypedFields) {
    // PTEvent: field 1 as i32 (declared string), field 99 a list of two i32, field 7 of
    // type 5 (no body, so the bytes after it are the next field header), then ts.
    const auto bytes = hexBytes(
        "08 00 01 00 00 00 2A"
        "0F 00 63 08 00 00 00 02 00 00 00 01 00 00 00 02"
        "05 00 07"
        "0A 00 05 00 00 00 00 00 00 00 09"
        "00");
    const auto back = readBack<PTEvent>(bytes);
    // Field 1 arrived with the wrong type and was skipped, so name stays unset rather than being
    // filled from the integer.
    EXPECT_FALSE(back.nameIsSet());
    EXPECT_TRUE(back.tsIsSet());
    EXPECT_EQ(back.ts(), 9);
    EXPECT_FALSE(back.propertiesIsSet());
}

// Cutting the last 6 bytes ends the input before the pages list is complete. Fields read earlier
// (id, duration) are kept, while pages stays unset.
TEST(ReportRecords, TruncatedInputKeepsFieldsReadSoFar) {
    auto bytes = PTSerialization::bytesOfRecord(PTSession(
        "S", 1, 2, 3, std::vector<PTPage>{PTPage("home", 4)}, std::nullopt, std::nullopt));
    bytes.resize(bytes.size() - 6);
    PTSession session;
    try {
        PTSerialization::readRecord(session, bytes);
        FAIL() << "expected a transport exception";
    } catch (const PTTransportException& e) {
        EXPECT_EQ(e.reason(), "Not enough bytes remain in buffer");
    }
    EXPECT_EQ(session.id(), "S");
    EXPECT_TRUE(session.durationIsSet());
    EXPECT_FALSE(session.pagesIsSet());
}

// Each input announces 2^31-1 elements but holds none. The read must fail with a transport
// exception at the first missing element.
TEST(ReportRecords, HugeAnnouncedCountsFailOnTheMissingElements) {
    // A list of 2^31-1 sessions with none present, and a map likewise.
    for (const char* input : {"0F 00 07 0C 7F FF FF FF", "0D 00 0C 0B 08 7F FF FF FF"}) {
        PTUALogEntry entry;
        EXPECT_THROW(PTSerialization::readRecord(entry, hexBytes(input)), PTTransportException)
            << input;
    }
}

// validate() names the first missing required field. With only value set, it names ts, and setting
// ts and guid lets it pass. A default PTClientStats also passes.
TEST(ReportRecords, ValidateNamesTheFirstMissingRequiredField) {
    PTImprintValue value;
    value.setValue("v");
    try {
        value.validate();
        FAIL();
    } catch (const PTProtocolException& e) {
        EXPECT_EQ(e.name(), "TProtocolException");
        EXPECT_EQ(e.reason(), "Required field 'ts' is not set.");
    }
    value.setTs(1);
    value.setGuid("g");
    EXPECT_NO_THROW(value.validate());
    EXPECT_NO_THROW(PTClientStats().validate());
}

// Unsetting differs by kind of field. An object field such as name loses its value, while a plain
// number such as acc keeps its value and only clears its flag. With both flags clear, only the
// stop byte is written.
TEST(ReportRecords, SettersFlagsAndUnset) {
    PTEvent e;
    EXPECT_FALSE(e.nameIsSet());
    e.setName("tap");
    e.setAcc(3);
    EXPECT_TRUE(e.nameIsSet());
    e.unsetName();
    e.unsetAcc();
    EXPECT_FALSE(e.nameIsSet());
    EXPECT_FALSE(e.name()) << "unsetting an object field drops its value";
    EXPECT_EQ(e.acc(), 3) << "a plain value stays, only its flag clears";
    EXPECT_EQ(PTSerialization::bytesOfRecord(e), hexBytes("00"));
}

// description() prints every field in declared order, floating values with six decimals, unset
// object fields as (null) and lists in parentheses.
TEST(ReportRecords, DescriptionListsEveryField) {
    PTPage page;
    page.setPage_name("home");
    EXPECT_EQ(page.description(), "Page(page_name:\"home\",duration:0)");
    PTLocation location(1.5, -2, 3);
    EXPECT_EQ(location.description(), "Location(lat:1.500000,lng:-2.000000,ts:3)");
    PTInstantMsg message;
    message.setErrors(std::vector<PTError>{PTError(1, "x", 2)});
    EXPECT_EQ(message.description(),
              "InstantMsg(id:(null),errors:(Error(ts:1,context:\"x\",source:2)),events:(null),"
              "game_events:(null))");
}

// Encoding writes only set fields, so country is absent. Decoding the result restores an equal
// record with the same flags.
TEST(ReportRecords, KeyedCodingKeepsFieldsAndFlags) {
    const PTUALogEntry entry = fullEntry();
    platform::Json coder = platform::Json::object();
    entry.encodeWithCoder(coder);
    EXPECT_EQ(coder["client_stats"]["last_request_spent_ms"], 321);
    EXPECT_FALSE(coder["misc_info"].contains("country"));
    EXPECT_EQ(PTUALogEntry::initWithCoder(coder), entry);

    // With one counter unset, encoding leaves that key out. Decoding sets only the keys present,
    // so the flag comes back clear while the other counter is set.
    PTClientStats stats;
    stats.unsetFailed_requests();
    platform::Json statsCoder = platform::Json::object();
    stats.encodeWithCoder(statsCoder);
    const auto decoded = PTClientStats::initWithCoder(statsCoder);
    EXPECT_TRUE(decoded.successful_requestsIsSet());
    EXPECT_FALSE(decoded.failed_requestsIsSet()) << "decoding sets only the keys present";

    // A key with the wrong JSON type is skipped rather than failing the decode, while the binary
    // entity is taken as bytes.
    const auto envelope = PTEnvelope::initWithCoder(
        platform::Json{{"entity", platform::Json::binary({1, 2})}, {"serial_num", "wrong type"}});
    EXPECT_EQ(*envelope.entity(), hexBytes("01 02"));
    EXPECT_FALSE(envelope.serial_numIsSet());
}

}  // namespace
