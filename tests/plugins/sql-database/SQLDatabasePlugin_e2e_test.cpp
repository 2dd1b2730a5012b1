// The SQL database plugin in the real web view with the real host: a test app's page
// uses the sqlite module to open a database, insert 1,000 rows in one transaction and
// read them back, while the sample app's SQL section fills and lists its notes table;
// the test then compares the page's report and checks the database
// file with SQLite itself. Needs a display (run under xvfb-run -a).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/HSViewController.h"
#include "platform/AppFolders.h"
#include "platform/MainLoop.h"
#include "platform/webkitgtk/AppWindow.h"
#include "plugins/sql-database/SQLDatabasePlugin.h"
#include "support/PageReport.h"

namespace fs = std::filesystem;

namespace {

// First column of every row, joined by "|".
std::string query(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out = "<cannot open>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        out.clear();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            out = std::string("<") + sqlite3_errmsg(db) + ">";
        }
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            if (!out.empty()) out += "|";
            const auto* text = sqlite3_column_text(statement, 0);
            out += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
}

TEST(SQLDatabasePluginEndToEnd, PageWritesAThousandRowsThatSQLiteReadsBack) {
    if (!platform::AppWindow::initialize()) GTEST_SKIP() << "no display (run under xvfb-run -a)";

    const fs::path root = fs::temp_directory_path() / ("hs-sql-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(HS_SQL_E2E_APP, root / "app", fs::copy_options::recursive);
    fs::copy_file(HS_HYBRID_JS, root / "app" / "www" / "hybrid.js");
    fs::copy_file(HS_SQL_SAMPLE_JS, root / "app" / "www" / "sql-section.js");
    platform::AppFolders::configure(root / "app", root / "home");
    SQLDatabasePlugin::registerClass();

    std::string report;
    {
        platform::AppWindow window("SQL e2e");
        auto host = std::make_unique<HSViewController>();
        host->setWebView(&window.webView());
        host->viewDidLoad();
        window.show();

        // Both the test's report and the sample section's listing.
        const std::string probe =
            "(function(){var r=window.hybridReport,s=window.hybridSqlSampleReport;"
            "return typeof r==='string'&&typeof s==='string'?'R'+r+'\\n--\\n'+s:'';})()";
        report = testing_support::waitForPageReport(window.webView(), probe, 60);
        host.reset();
    }

    EXPECT_EQ(report,
              "open: ok\n"
              "insert: 1000 results, last insertId 1000, rowsAffected 1\n"
              "read back: 1000 rows, 0 differ\n"
              "failing transaction: code 5 at statement 1\n"
              "self-ending transaction: code 6 at statement 1\n"
              "failed commit: code 6 at statement commit\n"
              "next transaction: 1 note\n"
              "count: 1000, labels ending in 0: 100\n"
              "syntax error: code 5\n"
              "--\n"
              "SQL sample: 3 notes\n"
              "#1 Buy figs\n"
              "#2 Call Ada\n"
              "#3 Water the plants");

    const fs::path file = root / "home" / "Documents" / "e2e.db";
    EXPECT_EQ(query(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(file, "SELECT count(*) FROM items"), "1000");
    EXPECT_EQ(query(file, "SELECT sum(weight) FROM items"), "125125.0");
    EXPECT_EQ(query(file,
                    "SELECT label || ',' || typeof(flag) || ',' || flag FROM items WHERE id IN (1, "
                    "1000) ORDER BY id"),
              "item 1 \u00e9\u00e8,text,0|item 1000 \u00e9\u00e8,text,1");
    EXPECT_EQ(query(file, "SELECT count(*) FROM items WHERE label = 'extra'"), "0");
    EXPECT_EQ(query(file, "SELECT group_concat(item) FROM notes"), "1");
    EXPECT_EQ(
        query(root / "home" / "Documents" / "sample.db", "SELECT text FROM notes ORDER BY id"),
        "Buy figs|Call Ada|Water the plants");

    fs::remove_all(root);
}

}  // namespace
