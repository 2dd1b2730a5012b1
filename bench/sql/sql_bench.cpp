// The SQL database plugin against SQLite's own C interface, in the same run:
//  - 100,000 INSERTs in one transaction through backgroundExecuteSqlBatch, timed from
//    the action call until the page's deliverResult script has been evaluated (so the
//    per-statement result objects and the rendering of the answer are included);
//  - the same statements on the raw C interface (prepare, bind, step, finalize each), and
//    again with one prepared statement kept, reset and rebound for every row, as the
//    plugin keeps its own;
//  - a SELECT of 100,000 rows into the page's result JSON, and the raw read of them.
//  - the plugin's statement path alone (executeSqlWithDict for each statement), which
//    shows how the cost splits between SQL work and the bridge's JSON plumbing.
// Prints rows/s for each and the plugin/raw ratios at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/AppFolders.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "plugins/sql-database/SQLDatabasePlugin.h"
#include "support/bridge/TestHost.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

constexpr int kRows = 100000;
const char* kInsert = "INSERT INTO t (id, name, score) VALUES (?, ?, ?)";

struct Fixture {
    fs::path root;
    std::unique_ptr<testing_support::TestHost> host;
    SQLDatabasePlugin* plugin = nullptr;
    std::size_t delivered = 0;
    std::size_t lastAnswerBytes = 0;

    Fixture() {
        root = fs::temp_directory_path() / ("hs-sql-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bundle" / "www");
        platform::setLogSink([](std::string_view) {});
        platform::AppFolders::configure(root / "bundle", root / "home");
        host = std::make_unique<testing_support::TestHost>();
        host->scriptedWebView().setRecording(false);
        host->scriptedWebView().setResponder([this](const std::string& script) {
            if (script.find("deliverResult(") != std::string::npos) {
                ++delivered;
                lastAnswerBytes = script.size();
            }
            return std::string();
        });
        plugin = static_cast<SQLDatabasePlugin*>(
            host->registerPlugin(std::make_unique<SQLDatabasePlugin>(host->webView()),
                                 "SQLDatabasePlugin", "SQLDatabasePlugin"));
    }
    ~Fixture() {
        host.reset();
        fs::remove_all(root);
    }

    // Runs one action and waits on the main loop for its answer to reach the page.
    void run(const std::string& action, Json argument) {
        const std::size_t before = delivered;
        HSInvokedUrlCommand command(Json::array({std::move(argument)}), std::string("SQL1"),
                                    "SQLDatabasePlugin", action);
        plugin->invokeAction(action, command);
        platform::MainLoop::runUntil([&] { return delivered > before; }, 600);
    }

    void runBatch(const std::string& db, Json executes, bool background = true) {
        run(background ? "backgroundExecuteSqlBatch" : "executeSqlBatch",
            {{"dbargs", {{"dbname", db}}}, {"executes", std::move(executes)}});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

Json statement(std::string sql, Json params = Json::array()) {
    return {{"qid", nullptr}, {"sql", std::move(sql)}, {"params", std::move(params)}};
}

const char* kCreate = "CREATE TABLE IF NOT EXISTS t (id INTEGER, name TEXT, score REAL)";

Json insertBatch() {
    Json executes = Json::array();
    executes.push_back(statement("BEGIN"));
    for (int i = 0; i < kRows; ++i) {
        executes.push_back(statement(kInsert, {i, "name " + std::to_string(i), i * 0.5}));
    }
    executes.push_back(statement("COMMIT"));
    return executes;
}

void reportRows(benchmark::State& state) {
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PluginInsert100k(benchmark::State& state) {
    Fixture& f = fixture();
    f.run("open", {{"name", "plugin.db"}});
    f.runBatch("plugin.db", Json::array({statement(kCreate)}));
    const Json executes = insertBatch();
    for (auto _ : state) {
        state.PauseTiming();
        f.runBatch("plugin.db", Json::array({statement("DELETE FROM t")}));
        Json copy = executes;
        state.ResumeTiming();
        f.runBatch("plugin.db", std::move(copy));
    }
    state.counters["answer_bytes"] = double(f.lastAnswerBytes);
    reportRows(state);
}

// The plugin's own statement path (lookup, prepare, bind, step, result object) for the
// same statements, without the batch's argument copy and answer rendering.
void BM_PluginStatementsOnly100k(benchmark::State& state) {
    Fixture& f = fixture();
    f.run("open", {{"name", "plugin.db"}});
    f.runBatch("plugin.db", Json::array({statement(kCreate)}));
    const Json dbargs = {{"dbname", "plugin.db"}};
    const Json executes = insertBatch();
    for (auto _ : state) {
        state.PauseTiming();
        f.runBatch("plugin.db", Json::array({statement("DELETE FROM t")}));
        state.ResumeTiming();
        for (const Json& e : executes) {
            benchmark::DoNotOptimize(f.plugin->executeSqlWithDict(e, dbargs));
        }
    }
    reportRows(state);
}

// 100,000 inserts on SQLite's C interface in one transaction: either preparing and
// finalizing each statement, as a page's statement text arrives each time, or (the fair
// reference for the plugin's statement cache) one prepared statement, reset and unbound
// between rows.
void rawInserts(benchmark::State& state, const char* file, bool reuse) {
    fixture();  // configures the app folders
    sqlite3* db = nullptr;
    sqlite3_open((platform::AppFolders::documentsPath() / file).c_str(), &db);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        if (reuse) sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
        for (int i = 0; i < kRows; ++i) {
            if (!reuse) sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
            sqlite3_bind_int(s, 1, i);
            const std::string name = "name " + std::to_string(i);
            sqlite3_bind_text(s, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(s, 3, i * 0.5);
            sqlite3_step(s);
            if (reuse) {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            } else {
                sqlite3_finalize(s);
            }
        }
        if (reuse) sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    reportRows(state);
}

void BM_RawInsert100k(benchmark::State& state) {
    rawInserts(state, "raw.db", false);
}

void BM_RawInsertReused100k(benchmark::State& state) {
    rawInserts(state, "raw-reused.db", true);
}

void BM_PluginSelect100k(benchmark::State& state) {
    Fixture& f = fixture();
    f.run("open", {{"name", "plugin.db"}});
    f.runBatch("plugin.db", Json::array({statement(kCreate), statement("DELETE FROM t")}));
    f.runBatch("plugin.db", insertBatch());
    const Json select = Json::array({statement("SELECT id, name, score FROM t")});
    for (auto _ : state) f.runBatch("plugin.db", select);
    state.counters["answer_bytes"] = double(f.lastAnswerBytes);
    reportRows(state);
}

void BM_RawSelect100k(benchmark::State& state) {
    fixture();  // configures the app folders
    sqlite3* db = nullptr;
    sqlite3_open((platform::AppFolders::documentsPath() / "plugin.db").c_str(), &db);
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, name, score FROM t", -1, &s, nullptr);
        double sum = 0;
        std::size_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += sqlite3_column_double(s, 0) + sqlite3_column_double(s, 2);
            bytes += std::size_t(sqlite3_column_bytes(s, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(sum + double(bytes));
    }
    sqlite3_close(db);
    reportRows(state);
}

// Rates are per second of the whole process's CPU time (the plugin's work runs on a
// pool thread while the main thread waits), which keeps the ratio steady on a machine
// shared with other work; the Time column is wall-clock.
BENCHMARK(BM_PluginInsert100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1);
BENCHMARK(BM_PluginStatementsOnly100k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(1);
BENCHMARK(BM_RawInsert100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1);
BENCHMARK(BM_RawInsertReused100k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(1);
BENCHMARK(BM_PluginSelect100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1);
BENCHMARK(BM_RawSelect100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1);

// Keeps each benchmark's rows/s so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("rows/s");
            if (it != run.counters.end()) rates_[run.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        print("insert", "BM_PluginInsert100k", "BM_RawInsert100k");
        print("insert vs raw reusing statements", "BM_PluginInsert100k", "BM_RawInsertReused100k");
        print("insert, statement path only", "BM_PluginStatementsOnly100k", "BM_RawInsert100k");
        print("select", "BM_PluginSelect100k", "BM_RawSelect100k");
    }

  private:
    void print(const char* what, const std::string& plugin, const std::string& raw) const {
        const auto p = rates_.find(plugin);
        const auto r = rates_.find(raw);
        if (p == rates_.end() || r == rates_.end() || p->second <= 0) return;
        std::printf(
            "%s: plugin %.0f rows/s, raw SQLite %.0f rows/s (per CPU second), plugin/raw cost "
            "%.2fx\n",
            what, p->second, r->second, r->second / p->second);
    }
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
