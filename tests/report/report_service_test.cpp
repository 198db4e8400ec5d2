/*
 * Checks the report service both as a command-line program and as an object inside the test
 * process. The program is judged by its first output line, exit code and JSON log, the object by
 * its count of refusals and its stored records. Where requests are sent, the service must be
 * started first, since its address is known just after that. A real SeedExchange produces the
 * accepted reports, so client and service are tested against each other.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <json/json.h>

#include "report/post_http.h"
#include "report/report_messages.h"
#include "report/seed_crypto.h"
#include "report/seed_exchange.h"
#include "service_process.h"
#include "support/sandbox.h"
#include "test_keys.h"
#include "tools/report_service/report_service.h"

namespace {

// TIDEWELL_TEST_DATA must be a string literal, because it is joined to the path by literal
// concatenation.
const std::string kPrivateKey = TIDEWELL_TEST_DATA "/report/report-test-key.pem";

TEST(ReportServiceTool, RecordsTheReportsOfAnExchangeAsJsonLines) {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    test::Sandbox box;
    const std::string logPath = box.Join("reports.jsonl");
    // The IV and nonce numbers given here must agree with those in the keys of the exchange below,
    // or the service refuses its reports.
    test::ServiceProcess service({"--key", kPrivateKey, "--log", logPath, "--interval", "45",
                                  "--iv", test::kReportIv, "--nonce-multiplier",
                                  std::to_string(test::kNonceMultiplier), "--nonce-modulus",
                                  std::to_string(test::kNonceModulus)});
    const std::string portLine = service.ReadLine();
    const int port = std::atoi(portLine.c_str());
    ASSERT_GT(port, 0) << portLine;
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/api/";

    std::string reply;
    ASSERT_TRUE(PostHTTP().Post(base + "getthrowinterval", "{}", reply));
    ThrowSettings settings;
    ASSERT_TRUE(ParseIntervalReply(reply, settings));
    EXPECT_EQ(settings.Milisecond, 45);

    std::vector<SeedEntry> seeds;
    for (const char* type : {"getseedkey", "poststart", "postseed", "postend"}) {
        seeds.push_back({type, wxString::FromUTF8(base + type)});
    }
    SeedExchange exchange(seeds, ClientInfo{}, 0, test::TestReportKeys());
    // The public key must be imported before the first report, since reports are encrypted with
    // it.
    ASSERT_EQ(exchange.ImportReportKey(), 148u);
    Status status;
    status.url = "http://127.0.0.1/game.zip";
    status.group = "g";
    status.fileTotalBytes = 10;
    status.kind = StatusKind::Started;
    exchange.ReportStatus(status);
    // Two statuses make three records: Started sends poststart, and FileDone sends a last postseed
    // followed by postend.
    status.kind = StatusKind::FileDone;
    status.fileDoneBytes = 10;
    exchange.ReportStatus(status);

    // A refused envelope still gets a normal HTTP reply, with Result false. It must leave no line,
    // so the count below stays at three.
    ASSERT_TRUE(PostHTTP().Post(base + "postseed", R"({"seed":"172garbage"})", reply));
    EXPECT_EQ(reply, R"({"Result":false})");

    // The service is still running here, so each line has to reach the file by the time its
    // request is answered.
    std::ifstream in(logPath);
    std::vector<Json::Value> lines;
    std::string line;
    while (std::getline(in, line)) {
        Json::Value value;
        std::istringstream(line) >> value;
        lines.push_back(value);
    }
    ASSERT_EQ(lines.size(), 3u);
    const char* endpoints[] = {"poststart", "postseed", "postend"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["endpoint"].asString(), endpoints[i]);
        EXPECT_EQ(lines[i]["key"].asString(), exchange.StatusKey());
        EXPECT_EQ(lines[i]["report"]["ActionInfo"]["Key"].asString(), exchange.StatusKey());
    }
    EXPECT_EQ(lines[0]["report"]["Seed"]["CDNInfo"].asString(), "0 (-)");
    EXPECT_EQ(lines[1]["report"]["Seed"]["DownloadByte"].asString(), "10");
    EXPECT_EQ(lines[2]["report"]["Seed"]["SeedStatus"].asString(), "20");
}

TEST(ReportServiceTool, BadOptionsAndHelp) {
    // Exit code 2 stands for a wrong command line: no options, no --log, a port above 65535 or an
    // unknown option. The last row is well formed but names a key file that doesn't exist, which
    // gives 1.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } rows[] = {
        {{"--help"}, 0},
        {{}, 2},
        {{"--key", kPrivateKey}, 2},
        {{"--key", kPrivateKey, "--log", "/tmp/x", "--port", "99999"}, 2},
        {{"--key", kPrivateKey, "--log", "/tmp/x", "--bogus", "1"}, 2},
        {{"--key", "/nonexistent.pem", "--log", "/tmp/x"}, 1},
    };
    for (const auto& row : rows) {
        test::ServiceProcess service(row.arguments);
        const std::string first = service.ReadLine();
        EXPECT_EQ(service.Wait(), row.exitCode) << (row.arguments.empty() ? "" : row.arguments[0]);
        if (row.exitCode == 0) {
            EXPECT_NE(first.find("Usage"), std::string::npos);
        }
    }
}

TEST(ReportServiceLibrary, RefusesEnvelopesThatAreNotReports) {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    ReportServiceOptions options = test::TestServiceOptions();
    ReportService service(options);
    std::string error;
    ASSERT_TRUE(service.Start(error)) << error;

    CCryptoAPIHelper crypto;
    std::vector<unsigned char> blob;
    ASSERT_GT(ImportReportKey(crypto, blob, test::kReportPublicKey), 0u);
    // These two bodies are encrypted correctly, so they get past decryption and must be refused
    // for their content: one isn't JSON, the other has no time stamp.
    std::string notJson;
    ASSERT_TRUE(EncryptSeed(crypto, "not json", notJson, test::kReportKeyText, test::kReportIv));
    std::string noStamp;
    ASSERT_TRUE(EncryptSeed(crypto, R"({"ActionInfo":{"Description":"1"}})", noStamp,
                            test::kReportKeyText, test::kReportIv));
    // The first four bodies fail earlier: no seed, an array instead of an object, a seed that
    // isn't text, and a member name in the wrong case.
    for (const std::string& body :
         {std::string("{}"), std::string("[]"), std::string(R"({"seed":5})"),
          std::string(R"({"Seed":"x"})"), BuildSeedEnvelope(notJson), BuildSeedEnvelope(noStamp)}) {
        std::string reply;
        ASSERT_TRUE(PostHTTP().Post(service.Url("postend"), body, reply)) << body;
        EXPECT_EQ(reply, R"({"Result":false})") << body;
    }
    // Each of the six bodies counts as one refusal.
    EXPECT_EQ(service.Rejected(), 6);
    EXPECT_TRUE(service.Records().empty());
}

}  // namespace
