// Pulse codec throughput: a report body of 5,000 events across 50 sessions written and
// read with the binary protocol (next to Apache Thrift's C++ library writing and reading
// the same record to the same bytes, when it is installed), and a 1 MB JSON document
// read and written by the library's own codec next to nlohmann::json on the same
// document. Ends with the speed ratios.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "analytics/report/PTSerialization.h"
#include "analytics/report/PTUALogEntry.h"
#include "analytics/util/PAJsonParser.h"
#include "analytics/util/PAJsonWriter.h"

#ifdef HS_BENCH_WITH_THRIFT
#include <pulse_bench_types.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#endif

namespace {

// 50 sessions of 100 events give the 5,000 events of the report body, and the events/s counters
// multiply the iteration count by both.
constexpr int kSessions = 50;
constexpr int kEventsPerSession = 100;

// Builds the record in the library's own types; makeThriftEntry builds the same values in Thrift's
// types, and main compares their encodings.
PTUALogEntry makeEntry() {
    PTUALogEntry entry;
    entry.setClient_stats(PTClientStats());
    entry.setApp_info(PTAppInfo("5f2a9c0e8b7d4e1f", "2.4.1", 0, "org.example.shop", 1, "3.6.5",
                                "App Store", "", "", 0));
    PTDeviceInfo device;
    device.setDevice_id("6D0F2C3A-8E4B-4F1A-9C7D-2B5E8A1F3C90");
    device.setModel("x86_64");
    device.setOs("Linux");
    device.setOs_version("6.1");
    device.setResolution(PTResolution(1080, 1920));
    entry.setDevice_info(device);
    PTMiscInfo misc;
    misc.setTime_zone(1);
    misc.setLanguage("en");
    misc.setCountry("DE");
    misc.setAccess_type(2);
    entry.setMisc_info(misc);

    std::vector<PTInstantMsg> messages;
    std::vector<PTSession> sessions;
    // Each session adds an instant message holding its events and a session record, both with the
    // same id, such as SESSION-1000 for s = 0.
    for (int s = 0; s < kSessions; ++s) {
        const std::string id = "SESSION-" + std::to_string(1000 + s);
        std::vector<PTEvent> events;
        for (int e = 0; e < kEventsPerSession; ++e) {
            PTPropertyValue item;
            // Items cycle through 17 names, so string property values repeat across events.
            item.setString_value("item-" + std::to_string(e % 17));
            PTPropertyValue count;
            count.setLong_value(e);
            PTEvent event;
            // e % 3 is zero for e = 0, 3, ..., 99, so 34 of the 100 events are view_item and 66
            // are add_to_cart.
            event.setName(e % 3 ? "add_to_cart" : "view_item");
            event.setProperties(
                std::map<std::string, PTPropertyValue>{{"item", item}, {"count", count}});
            // Session s starts 60,000 after the one before it, and its events are 100 apart, so s
            // = 2, e = 5 gives 1700000000000 + 120,500.
            event.setTs(1700000000000 + s * 60000 + e * 100);
            event.setAcc(1);
            events.push_back(std::move(event));
        }
        PTInstantMsg message;
        message.setId(id);
        message.setEvents(std::move(events));
        messages.push_back(std::move(message));

        PTSession session;
        session.setId(id);
        session.setStart_time(1700000000000 + s * 60000);
        // The end is the start plus 45,000, the session's duration, and the two pages below,
        // 12,000 and 33,000, add up to the same 45,000.
        session.setEnd_time(1700000000000 + s * 60000 + 45000);
        session.setDuration(45000);
        session.setPages(std::vector<PTPage>{PTPage("home", 12000), PTPage("cart", 33000)});
        sessions.push_back(std::move(session));
    }
    entry.setInstant_msgs(std::move(messages));
    entry.setSessions(std::move(sessions));
    return entry;
}

// Built once on first use. main's first output line calls entryBytes, which builds it before any
// benchmark runs, so no timing includes the construction.
const PTUALogEntry& entry() {
    static const PTUALogEntry value = makeEntry();
    return value;
}

// The encoded record that both read benchmarks decode, so ours and Thrift's read the same input
// bytes; main prints whether Thrift's encoding matches these bytes.
const platform::Bytes& entryBytes() {
    static const platform::Bytes bytes = PTSerialization::bytesOfRecord(entry());
    return bytes;
}

#ifdef HS_BENCH_WITH_THRIFT
// The same record in Thrift's generated types, field for field.
pulsebench::PTUALogEntry makeThriftEntry() {
    // Mirrors makeEntry value for value, with each field set through Thrift's __set_ methods.
    pulsebench::PTUALogEntry entry;
    entry.__set_client_stats(pulsebench::PTClientStats());
    pulsebench::PTAppInfo app;
    app.__set_key("5f2a9c0e8b7d4e1f");
    app.__set_version("2.4.1");
    app.__set_version_index(0);
    app.__set_package_name("org.example.shop");
    app.__set_sdk_type(1);
    app.__set_sdk_version("3.6.5");
    app.__set_channel("App Store");
    app.__set_wrapper_type("");
    app.__set_wrapper_version("");
    app.__set_vertical_type(0);
    entry.__set_app_info(app);
    pulsebench::PTDeviceInfo device;
    device.__set_device_id("6D0F2C3A-8E4B-4F1A-9C7D-2B5E8A1F3C90");
    device.__set_model("x86_64");
    device.__set_os("Linux");
    device.__set_os_version("6.1");
    pulsebench::PTResolution resolution;
    resolution.__set_height(1080);
    resolution.__set_width(1920);
    device.__set_resolution(resolution);
    entry.__set_device_info(device);
    pulsebench::PTMiscInfo misc;
    misc.__set_time_zone(1);
    misc.__set_language("en");
    misc.__set_country("DE");
    misc.__set_access_type(2);
    entry.__set_misc_info(misc);

    std::vector<pulsebench::PTInstantMsg> messages;
    std::vector<pulsebench::PTSession> sessions;
    for (int s = 0; s < kSessions; ++s) {
        const std::string id = "SESSION-" + std::to_string(1000 + s);
        std::vector<pulsebench::PTEvent> events;
        for (int e = 0; e < kEventsPerSession; ++e) {
            pulsebench::PTPropertyValue item;
            item.__set_string_value("item-" + std::to_string(e % 17));
            pulsebench::PTPropertyValue count;
            count.__set_long_value(e);
            pulsebench::PTEvent event;
            event.__set_name(e % 3 ? "add_to_cart" : "view_item");
            event.__set_properties({{"item", item}, {"count", count}});
            event.__set_ts(1700000000000 + s * 60000 + e * 100);
            event.__set_acc(1);
            events.push_back(std::move(event));
        }
        pulsebench::PTInstantMsg message;
        message.__set_id(id);
        message.__set_events(std::move(events));
        messages.push_back(std::move(message));

        pulsebench::PTSession session;
        session.__set_id(id);
        session.__set_start_time(1700000000000 + s * 60000);
        session.__set_end_time(1700000000000 + s * 60000 + 45000);
        session.__set_duration(45000);
        pulsebench::PTPage home, cart;
        home.__set_page_name("home");
        home.__set_duration(12000);
        cart.__set_page_name("cart");
        cart.__set_duration(33000);
        session.__set_pages({home, cart});
        sessions.push_back(std::move(session));
    }
    entry.__set_instant_msgs(std::move(messages));
    entry.__set_sessions(std::move(sessions));
    return entry;
}

// Built once, like entry(), so the Thrift write benchmark times only the encoding.
const pulsebench::PTUALogEntry& thriftEntry() {
    static const pulsebench::PTUALogEntry value = makeThriftEntry();
    return value;
}

// TBinaryProtocol over a TMemoryBuffer, bytes copied out as ours are.
platform::Bytes thriftBytesOf(const pulsebench::PTUALogEntry& record) {
    // The memory buffer grows as the record is written. getBuffer then points into its storage,
    // which the returned Bytes copies, so the result outlives the buffer and both write benchmarks
    // end with an owned byte vector.
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol protocol(buffer);
    record.write(&protocol);
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    buffer->getBuffer(&data, &size);
    return platform::Bytes(data, data + size);
}

void BM_ThriftLogEntryWrite(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto out = thriftBytesOf(thriftEntry());
        // Kept from the last iteration; the record is the same each time, so this size times the
        // iteration count gives the bytes-per-second figure.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ThriftLogEntryWrite)->Unit(benchmark::kMillisecond);

void BM_ThriftLogEntryRead(benchmark::State& state) {
    // A copy of the shared bytes, made once before the loop, so it is not timed.
    auto bytes = entryBytes();
    for (auto _ : state) {
        // A private copy of the input, as ours makes.
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
            bytes.data(), static_cast<std::uint32_t>(bytes.size()),
            apache::thrift::transport::TMemoryBuffer::COPY);
        apache::thrift::protocol::TBinaryProtocol protocol(buffer);
        pulsebench::PTUALogEntry back;
        // Decodes into a fresh record each time, so no field is carried over from the previous
        // iteration.
        back.read(&protocol);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ThriftLogEntryRead)->Unit(benchmark::kMillisecond);
#endif

// About 1 MB of analytics-like JSON: objects, texts with escapes, integers, decimals.
const std::string& document() {
    // Built once. Objects are appended until the text reaches 1,000,000 characters, so it ends a
    // little above that plus the closing bracket. Each name holds an escaped quote pair and a
    // newline escape, each value is a decimal, and one tag has non-ASCII bytes: i = 95 gives id
    // 100095, value 95.6 and ok true.
    static const std::string text = [] {
        std::string out = "[";
        for (int i = 0; out.size() < 1'000'000; ++i) {
            if (i) out += ",";
            out += "{\"id\":" + std::to_string(100000 + i) + ",\"name\":\"event \\\"" +
                   std::to_string(i % 97) +
                   "\\\"\\n\",\"ts\":" + std::to_string(1700000000000LL + i * 137) +
                   ",\"value\":" + std::to_string(i % 1000) + "." + std::to_string(i % 89) +
                   ",\"ok\":" + (i % 2 ? "true" : "false") +
                   ",\"tags\":[\"a\",\"b\",\"caf\xC3\xA9\"],\"extra\":null}";
        }
        return out + "]";
    }();
    return text;
}

void BM_LogEntryWrite(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Encodes the shared record each time; only its size is kept, and DoNotOptimize on the
        // data keeps the encoding from being dropped.
        const auto out = PTSerialization::bytesOfRecord(entry());
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides by the run's time, so this is events encoded per second; entry_bytes reports
    // the size of one encoded record.
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSessions * kEventsPerSession,
                           benchmark::Counter::kIsRate);
    state.counters["entry_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LogEntryWrite)->Unit(benchmark::kMillisecond);

void BM_LogEntryRead(benchmark::State& state) {
    const auto& bytes = entryBytes();
    for (auto _ : state) {
        PTUALogEntry back;
        // Decodes the same shared bytes into a fresh record each iteration.
        PTSerialization::readRecord(back, bytes);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations());
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSessions * kEventsPerSession,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogEntryRead)->Unit(benchmark::kMillisecond);

void BM_PAJsonParser(benchmark::State& state) {
    for (auto _ : state) {
        auto value = PAJsonParser().objectWithString(document());
        // A null result marks the run errored.
        if (!value) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_PAJsonParser)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        // ordered_json keeps members in the order they were read, so the later dump writes them
        // back in document order.
        auto value = nlohmann::ordered_json::parse(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_PAJsonWriter(benchmark::State& state) {
    // The document is parsed once before the loop, so only writing is timed; the output size comes
    // from the last iteration.
    const auto value = *PAJsonParser().objectWithString(document());
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = PAJsonWriter().stringWithObject(value);
        size = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PAJsonWriter)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
    // Likewise for nlohmann: one parse outside the loop, with dump() timed alone and producing
    // compact text with no indentation.
    const auto value = nlohmann::ordered_json::parse(document());
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = value.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Tabular console output. Times are stored by benchmark name before the usual table is
    // printed.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Both real and CPU time per iteration, in milliseconds, the unit every benchmark here
            // sets.
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            cpuTimes_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio(const std::string& label, const std::string& ours, const std::string& theirs) {
        // Nothing is printed unless both runs were stored, which also keeps operator[] below from
        // adding entries. For example, 8 ms against 10 ms prints 0.8x, where less than one means
        // PAJson is faster.
        if (!times_.count(ours) || !times_.count(theirs)) return;
        std::cout << label << ": PAJson takes " << times_[ours] / times_[theirs]
                  << "x the time of nlohmann::json\n";
    }
    // On CPU time: both run on one thread, and CPU time stays steady on a shared machine.
    void printSpeed(const std::string& label, const std::string& ours, const std::string& theirs) {
        if (!cpuTimes_.count(ours) || !cpuTimes_.count(theirs)) return;
        // The ratio is inverted to read as speed: Thrift at 4 ms and ours at 2 ms of CPU prints
        // 2x. Without HS_BENCH_WITH_THRIFT the Thrift runs never exist, so both speed lines are
        // skipped.
        std::cout << label << ": PTBinaryProtocol runs at " << cpuTimes_[theirs] / cpuTimes_[ours]
                  << "x Thrift's speed (CPU time)\n";
    }

  private:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpuTimes_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Calling entryBytes and document here builds the record, its bytes and the JSON text before
    // any benchmark starts.
    std::cout << "log entry: " << kSessions * kEventsPerSession << " events in " << kSessions
              << " sessions, " << entryBytes().size() << " bytes; JSON document "
              << document().size() << " bytes\n";
#ifdef HS_BENCH_WITH_THRIFT
    // The Thrift read benchmark decodes our bytes, so this line shows whether its input is
    // Thrift's own encoding of the record.
    std::cout << "Apache Thrift writes the same record to "
              << (thriftBytesOf(thriftEntry()) == entryBytes() ? "the same" : "DIFFERENT")
              << " bytes\n";
#endif
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are printed only after all runs, once the reporter has collected every time.
    reporter.printRatio("read 1 MB", "BM_PAJsonParser", "BM_NlohmannParse");
    reporter.printRatio("write 1 MB", "BM_PAJsonWriter", "BM_NlohmannDump");
    reporter.printSpeed("record write", "BM_LogEntryWrite", "BM_ThriftLogEntryWrite");
    reporter.printSpeed("record read", "BM_LogEntryRead", "BM_ThriftLogEntryRead");
    benchmark::Shutdown();
    return 0;
}
