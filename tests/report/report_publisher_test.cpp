// What a publisher reads: a download's reports stored in a real PostgreSQL
// server and charted on the dashboard, which a real browser renders.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>

#include "postgres_server.h"
#include "report/post_http.h"
#include "report/report_messages.h"
#include "report/seed_exchange.h"
#include "service_process.h"
#include "support/sandbox.h"
#include "test_envelope.h"
#include "test_keys.h"

namespace {

// Two files as the downloader reports them: the first arrives at 2 MiB/s,
// the second fails at 100 KiB/s.
void ReportTwoDownloads(const std::string& base) {
    std::vector<SeedEntry> seeds;
    for (const char* type : {"getseedkey", "poststart", "postseed", "postend"}) {
        seeds.push_back({type, wxString::FromUTF8(base + type)});
    }
    SeedExchange exchange(seeds, ClientInfo{}, 0, test::TestReportKeys());
    ASSERT_GT(exchange.ImportReportKey(), 0u);
    const struct {
        const char* url;
        uint64_t speed;
        StatusKind end;
    } files[] = {{"http://cdn.example/game.zip.001", 2 << 20, StatusKind::FileDone},
                 {"http://cdn.example/game.zip.002", 100 << 10, StatusKind::Error}};
    // The window hands over a failed file with this message.
    for (const auto& file : files) {
        Status status;
        status.url = file.url;
        status.group = "game";
        status.fileTotalBytes = 4000;
        status.kind = StatusKind::Started;
        exchange.ReportStatus(status);
        status.kind = StatusKind::Progress;
        status.speed = file.speed;
        status.fileDoneBytes = 1000;
        exchange.ReportStatus(status);
        status.kind = file.end;
        status.message = file.end == StatusKind::Error ? "E_UNEXPECTED" : "";
        status.fileDoneBytes = file.end == StatusKind::FileDone ? 4000 : 1500;
        exchange.ReportStatus(status);
    }
}

struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
struct PgConnDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};

// Rows of a query as text, "" for null.
std::vector<std::vector<std::string>> Query(const std::string& url, const char* sql) {
    std::unique_ptr<PGconn, PgConnDeleter> connection(PQconnectdb(url.c_str()));
    std::unique_ptr<PGresult, PgResultDeleter> result(PQexec(connection.get(), sql));
    EXPECT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(connection.get());
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        rows.emplace_back();
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            rows.back().push_back(PQgetvalue(result.get(), row, column));
        }
    }
    return rows;
}

class PublisherTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("no_proxy", "127.0.0.1,localhost", 1); }
    // Starts the service with the dashboard's token; its base URL ("" when it did not start).
    std::string Start(std::unique_ptr<test::ServiceProcess>& service,
                      std::vector<std::string> extra) {
        // First, so that a test's own token file comes later and wins.
        extra.insert(extra.begin(), {"--dashboard-token-file", tokenFile});
        service =
            std::make_unique<test::ServiceProcess>(test::TestServiceArguments(extra), errorPath);
        port = std::atoi(service->ReadLine().c_str());
        return port > 0 ? "http://127.0.0.1:" + std::to_string(port) + "/" : "";
    }
    // GET path of the service with the token; sets lastStatus.
    std::string Get(const std::string& path) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(20);
        const auto reply = client.Get(path.c_str(), {{"Authorization", "Bearer " + token}});
        lastStatus = reply ? reply->status : 0;
        return reply ? reply->body : std::string();
    }

    test::Sandbox box;
    const std::string errorPath = box.Join("service.err");
    const std::string token = "0123456789abcdef-token";
    const std::string tokenFile = box.WriteFile("token", token + "\n");
    int port = 0;
    int lastStatus = 0;
};

TEST_F(PublisherTest, EveryVerifiedReportIsARowOfTheDatabase) {
    test::PostgresServer postgres;
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    std::unique_ptr<test::ServiceProcess> service;
    // No window of its own: replays are refused by the table alone.
    const std::string base = Start(service, {"--database", postgres.Url(), "--replay-window", "0"});
    ASSERT_FALSE(base.empty()) << test::Sandbox::ReadFile(errorPath);
    ReportTwoDownloads(base + "api/");

    const auto rows = Query(postgres.Url(),
                            "SELECT endpoint, file_url, group_code, coalesce(machine, ''), "
                            "coalesce(seed_status::text, ''), coalesce(result_code::text, ''), "
                            "coalesce(result_message, ''), coalesce(file_bytes::text, ''), "
                            "coalesce(download_bytes::text, ''), coalesce(bps::text, ''), "
                            "received > now() - interval '1 minute', length(mac), "
                            "report->'ActionInfo'->>'Key' = status_key "
                            "FROM tidewell_reports ORDER BY id");
    const std::vector<std::vector<std::string>> expected = {
        {"poststart", "http://cdn.example/game.zip.001", "game", "0 (-)", "1", "", "", "4000", "",
         "", "t", "20", "t"},
        {"postseed", "http://cdn.example/game.zip.001", "game", "", "", "", "", "", "1000",
         "2097152", "t", "20", "t"},
        {"postseed", "http://cdn.example/game.zip.001", "game", "", "", "", "", "", "3000",
         "2097152", "t", "20", "t"},
        {"postend", "http://cdn.example/game.zip.001", "game", "", "20", "1", "success", "", "", "",
         "t", "20", "t"},
        {"poststart", "http://cdn.example/game.zip.002", "game", "0 (-)", "1", "", "", "4000", "",
         "", "t", "20", "t"},
        {"postseed", "http://cdn.example/game.zip.002", "game", "", "", "", "", "", "1000",
         "102400", "t", "20", "t"},
        {"postseed", "http://cdn.example/game.zip.002", "game", "", "", "", "", "", "500", "102400",
         "t", "20", "t"},
        {"postend", "http://cdn.example/game.zip.002", "game", "", "30", "-1", "E_UNEXPECTED", "",
         "", "", "t", "20", "t"},
    };
    EXPECT_EQ(rows, expected);

    // The same envelope again is refused by the table's MAC, with no second row.
    std::string reply;
    ASSERT_TRUE(PostHTTP().Post(base + "api/getseedkey", kKeyRequest, reply));
    bool issued = false;
    std::string key;
    ASSERT_TRUE(ParseKeyReply(reply, issued, key));
    const std::string envelope = test::FreshEnvelope(key, 7);
    for (const char* expected : {R"({"Result":true})", R"({"Result":false})"}) {
        ASSERT_TRUE(PostHTTP().Post(base + "api/postseed", envelope, reply));
        EXPECT_EQ(reply, expected);
    }
    EXPECT_EQ(Query(postgres.Url(), "SELECT count(*) FROM tidewell_reports")[0][0], "9");
    EXPECT_NE(test::Sandbox::ReadFile(errorPath).find(
                  "a replay of an accepted envelope (in the database)"),
              std::string::npos);

    // A restarted service migrates nothing twice and keeps the rows.
    service.reset();
    const std::string again = Start(service, {"--database", postgres.Url()});
    ASSERT_FALSE(again.empty()) << test::Sandbox::ReadFile(errorPath);
    EXPECT_EQ(Query(postgres.Url(), "SELECT count(*) FROM tidewell_reports")[0][0], "9");
    EXPECT_EQ(Query(postgres.Url(), "SELECT version FROM tidewell_schema")[0][0], "1");
}

// The numbers of ReportTwoDownloads, as the page must show them.
void ExpectTheTwoDownloads(const std::string& page) {
    const std::map<std::string, std::string> cells = {{"total-reports", "8"},
                                                      {"total-started", "2"},
                                                      {"total-completed", "1"},
                                                      {"total-failed", "1"}};
    for (const auto& [id, value] : cells) {
        EXPECT_NE(page.find("id=\"" + id + "\">" + value + "<"), std::string::npos) << id;
    }
    for (const char* text :
         {">E_UNEXPECTED</text>", ">1 MiB/s to 4 MiB/s</text>", ">64 KiB/s to 256 KiB/s</text>",
          ">http://cdn.example/game.zip.001</text>", ">1 of 1 (100%), 0 failed</text>",
          ">0 of 1 (0%), 1 failed</text>"}) {
        EXPECT_NE(page.find(text), std::string::npos) << text;
    }
}

TEST_F(PublisherTest, TheDashboardChartsTheReportsOfTheDatabaseInABrowser) {
    test::PostgresServer postgres;
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    std::unique_ptr<test::ServiceProcess> service;
    const std::string base = Start(service, {"--database", postgres.Url()});
    ASSERT_FALSE(base.empty()) << test::Sandbox::ReadFile(errorPath);
    ReportTwoDownloads(base + "api/");

    const std::string page = Get("/dashboard");
    EXPECT_EQ(lastStatus, 200);
    ExpectTheTwoDownloads(page);

    if (system("command -v chromium >/dev/null") != 0) {
        GTEST_SKIP() << "no chromium: the page was checked, not rendered";
    }
    const char* keep = std::getenv("TIDEWELL_DASHBOARD_SCREENSHOT");
    const std::string shot = keep != nullptr ? keep : box.Join("dashboard.png");
    const std::string browser =
        "timeout 120 chromium --headless --no-sandbox --disable-gpu "
        "--hide-scrollbars --user-data-dir=" +
        box.Join("profile") + " --window-size=1000,1300 ";
    // The browser cannot send the token: it renders the page the service
    // gave us (which fetches nothing).
    const std::string saved = box.WriteFile("dashboard.html", page);
    ASSERT_EQ(system((browser + "--screenshot=" + shot + " file://" + saved + " >" +
                      box.Join("chromium.log") + " 2>&1")
                         .c_str()),
              0)
        << test::Sandbox::ReadFile(box.Join("chromium.log"));
    EXPECT_EQ(test::Sandbox::ReadFile(shot).substr(1, 3), "PNG");
    // The document as the browser built it holds the same figures.
    ASSERT_EQ(system((browser + "--dump-dom file://" + saved + " >" + box.Join("dom.html") + " 2>" +
                      box.Join("chromium.log"))
                         .c_str()),
              0);
    ExpectTheTwoDownloads(test::Sandbox::ReadFile(box.Join("dom.html")));
}

TEST_F(PublisherTest, TheDashboardReadsTheLogWithoutADatabase) {
    std::unique_ptr<test::ServiceProcess> service;
    const std::string base = Start(service, {"--log", box.Join("reports.jsonl")});
    ASSERT_FALSE(base.empty());
    ReportTwoDownloads(base + "api/");
    const std::string page = Get("/dashboard");
    EXPECT_EQ(lastStatus, 200) << test::Sandbox::ReadFile(errorPath);
    ExpectTheTwoDownloads(page);
}

// A token as the documented recipe makes it (with '+', '/' and '='), in a
// file ending in CRLF: a bearer header or one login form opens the page.
TEST_F(PublisherTest, ADashboardTokenGuardsThePage) {
    const std::string recipe = "q+Wk/3Zr=Jf8+Lm0aQ==";
    const std::string recipeFile = box.WriteFile("recipe.token", " " + recipe + " \r\n");
    std::unique_ptr<test::ServiceProcess> service;
    const std::string base = Start(service, {"--log", box.Join("reports.jsonl"), "--host",
                                             "0.0.0.0", "--dashboard-token-file", recipeFile});
    ASSERT_FALSE(base.empty()) << test::Sandbox::ReadFile(errorPath);
    httplib::Client client("127.0.0.1", port);
    const struct {
        httplib::Headers headers;
        int status;
    } rows[] = {
        {{}, 401},
        {{{"Authorization", "Bearer wrong-token-of-enough-length"}}, 401},
        {{{"Authorization", "Bearer " + recipe}}, 200},
        {{{"Cookie", "tidewell_dashboard=" + recipe}}, 401},
    };
    for (const auto& row : rows) {
        const auto reply = client.Get("/dashboard", row.headers);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, row.status);
        if (row.status == 401) {
            EXPECT_NE(reply->body.find("<form method=\"post\""), std::string::npos);
        }
    }
    // The login form, as a browser posts it (the token form-encoded).
    EXPECT_EQ(
        client.Post("/dashboard/login", "token=wrong", "application/x-www-form-urlencoded")->status,
        401);
    const auto login =
        client.Post("/dashboard/login", "token=" + httplib::detail::encode_query_param(recipe),
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303);
    EXPECT_EQ(login->get_header_value("Location"), "/dashboard");
    const std::string cookie = login->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_EQ(cookie.find(recipe), std::string::npos) << "the token itself in the cookie";
    const auto page =
        client.Get("/dashboard", {{"Cookie", "a=b; " + cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("id=\"total-reports\""), std::string::npos);
    // The report endpoints need no token.
    std::string reply;
    EXPECT_TRUE(PostHTTP().Post(base + "getseedkey", kKeyRequest, reply));
}

TEST_F(PublisherTest, WithoutATokenFileTheDashboardIsOffAndAMissingFileGetsAFreshToken) {
    {
        test::ServiceProcess service(test::TestServiceArguments({"--log", box.Join("r.jsonl")}),
                                     errorPath);
        port = std::atoi(service.ReadLine().c_str());
        ASSERT_GT(port, 0);
        Get("/dashboard");
        EXPECT_EQ(lastStatus, 403);
    }
    const std::string fresh = box.Join("fresh.token");
    std::unique_ptr<test::ServiceProcess> service;
    ASSERT_FALSE(
        Start(service, {"--log", box.Join("reports.jsonl"), "--dashboard-token-file", fresh})
            .empty());
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string made = test::Sandbox::ReadFile(fresh);
    ASSERT_EQ(made.size(), 33u);
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/dashboard", {{"Authorization", "Bearer " + made.substr(0, 32)}})->status,
              200);
}

}  // namespace
