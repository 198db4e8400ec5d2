#include "report/seed_exchange.h"

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <json/json.h>
#include <wx/utils.h>

#include "support/log_capture.h"
#include "support/test_server.h"
#include "test_keys.h"
#include "tools/report_service/report_service.h"

namespace {

using enum StatusKind;

using test::kNonceModulus;
using test::kNonceMultiplier;
using test::kReportIv;
// With an interval of 0 each progress status is due at once. The other value is an hour in
// milliseconds, which no test reaches, so progress alone sends no report.
constexpr long kEveryProgress = 0;
constexpr long kNeverDue = 3600 * 1000;

ReportKeys TestKeys() {
    return test::TestReportKeys();
}

ClientInfo TestClient() {
    ClientInfo client;
    // This id is too large for a double to hold exactly, so a detour through floating point would
    // show up in the CDNInfo text compared below.
    client.computerId = 160000001234567890LL;
    client.language = "de";
    client.hardware = "SomeDisk(1234-5678-90)";
    return client;
}

Status Make(StatusKind kind, uint64_t done, uint64_t total = 1000, uint64_t speed = 3) {
    Status status;
    status.kind = kind;
    status.fileDoneBytes = done;
    status.fileTotalBytes = total;
    status.doneBytes = done;
    status.totalBytes = total;
    status.speed = speed;
    status.url = "http://127.0.0.1/game.zip.001";
    status.group = "main";
    status.failureKey = kind == Error ? "E_UNEXPECTED" : "";
    return status;
}

// Builds one entry for each type, with its address from url. Leaving a type out of the list gives
// an exchange that can't find that endpoint.
std::vector<SeedEntry> SeedsFor(const std::function<std::string(const std::string&)>& url,
                                std::vector<std::string> types = {"getseedkey", "poststart",
                                                                  "postseed", "postend"}) {
    std::vector<SeedEntry> seeds;
    for (const std::string& type : types) {
        seeds.push_back({wxString::FromUTF8(type), wxString::FromUTF8(url(type))});
    }
    return seeds;
}

// The real service in this process, with the test key pair.
class SeedExchangeTest : public testing::Test {
  protected:
    // May be called again within a test: the old service is replaced, and its keys, records and
    // refusals go with it. Exchanges made earlier still hold the old addresses.
    void SetUp() override {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        ReportServiceOptions options = test::TestServiceOptions();
        service = std::make_unique<ReportService>(options);
        std::string error;
        ASSERT_TRUE(service->Start(error)) << error;
    }

    // Without seeds the exchange gets all four endpoints of the current service, so SetUp must
    // have run. The key is imported here, so the returned exchange can encrypt at once.
    std::unique_ptr<SeedExchange> Exchange(long interval, std::vector<SeedEntry> seeds = {}) {
        if (seeds.empty()) {
            seeds = SeedsFor([this](const std::string& type) { return service->Url(type); });
        }
        auto exchange =
            std::make_unique<SeedExchange>(std::move(seeds), TestClient(), interval, TestKeys());
        EXPECT_EQ(exchange->ImportReportKey(), 148u);
        return exchange;
    }

    std::vector<std::string> Endpoints() const {
        std::vector<std::string> names;
        for (const ReportRecord& record : service->Records()) {
            names.push_back(record.endpoint);
        }
        return names;
    }

    // Returns a reference into the record, which must outlive its use. Since the record is const,
    // a missing member reads as null and isn't added.
    static const Json::Value& Seed(const ReportRecord& record) { return record.report["Seed"]; }

    test::LogCapture log;
    std::unique_ptr<ReportService> service;
};

// Outcomes go only to their own seed, each with a key of its own; without
// the seed the exchange is what it was.
TEST_F(SeedExchangeTest, AnOutcomeGoesToItsOwnSeedAndNowhereWithoutIt) {
    const InstallOutcome outcome{OutcomeStatus::InstallFailed,
                                 kOutcomeDiskFull,
                                 "main",
                                 "http://127.0.0.1/game.zip.001",
                                 12000,
                                 "1.4.2"};
    Exchange(kEveryProgress)->ReportOutcome(outcome);
    EXPECT_TRUE(service->Records().empty());
    EXPECT_TRUE(service->IssuedKeys().empty());
    EXPECT_TRUE(log.Entries().empty());

    auto exchange =
        Exchange(kEveryProgress,
                 SeedsFor([this](const std::string& type) { return service->Url(type); },
                          {"getseedkey", "poststart", "postseed", "postend", "postoutcome"}));
    exchange->ReportStatus(Make(Started, 0));
    const std::string fileKey = exchange->StatusKey();
    exchange->ReportOutcome(outcome);
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front();
    EXPECT_EQ(exchange->StatusKey(), fileKey);
    const auto records = service->Records();
    ASSERT_EQ(records.size(), 2u);
    const ReportRecord& record = records[1];
    EXPECT_EQ(record.endpoint, "postoutcome");
    ASSERT_EQ(service->IssuedKeys().size(), 2u);
    EXPECT_EQ(record.key, service->IssuedKeys()[1]);
    EXPECT_EQ(Seed(record)["SeedStatus"].asString(), "51");
    EXPECT_EQ(Seed(record)["ResultMessage"].asString(), "disk full");
    EXPECT_EQ(Seed(record)["CDNInfo"].asString(), "160000001234567890 (SomeDisk(1234-5678-90))");
    EXPECT_EQ(Seed(record)["Language"].asString(), "de");
    EXPECT_EQ(record.report["ActionInfo"]["ContectGroupCode"].asString(), "main");
}

TEST_F(SeedExchangeTest, OneFileFromStartToFinish) {
    auto exchange = Exchange(kEveryProgress);
    // The first and the last transfer report differ: alike within one
    // millisecond they would be one envelope, the second refused as a replay.
    for (const Status& status : {Make(Started, 0), Make(Progress, 250),
                                 Make(Progress, 700, 1000, 5), Make(FileDone, 1000)}) {
        exchange->ReportStatus(status);
    }
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front();
    ASSERT_EQ(Endpoints(), (std::vector<std::string>{"poststart", "postseed", "postseed",
                                                     "postseed", "postend"}));
    ASSERT_EQ(service->IssuedKeys().size(), 1u);
    const auto records = service->Records();
    int64_t downloaded = 0;
    for (const ReportRecord& record : records) {
        EXPECT_EQ(record.key, service->IssuedKeys()[0]);
        const Json::Value& info = record.report["ActionInfo"];
        EXPECT_EQ(info["ContectGroupCode"].asString(), "main");
        EXPECT_EQ(info["FileURL"].asString(), "http://127.0.0.1/game.zip.001");
        EXPECT_EQ(info["ClientIP"].asString(), "");
        if (record.endpoint == "postseed") {
            downloaded += std::stoll(Seed(record)["DownloadByte"].asString());
        }
    }
    EXPECT_EQ(downloaded, 1000);

    const Json::Value& start = Seed(records[0]);
    EXPECT_EQ(start["SeedStatus"].asString(), "1");
    EXPECT_EQ(start["FileName"].asString(), "http://127.0.0.1/game.zip.001");
    EXPECT_EQ(start["FileByte"].asString(), "1000");
    EXPECT_EQ(start["CDNInfo"].asString(), "160000001234567890 (SomeDisk(1234-5678-90))");
    EXPECT_EQ(start["OSInfo"].asString(), std::string(wxGetOsDescription().utf8_str()));
    EXPECT_EQ(start["Language"].asString(), "de");

    const Json::Value& second = Seed(records[2]);
    EXPECT_EQ(second["DownloadByte"].asString(), "450");
    EXPECT_EQ(second["BPS"].asInt(), 5);
    EXPECT_EQ(second["MIN"].asInt(), -5);
    EXPECT_EQ(second["MAX"].asInt(), 15);

    // The last transfer report and the end report share one time stamp.
    EXPECT_EQ(records[3].report["ActionInfo"], records[4].report["ActionInfo"]);
    const Json::Value& end = Seed(records[4]);
    EXPECT_EQ(end["SeedStatus"].asString(), "20");
    EXPECT_EQ(end["ResultCode"].asInt(), 1);
    EXPECT_EQ(end["ResultMessage"].asString(), "success");
    EXPECT_EQ(exchange->ReportedBytes(), 0);
}

TEST_F(SeedExchangeTest, ProgressWaitsForTheInterval) {
    auto exchange = Exchange(kNeverDue);
    exchange->ReportStatus(Make(Started, 100));
    // The eight statuses from 200 to 900 fall within the interval and send nothing. FileDone
    // doesn't wait for it and reports all that has gathered: 1000 - 100 = 900.
    for (uint64_t done = 200; done < 1000; done += 100) {
        exchange->ReportStatus(Make(Progress, done));
    }
    exchange->ReportStatus(Make(FileDone, 1000));
    ASSERT_EQ(Endpoints(), (std::vector<std::string>{"poststart", "postseed", "postend"}));
    // A start from a partly present file counts from the bytes already there.
    EXPECT_EQ(Seed(service->Records()[1])["DownloadByte"].asString(), "900");
}

// The transfer reports are 400 and 200 bytes before the pause, then 300 and 100 after it. Together
// they give 1000, so no byte is lost or counted twice across the change of key.
TEST_F(SeedExchangeTest, PauseThenResumeTakesANewKey) {
    auto exchange = Exchange(kEveryProgress);
    exchange->ReportStatus(Make(Started, 0));
    exchange->ReportStatus(Make(Progress, 400));
    exchange->ReportStatus(Make(Paused, 600));
    // Unlike a finished file, a pause keeps its count, from which the resumed download goes on.
    EXPECT_EQ(exchange->ReportedBytes(), 600);
    exchange->ReportStatus(Make(Resumed, 600));
    exchange->ReportStatus(Make(Progress, 900));
    exchange->ReportStatus(Make(FileDone, 1000));
    EXPECT_TRUE(log.Entries().empty());

    ASSERT_EQ(Endpoints(),
              (std::vector<std::string>{"poststart", "postseed", "postseed", "postend", "poststart",
                                        "postseed", "postseed", "postend"}));
    const auto keys = service->IssuedKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    const auto records = service->Records();
    const Json::Value& paused = Seed(records[3]);
    EXPECT_EQ(paused["SeedStatus"].asString(), "10");
    EXPECT_EQ(paused["ResultCode"].asInt(), -1);
    EXPECT_EQ(paused["ResultMessage"].asString(), "");
    // A resume uses the same endpoint as a start and is told apart by status 2 instead of 1.
    EXPECT_EQ(Seed(records[4])["SeedStatus"].asString(), "2");
    int64_t downloaded = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        // The first four records, up to the end report of the pause, carry the first key and the
        // rest the second.
        EXPECT_EQ(records[i].key, keys[i < 4 ? 0 : 1]) << i;
        if (records[i].endpoint == "postseed") {
            downloaded += std::stoll(Seed(records[i])["DownloadByte"].asString());
        }
    }
    EXPECT_EQ(downloaded, 1000);
}

TEST_F(SeedExchangeTest, EndKinds) {
    // Each way of ending has its own status, result code and message. A pause alone keeps the
    // reported count; the other three set it back to 0.
    const struct {
        StatusKind kind;
        const char* seedStatus;
        int resultCode;
        const char* message;
        int64_t baseAfter;
    } rows[] = {{Paused, "10", -1, "", 500},
                {FileDone, "20", 1, "success", 0},
                {Ended, "21", 0, "canceled", 0},
                {Error, "30", -1, "E_UNEXPECTED", 0}};
    auto exchange = Exchange(kNeverDue);
    for (const auto& row : rows) {
        // All rows use one exchange, so the start must set the count anew. After the pause it
        // stands at 500, and without that the next row would report 500 - 500 = 0 bytes instead of
        // 500.
        exchange->ReportStatus(Make(Started, 0));
        exchange->ReportStatus(Make(row.kind, 500));
        const auto records = service->Records();
        ASSERT_GE(records.size(), 2u);
        const Json::Value& end = Seed(records.back());
        EXPECT_EQ(records.back().endpoint, "postend");
        EXPECT_EQ(end["SeedStatus"].asString(), row.seedStatus);
        EXPECT_EQ(end["ResultCode"].asInt(), row.resultCode);
        EXPECT_EQ(end["ResultMessage"].asString(), row.message);
        // The transfer report goes out just before the end report even though the interval is
        // never due. Records pile up over the rows, so the last two are the ones to look at.
        EXPECT_EQ(Seed(records[records.size() - 2])["DownloadByte"].asString(), "500");
        EXPECT_EQ(exchange->ReportedBytes(), row.baseAfter);
    }
    EXPECT_TRUE(log.Entries().empty());
}

// The service takes a text it has stored for a replay: reports of the same
// content (a pause told again, its transfer of no bytes) must never be sent
// as the same text, however quickly they follow one another.
TEST_F(SeedExchangeTest, ReportsOfTheSameContentAllArrive) {
    auto exchange = Exchange(kEveryProgress);
    exchange->ReportStatus(Make(Started, 0));
    constexpr int kPauses = 40;
    for (int pause = 0; pause < kPauses; ++pause) {
        exchange->ReportStatus(Make(Paused, 600, 1000, 0));
    }
    EXPECT_EQ(service->Rejected(), 0);
    EXPECT_EQ(service->Records().size(), 1u + 2u * kPauses);
}

TEST_F(SeedExchangeTest, OtherKindsSendNothing) {
    auto exchange = Exchange(kEveryProgress);
    exchange->ReportStatus(Make(Started, 0));
    // A valid key is held and progress is always due, so these kinds stay silent because of the
    // kind itself. 99 matches no enumerator and stands for an unknown value.
    for (StatusKind kind : std::vector<StatusKind>{None, ExtractStarted, ExtractProgress,
                                                   ExtractStopped, ExtractDone, StatusKind(99)}) {
        exchange->ReportStatus(Make(kind, 10));
    }
    EXPECT_EQ(Endpoints(), (std::vector<std::string>{"poststart"}));
    EXPECT_EQ(service->IssuedKeys().size(), 1u);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(SeedExchangeTest, ClearedKeySkipsReports) {
    auto exchange = Exchange(kEveryProgress);
    exchange->ReportStatus(Make(Started, 0));
    // Without a key a due progress status logs one error and sends no request; it doesn't fetch a
    // new key.
    exchange->ClearStatusKey();
    exchange->ReportStatus(Make(Progress, 10));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"[E] Insufficient key"}));
    EXPECT_EQ(Endpoints(), (std::vector<std::string>{"poststart"}));
}

TEST_F(SeedExchangeTest, MissingSeedsAreLoggedAndSendNothing) {
    // Without getseedkey the start logs three lines and each later status one more. Without
    // poststart the key is still fetched and progress goes out. Without postseed or postend an
    // ending sends neither of its two reports.
    const struct {
        std::vector<std::string> types;
        std::vector<StatusKind> kinds;
        std::vector<std::string> lines;
        size_t keys;
        std::vector<std::string> sent;
    } rows[] = {
        {{"poststart", "postseed", "postend"},
         {Started, Progress, FileDone},
         {"[W] Fail to find url for get seed key", "[E] Can't request download status key",
          "[E] Insufficient key", "[E] Insufficient key", "[E] Insufficient key"},
         0,
         {}},
        {{"getseedkey", "postseed", "postend"},
         {Started, Progress},
         {"[E] Fail to find seed url for poststart"},
         1,
         {"postseed"}},
        {{"getseedkey", "poststart", "postend"},
         {Started, Progress, Paused},
         {"[E] Fail to find seed url for postseed",
          "[E] Fail to find seed url for postseed on ending"},
         1,
         {"poststart"}},
        {{"getseedkey", "poststart", "postseed"},
         {Started, Ended},
         {"[E] Fail to find seed url for postend"},
         1,
         {"poststart"}},
    };
    for (const auto& row : rows) {
        SetUp();  // a fresh service for each row
        // Drops the lines logged by the row before, so the comparison covers this row alone.
        log.Clear();
        auto exchange = Exchange(
            kEveryProgress,
            SeedsFor([this](const std::string& type) { return service->Url(type); }, row.types));
        for (StatusKind kind : row.kinds) {
            exchange->ReportStatus(Make(kind, 100));
        }
        EXPECT_EQ(log.Entries(), row.lines) << row.types[0];
        EXPECT_EQ(service->IssuedKeys().size(), row.keys);
        EXPECT_EQ(Endpoints(), row.sent);
    }
}

TEST_F(SeedExchangeTest, SeedLookUpIgnoresCaseAndTakesTheFirst) {
    // The first two names differ just in case, so the first entry must win. The last has an empty
    // name, and a search for an empty name must still fail.
    SeedExchange exchange({{"PostStart", "first"}, {"poststart", "second"}, {"", "empty"}},
                          TestClient(), 0, TestKeys());
    wxString url;
    EXPECT_TRUE(exchange.FindSeedUrl("POSTSTART", url));
    EXPECT_EQ(url, "first");
    EXPECT_FALSE(exchange.FindSeedUrl("", url));
    EXPECT_FALSE(exchange.FindSeedUrl("postend", url));
}

TEST_F(SeedExchangeTest, WithoutThePublicKeyEveryReportFailsToEncrypt) {
    ReportKeys keys = TestKeys();
    // This text isn't a usable public key, so the import returns 0. The key request needs no
    // encryption and still succeeds; the start report then fails before anything is posted.
    keys.publicKey = "AAAA";
    SeedExchange exchange(SeedsFor([this](const std::string& type) { return service->Url(type); }),
                          TestClient(), kEveryProgress, keys);
    EXPECT_EQ(exchange.ImportReportKey(), 0u);
    exchange.ReportStatus(Make(Started, 0));
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"[E] Fail to import public key", "[W] Fail to crypt key",
                                        "[E] Fail to crypt seed data"}));
    EXPECT_TRUE(service->Records().empty());
}

TEST_F(SeedExchangeTest, ServiceRefusesAWrongNonce) {
    ReportKeys keys = TestKeys();
    keys.nonceModulus = 7;  // not what the service was given
    SeedExchange exchange(SeedsFor([this](const std::string& type) { return service->Url(type); }),
                          TestClient(), kEveryProgress, keys);
    exchange.ImportReportKey();
    exchange.ReportStatus(Make(Started, 0));
    // The report is encrypted correctly and arrives, but the nonce made with the other modulus
    // doesn't match. The service answers with Result false, which the exchange logs as an invalid
    // result.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"[E] Invalid seed result"}));
    EXPECT_EQ(service->Rejected(), 1);
}

// A scripted service for replies the real one never gives.
class ScriptedService {
  public:
    // Sets a successful reply for each endpoint before the server starts, so a test changes just
    // the one it is about. The handler captures endpoint by value because the loop variable is
    // gone by the time a request comes.
    ScriptedService() {
        for (const char* name : {"getseedkey", "poststart", "postseed", "postend"}) {
            const std::string endpoint = name;
            server.Http().Post("/" + endpoint,
                               [this, endpoint](const httplib::Request&, httplib::Response& reply) {
                                   // Handlers run on the server's threads while the test changes
                                   // replies and reads calls, so the lock covers both maps until
                                   // the body is copied into the reply.
                                   std::lock_guard<std::mutex> lock(mutex);
                                   const auto& [status, body] = replies[endpoint];
                                   ++calls[endpoint];
                                   reply.status = status;
                                   reply.set_content(body, "application/json");
                               });
            replies[endpoint] = {200, endpoint == "getseedkey" ? R"({"Result":true,"Key":"K7"})"
                                                               : R"({"Result":true})"};
        }
        server.Start();
    }
    // Takes effect from the next request to this endpoint and stays until replaced.
    void Reply(const std::string& endpoint, int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        replies[endpoint] = {status, body};
    }
    int Calls(const std::string& endpoint) {
        std::lock_guard<std::mutex> lock(mutex);
        // An endpoint that was never called gets an entry of 0 here, so the lookup changes the map
        // and needs the lock too.
        return calls[endpoint];
    }
    std::string Url(const std::string& endpoint) const { return server.Url("/" + endpoint); }

  private:
    test::TestServer server;
    std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> replies;
    std::map<std::string, int> calls;
};

TEST_F(SeedExchangeTest, KeyReplyFailures) {
    // The first row has a valid body with status 500, so the HTTP status decides before the body
    // is read. Likewise a Result of false outweighs the key sent with it.
    const struct {
        int status;
        const char* body;
        const char* line;
    } rows[] = {
        {500, R"({"Result":true,"Key":"K"})", "[E] Fail to request download status key"},
        {200, "{}", "[E] Fail to get download status key(Invalid response)"},
        {200, "[]", "[E] Fail to get download status key(Invalid response)"},
        {200, R"({"Result":false,"Key":"K"})",
         "[E] Fail to get download status key(Invalid result)"},
    };
    for (const auto& row : rows) {
        ScriptedService scripted;
        scripted.Reply("getseedkey", row.status, row.body);
        log.Clear();
        SeedExchange exchange(
            SeedsFor([&scripted](const std::string& type) { return scripted.Url(type); }),
            TestClient(), kEveryProgress, TestKeys());
        exchange.ImportReportKey();
        exchange.ReportStatus(Make(Started, 0));
        // Each failure logs two lines: the reason from the key request, then the start report that
        // can't go out without a key.
        EXPECT_EQ(log.Entries(), (std::vector<std::string>{row.line, "[E] Insufficient key"}))
            << row.body;
        EXPECT_EQ(exchange.StatusKey(), "");
        EXPECT_EQ(scripted.Calls("poststart"), 0);
    }
}

// A successful reply without a Key member isn't an error: the key becomes the text "0", which
// isn't empty, so the start report is still posted.
TEST_F(SeedExchangeTest, KeyReplyWithoutKeyGivesTheTextZero) {
    ScriptedService scripted;
    scripted.Reply("getseedkey", 200, R"({"Result":true})");
    SeedExchange exchange(
        SeedsFor([&scripted](const std::string& type) { return scripted.Url(type); }), TestClient(),
        kEveryProgress, TestKeys());
    exchange.ImportReportKey();
    exchange.ReportStatus(Make(Started, 0));
    EXPECT_EQ(exchange.StatusKey(), "0");
    EXPECT_EQ(scripted.Calls("poststart"), 1);
}

TEST_F(SeedExchangeTest, ReportReplyFailuresAreLoggedAndTheNextReportGoesOut) {
    const struct {
        int status;
        const char* body;
        const char* line;
    } rows[] = {
        {200, R"({"Result":false})", "[E] Invalid seed result"},
        {200, "<html>busy</html>", "[E] Invalid seed response : <html>busy</html>"},
        {200, "", "[E] Invalid seed response : "},
        // Escaped: the reply cannot forge a line of its own.
        {200, "ok\n261220 12:00:00 [W] forged",
         "[E] Invalid seed response : ok\\n261220 12:00:00 [W] forged"},
        {503, R"({"Result":true})", "[E] Fail to report download status. canConnectAvailable"},
    };
    for (const auto& row : rows) {
        ScriptedService scripted;
        SeedExchange exchange(
            SeedsFor([&scripted](const std::string& type) { return scripted.Url(type); }),
            TestClient(), kEveryProgress, TestKeys());
        exchange.ImportReportKey();
        exchange.ReportStatus(Make(Started, 0));
        // Changed after the start has been accepted, so just the progress report meets the
        // failure.
        scripted.Reply("postseed", row.status, row.body);
        log.Clear();
        exchange.ReportStatus(Make(Progress, 100));
        EXPECT_EQ(log.Entries(), (std::vector<std::string>{row.line})) << row.body;
        scripted.Reply("postseed", 200, R"({"Result":true})");
        log.Clear();
        exchange.ReportStatus(Make(Progress, 300));
        EXPECT_TRUE(log.Entries().empty()) << row.body;
        // One call failed and one succeeded, so the failed report wasn't sent again.
        EXPECT_EQ(scripted.Calls("postseed"), 2);
        // The bytes of the failed report are not carried into the next one.
        EXPECT_EQ(exchange.ReportedBytes(), 300);
    }
}

}  // namespace
