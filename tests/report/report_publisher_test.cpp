// What a publisher reads: a download's reports stored in a real PostgreSQL
// server and charted on the dashboard, which a real browser renders.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <libpq-fe.h>

#include "postgres_server.h"
#include "report/post_http.h"
#include "report/report_messages.h"
#include "report/seed_exchange.h"
#include "service_client.h"
#include "service_process.h"
#include "support/sandbox.h"
#include "test_envelope.h"
#include "test_keys.h"

namespace {

std::vector<SeedEntry> SeedsAt(const std::string& base) {
    std::vector<SeedEntry> seeds;
    for (const char* type : {"getseedkey", "poststart", "postseed", "postend", "postoutcome"}) {
        seeds.push_back({type, wxString::FromUTF8(base + type)});
    }
    return seeds;
}

// Two files as the downloader reports them: the first arrives at 2 MiB/s,
// the second fails at 100 KiB/s. No outcome seed: the reports of a
// configuration without one.
void ReportTwoDownloads(const std::string& base) {
    std::vector<SeedEntry> seeds = SeedsAt(base);
    seeds.pop_back();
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
        status.failureKey = file.end == StatusKind::Error ? "E_UNEXPECTED" : "";
        status.fileDoneBytes = file.end == StatusKind::FileDone ? 4000 : 1500;
        exchange.ReportStatus(status);
    }
}

// One machine's install of a group: its files' statuses in order, then its outcomes.
struct Install {
    int64_t machine;
    const char* language;
    const char* group;
    std::vector<StatusKind> statuses;  // per file: Started ... an end kind
    std::vector<std::pair<OutcomeStatus, const char*>> outcomes;
};

void ReportInstall(const std::string& base, const Install& install) {
    SeedExchange exchange(SeedsAt(base), ClientInfo{install.machine, install.language, ""}, 0,
                          test::TestReportKeys());
    ASSERT_GT(exchange.ImportReportKey(), 0u);
    Status status;
    status.group = install.group;
    status.fileTotalBytes = 4000;
    int file = 0;
    uint64_t step = 0;
    for (const StatusKind kind : install.statuses) {
        if (kind == StatusKind::Started) {
            status.fileDoneBytes = 0;
            status.url = "http://cdn.example/" + std::string(install.group) + ".zip.00" +
                         std::to_string(++file);
        }
        status.kind = kind;
        status.speed = 2 << 20;
        // Bytes arrive between any two statuses: two reports alike in one
        // millisecond would be one envelope, the second refused as a replay.
        // (each step larger than the one before).
        status.fileDoneBytes =
            kind == StatusKind::FileDone ? 4000 : status.fileDoneBytes + 100 * ++step;
        status.failureKey = kind == StatusKind::Error ? "E_UNEXPECTED" : "";
        exchange.ReportStatus(status);
    }
    for (const auto& [outcome, message] : install.outcomes) {
        exchange.ReportOutcome(
            {outcome, message, install.group, "http://cdn.example/x.zip.001", 12000, "1.4.2"});
    }
}

// Four installs by three players: one played, one failed in its download
// after a pause, one failed in its extraction, one cancelled.
void ReportFourInstalls(const std::string& base) {
    using K = StatusKind;
    const Install installs[] = {
        {1001,
         "en",
         "game",
         {K::Started, K::Progress, K::FileDone, K::Started, K::FileDone, K::Started, K::FileDone},
         {{OutcomeStatus::Downloaded, "success"},
          {OutcomeStatus::Installed, "success"},
          {OutcomeStatus::GameStarted, "success"}}},
        {1002,
         "de",
         "game",
         {K::Started, K::Progress, K::Paused, K::Resumed, K::Progress, K::Error},
         {}},
        {1003,
         "de",
         "game",
         {K::Started, K::FileDone, K::Started, K::FileDone},
         {{OutcomeStatus::Downloaded, "success"}, {OutcomeStatus::InstallFailed, kOutcomeDamaged}}},
        {1001, "en", "dlc", {K::Started, K::Progress, K::Ended}, {}},
    };
    for (const Install& install : installs) {
        ReportInstall(base, install);
    }
}

// What the page, its JSON and the browser must show of ReportFourInstalls.
const std::map<std::string, long> kFourInstalls = {
    {"players", 3}, {"started", 4},   {"downloaded", 2}, {"installed", 1}, {"game-started", 1},
    {"failed", 2},  {"cancelled", 1}, {"abandoned", 0},  {"paused", 1},    {"pauses", 1}};

void ExpectTheFourInstalls(const std::string& page) {
    for (const auto& [id, value] : kFourInstalls) {
        EXPECT_NE(page.find("id=\"total-" + id + "\">" + std::to_string(value) + "<"),
                  std::string::npos)
            << id;
    }
    for (const char* text :
         {">download: E_UNEXPECTED</text>", ">install: damaged</text>", ">1 (25%)</text>",
          ">2 (50%)</text>", ">4 (100%)</text>", ">1.4.2</text>", ">dlc</text>", ">de</text>",
          ">1 MiB/s to 4 MiB/s</text>"}) {
        EXPECT_NE(page.find(text), std::string::npos) << text;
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
    // A failed connection needs no check of its own: libpq treats the missing result as a fatal
    // error with no rows, so the status check below fails and prints the connection's message.
    std::unique_ptr<PGconn, PgConnDeleter> connection(PQconnectdb(url.c_str()));
    std::unique_ptr<PGresult, PgResultDeleter> result(PQexec(connection.get(), sql));
    EXPECT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(connection.get());
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        rows.emplace_back();
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            // libpq owns the returned text until the result is cleared, so it is copied into a
            // string here. A null column reads as an empty text.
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
    // Missing server binaries only skip the test, but a server that is present and does not start
    // fails it.
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    // Declared after postgres, so it is destroyed first and the service stops while its database
    // is still up.
    std::unique_ptr<test::ServiceProcess> service;
    // No window of its own: replays are refused by the table alone.
    const std::string base = Start(service, {"--database", postgres.Url(), "--replay-window", "0"});
    ASSERT_FALSE(base.empty()) << test::Sandbox::ReadFile(errorPath);
    ReportTwoDownloads(base + "api/");

    // Ordering by id gives the rows in the order they were stored. Numbers are cast to text so
    // that coalesce can turn null into "". The last three columns test the row itself: stored
    // within the last minute, a 20-byte MAC, and a status key equal to the one inside the stored
    // JSON.
    const auto rows = Query(postgres.Url(),
                            "SELECT endpoint, file_url, group_code, coalesce(machine, ''), "
                            "coalesce(seed_status::text, ''), coalesce(result_code::text, ''), "
                            "coalesce(result_message, ''), coalesce(file_bytes::text, ''), "
                            "coalesce(download_bytes::text, ''), coalesce(bps::text, ''), "
                            "received > now() - interval '1 minute', length(mac), "
                            "report->'ActionInfo'->>'Key' = status_key "
                            "FROM tidewell_reports ORDER BY id");
    // Columns that a report type does not carry stay empty, such as the machine outside poststart.
    // Speeds appear in bytes: 2 << 20 is 2097152 and 100 << 10 is 102400. The empty message of the
    // finished file is stored as "success".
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
    // Built once and posted twice byte for byte, so the second post carries the same MAC. A new
    // envelope per post would not be a replay.
    const std::string envelope = test::FreshEnvelope(key, 7);
    for (const char* expected : {R"({"Result":true})", R"({"Result":false})"}) {
        ASSERT_TRUE(PostHTTP().Post(base + "api/postseed", envelope, reply));
        EXPECT_EQ(reply, expected);
    }
    // Eight rows from the two downloads plus the one accepted envelope.
    EXPECT_EQ(Query(postgres.Url(), "SELECT count(*) FROM tidewell_reports")[0][0], "9");
    EXPECT_NE(test::Sandbox::ReadFile(errorPath).find(
                  "a replay of an accepted envelope (in the database)"),
              std::string::npos);

    // A restarted service migrates nothing twice and keeps the rows.
    service.reset();
    // The new process may get another port, so its address is only checked for being there; the
    // row counts are read from the database directly.
    const std::string again = Start(service, {"--database", postgres.Url()});
    ASSERT_FALSE(again.empty()) << test::Sandbox::ReadFile(errorPath);
    EXPECT_EQ(Query(postgres.Url(), "SELECT count(*) FROM tidewell_reports")[0][0], "9");
    EXPECT_EQ(Query(postgres.Url(), "SELECT version FROM tidewell_schema")[0][0], "1");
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
    ReportFourInstalls(base + "api/");

    // The dashboard follows the table about once a second.
    std::string page;
    ASSERT_TRUE(test::WaitFor([&] {
        page = Get("/dashboard");
        return page.find("id=\"total-reports\">33<") != std::string::npos;
    })) << page.substr(0, 2000);
    EXPECT_EQ(lastStatus, 200);
    ExpectTheFourInstalls(page);
    Json::Value json;
    std::istringstream(Get("/dashboard.json")) >> json;
    for (const auto& [name, value] : kFourInstalls) {
        EXPECT_EQ(json[name].asInt64(), value) << name;
    }
    EXPECT_EQ(json["failures"][0]["label"].asString(), "download: E_UNEXPECTED");
    const std::string csv = Get("/dashboard.csv");
    EXPECT_NE(csv.find("\r\ntotal,installed,1\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nfailures,install: damaged,1\r\n"), std::string::npos) << csv;
    // A group of its own, and a range that holds none of them.
    std::istringstream(Get("/dashboard.json?group=dlc")) >> json;
    EXPECT_EQ(json["started"].asInt(), 1);
    EXPECT_EQ(json["cancelled"].asInt(), 1);
    EXPECT_EQ(json["players"].asInt(), 1);
    std::istringstream(Get("/dashboard.json?from=2020-01-01T00:00&to=2020-01-02T00:00")) >> json;
    EXPECT_EQ(json["started"].asInt(), 0);
    EXPECT_EQ(json["reports"].asInt(), 0);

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
    ExpectTheFourInstalls(test::Sandbox::ReadFile(box.Join("dom.html")));
}

// Installs of ten reports each (a start, six transfers, the end, installed,
// game started), spread over the last 40 hours, straight into the table.
void InsertInstalls(const std::string& url, long reports) {
    const std::string sql =
        "INSERT INTO tidewell_reports (received, endpoint, status_key, file_url, group_code, "
        "machine, os_info, language, seed_status, bps, request_time, mac, report) "
        "SELECT now() - interval '40 hours' + n * interval '40 hours' / $1, "
        "CASE r WHEN 0 THEN 'poststart' WHEN 7 THEN 'postend' WHEN 8 THEN 'postoutcome' "
        "WHEN 9 THEN 'postoutcome' ELSE 'postseed' END, 'K' || i, 'http://cdn.example/g.zip', "
        "'game', i || ' (-)', 'Linux ' || i % 3, 'en', "
        "CASE r WHEN 0 THEN 1 WHEN 7 THEN 20 WHEN 8 THEN 50 WHEN 9 THEN 60 END, "
        "CASE WHEN r BETWEEN 1 AND 6 THEN 1048576 END, '', decode(md5(n::text), 'hex'), '{}' "
        "FROM generate_series(0, $1::bigint - 1) n, LATERAL (SELECT n / 10 AS i, n % 10 AS r) x";
    const std::string count = std::to_string(reports);
    const char* values[] = {count.c_str()};
    std::unique_ptr<PGconn, PgConnDeleter> connection(PQconnectdb(url.c_str()));
    std::unique_ptr<PGresult, PgResultDeleter> result(
        PQexecParams(connection.get(), sql.c_str(), 1, nullptr, values, nullptr, nullptr, 0));
    ASSERT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQerrorMessage(connection.get());
}

// The service's memory bound. AddressSanitizer keeps freed blocks in a
// quarantine of 256 MiB and its shadow beside them, so its builds get that
// much more (a service holding every report would still pass it by far).
#if defined(__SANITIZE_ADDRESS__)
constexpr long kServiceRssBoundKiB = (256 + 512) << 10;
#else
constexpr long kServiceRssBoundKiB = 256 << 10;
#endif

long PeakRssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// A view costs the same at a million reports as at a hundred: the page is
// made from the rollup, which the service builds once as it reads the table.
// (bench/report-service.sh times ten million; TIDEWELL_TEST_REPORTS sets
// this test's number.)
TEST_F(PublisherTest, AMillionReportsInTheTableMakeASmallPageAndABoundedService) {
    test::PostgresServer postgres;
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    const char* wanted = std::getenv("TIDEWELL_TEST_REPORTS");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const long defaultReports = 100000;  // the sanitizers' builds read ten times slower
#else
    const long defaultReports = 1000000;
#endif
    const long reports = wanted != nullptr ? std::atol(wanted) : defaultReports;
    std::unique_ptr<test::ServiceProcess> service;
    ASSERT_FALSE(Start(service, {"--database", postgres.Url()}).empty());
    service.reset();  // the schema is made: fill it, then start again
    InsertInstalls(postgres.Url(), reports);
    ASSERT_FALSE(Start(service, {"--database", postgres.Url()}).empty());
    Json::Value json;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            std::istringstream(Get("/dashboard.json")) >> json;
            return json["reports"].asInt64() == reports;
        },
        std::chrono::seconds(180)))
        << json["reports"].asInt64();
    EXPECT_EQ(json["started"].asInt64(), reports / 10);
    EXPECT_EQ(json["installed"].asInt64(), reports / 10);
    EXPECT_EQ(json["game-started"].asInt64(), reports / 10);
    EXPECT_NEAR(json["players"].asDouble(), reports / 10.0, reports / 10.0 * 0.15);
    const auto before = std::chrono::steady_clock::now();
    const std::string page = Get("/dashboard");
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(lastStatus, 200);
    EXPECT_LT(page.size(), 2u << 20);
    EXPECT_LT(PeakRssKiB(service->Pid()), kServiceRssBoundKiB);
    std::cout << reports << " reports: the page " << page.size() << " bytes in "
              << std::chrono::duration<double, std::milli>(took).count() << " ms, peak RSS "
              << PeakRssKiB(service->Pid()) << " KiB\n";
}

// What anyone holding a downloader can send: installs whose start reports
// carry a 300 KB FileURL and a system text of their own (200 here; the page
// of the issue's 800 such reports was 1.2 GB). The page
// stays small and the service's memory bounded.
TEST_F(PublisherTest, HostileReportsLeaveASmallPage) {
    test::PostgresServer postgres;
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    std::unique_ptr<test::ServiceProcess> service;
    ASSERT_FALSE(Start(service, {"--database", postgres.Url()}).empty());
    test::ServiceClient client(port);
    const std::string url = "http://cdn.example/" + std::string(300 << 10, 'u');
    const int installs = 200;
    for (int i = 0; i < installs; ++i) {
        StartSeed seed;
        seed.FileName = url;
        seed.CDNInfo = std::to_string(i) + " (-)";
        seed.OSInfo = std::to_string(i) + " <svg onload=alert(1)> " + std::string(1000, 'o');
        seed.Language = "en";
        ASSERT_EQ(client.Post("poststart", test::Envelope(BuildStartReport(
                                               test::FreshInfo(client.Key(), url), seed))),
                  test::ServiceClient::Reply::Accepted)
            << i;
    }
    std::string page;
    ASSERT_TRUE(test::WaitFor([&] {
        page = Get("/dashboard");
        return page.find("id=\"total-started\">200<") != std::string::npos;
    })) << page.substr(0, 2000);
    EXPECT_LT(page.size(), 64u << 10);
    EXPECT_EQ(page.find("<svg onload"), std::string::npos);
    EXPECT_NE(page.find(">other</text>"), std::string::npos);
    EXPECT_LT(PeakRssKiB(service->Pid()), kServiceRssBoundKiB);
}

// The log's reports of years ago stay out of the window, and a restarted
// service counts the same from the log as the one that wrote it.
TEST_F(PublisherTest, TheDashboardReadsTheLogWithoutADatabase) {
    std::string old;
    for (int i = 0; i < 5000; ++i) {
        old += R"x({"endpoint":"poststart","key":"Kold)x" + std::to_string(i) +
               R"x(","received":"2020-01-01T00:00:00Z","report":{"ActionInfo":{)x"
               R"x("ContectGroupCode":"game"},"Seed":{"CDNInfo":")x" +
               std::to_string(i) + R"x( (-)","SeedStatus":"1"}}})x" + "\n";
    }
    const std::string log = box.WriteFile("reports.jsonl", old);
    std::unique_ptr<test::ServiceProcess> service;
    const std::string base = Start(service, {"--log", log});
    ASSERT_FALSE(base.empty());
    ReportFourInstalls(base + "api/");
    std::string page = Get("/dashboard");
    EXPECT_EQ(lastStatus, 200) << test::Sandbox::ReadFile(errorPath);
    ExpectTheFourInstalls(page);

    service.reset();
    ASSERT_FALSE(Start(service, {"--log", log}).empty());
    ASSERT_TRUE(test::WaitFor([&] {
        page = Get("/dashboard");
        return page.find("id=\"total-reports\">33<") != std::string::npos;
    })) << test::Sandbox::ReadFile(errorPath);
    ExpectTheFourInstalls(page);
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
