// What the service stores and answers when its storage fails or it is
// stopped: a refused report can be sent again, the log never keeps a torn
// line, and every report stored before a stop is answered.
#include <sys/mount.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>
#include <libpq-fe.h>

#include "postgres_server.h"
#include "service_client.h"
#include "service_process.h"
#include "support/sandbox.h"
#include "test_keys.h"

namespace {

using Reply = test::ServiceClient::Reply;
using test::Load;

class StorageTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("no_proxy", "127.0.0.1,localhost", 1); }
    int Start(std::vector<std::string> extra) {
        service =
            std::make_unique<test::ServiceProcess>(test::TestServiceArguments(extra), errorPath);
        return std::atoi(service->ReadLine().c_str());
    }
    std::string Errors() const { return test::Sandbox::ReadFile(errorPath); }

    test::Sandbox box;
    const std::string errorPath = box.Join("service.err");
    std::unique_ptr<test::ServiceProcess> service;
};

long long RowCount(const std::string& url) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(url.c_str()), PQfinish);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(connection.get(), "SELECT count(*) FROM tidewell_reports"), PQclear);
    return PQresultStatus(result.get()) == PGRES_TUPLES_OK
               ? std::atoll(PQgetvalue(result.get(), 0, 0))
               : -1;
}

// Every line of the log, each of which must be a whole JSON object.
std::vector<Json::Value> LogLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<Json::Value> lines;
    std::string line;
    Json::CharReaderBuilder builder;
    while (std::getline(in, line)) {
        Json::Value value;
        std::string errors;
        std::istringstream text(line);
        EXPECT_TRUE(Json::parseFromStream(builder, text, &value, &errors) && value.isObject())
            << "a torn line: " << line.substr(0, 120);
        lines.push_back(value);
    }
    return lines;
}

void ResendAll(int port, const std::vector<std::string>& envelopes) {
    test::ServiceClient client(port);
    for (const std::string& envelope : envelopes) {
        EXPECT_EQ(client.Post("postseed", envelope), Reply::Accepted);
    }
}

TEST_F(StorageTest, ReportsRefusedWhileTheDatabaseIsDownAreAcceptedWhenSentAgain) {
    test::PostgresServer postgres;
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    const int port = Start({"--database", postgres.Url()});
    ASSERT_GT(port, 0) << Errors();

    // About 800 reports a second, through the outage and after it.
    Load load(port, 8, 1000, std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    postgres.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_TRUE(postgres.Start()) << postgres.Problem();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    load.Stop();

    EXPECT_GT(load.accepted.size(), 0u);
    ASSERT_GT(load.refused.size(), 0u) << "the database was never missed";
    EXPECT_EQ(load.unanswered.size(), 0u);
    EXPECT_NE(Errors().find("the database did not store it"), std::string::npos);
    ResendAll(port, load.refused);
    EXPECT_EQ(RowCount(postgres.Url()),
              static_cast<long long>(load.accepted.size() + load.refused.size()));
    // A stored one is still a replay.
    test::ServiceClient client(port);
    EXPECT_EQ(client.Post("postseed", load.accepted.front()), Reply::Refused);
}

TEST_F(StorageTest, AFullDiskLeavesOnlyWholeLinesAndTheRefusedReportsAreAcceptedLater) {
    const std::string folder = box.Join("disk");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    if (::geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=128k") != 0) {
        GTEST_SKIP() << "needs root to mount a small file system";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder};
    // Room that comes back later.
    const std::string filler = folder + "/filler";
    std::ofstream(filler) << std::string(64 << 10, 'x');
    const std::string log = folder + "/reports.jsonl";
    const int port = Start({"--log", log});
    ASSERT_GT(port, 0) << Errors();

    std::vector<std::string> accepted, refused;
    test::ServiceClient client(port);
    const std::string key = client.Key();
    ASSERT_FALSE(key.empty());
    // Lines of about 400 bytes into 64 KiB: the disk fills part way through one.
    for (int n = 0; n < 400 && refused.size() < 20; ++n) {
        const std::string envelope = test::FreshEnvelope(key, n);
        (client.Post("postseed", envelope) == Reply::Accepted ? accepted : refused)
            .push_back(envelope);
    }
    ASSERT_GT(accepted.size(), 0u);
    ASSERT_EQ(refused.size(), 20u) << "the disk never filled";
    EXPECT_NE(Errors().find("cannot append to"), std::string::npos);
    EXPECT_EQ(LogLines(log).size(), accepted.size());

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ResendAll(port, refused);
    EXPECT_EQ(LogLines(log).size(), accepted.size() + refused.size());
}

TEST_F(StorageTest, ALineTornBeforeAStartIsCutBackAtOpen) {
    const std::string log = box.WriteFile("reports.jsonl", "{\"endpoint\":\"postseed\"}\n{\"endp");
    const int port = Start({"--log", log});
    ASSERT_GT(port, 0) << Errors();
    test::ServiceClient client(port);
    ASSERT_EQ(client.Post("postseed", test::FreshEnvelope(client.Key(), 1)), Reply::Accepted);
    EXPECT_EQ(LogLines(log).size(), 2u);
}

// The service's backends, as the server lists them.
std::vector<pid_t> ServiceBackends(const std::string& url) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(url.c_str()), PQfinish);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(connection.get(),
               "SELECT pid FROM pg_stat_activity WHERE backend_type = 'client "
               "backend' AND pid <> pg_backend_pid() ORDER BY pid"),
        PQclear);
    std::vector<pid_t> pids;
    for (int row = 0;
         PQresultStatus(result.get()) == PGRES_TUPLES_OK && row < PQntuples(result.get()); ++row) {
        pids.push_back(static_cast<pid_t>(std::atoi(PQgetvalue(result.get(), row, 0))));
    }
    return pids;
}

// Connections that stall (a backend waiting on a lock or the disk) hold up
// the reports on them, not the ones that come after while others are free.
TEST_F(StorageTest, StalledConnectionsHoldUpOnlyTheReportsOnThem) {
    test::PostgresServer postgres;
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    const int port = Start({"--database", postgres.Url()});
    ASSERT_GT(port, 0) << Errors();
    const std::vector<pid_t> backends = ServiceBackends(postgres.Url());
    ASSERT_GE(backends.size(), 8u);

    // Fewer stalled than clients: some clients always find a free connection.
    Load load(port, 12, 100000);
    struct Stalled {
        std::vector<pid_t> pids;
        ~Stalled() {
            for (const pid_t pid : pids) {
                kill(pid, SIGCONT);
            }
        }
    } stalled;
    for (size_t i = 0; i < backends.size(); i += 4) {
        ASSERT_EQ(kill(backends[i], SIGSTOP), 0);
        stalled.pids.push_back(backends[i]);
    }
    const size_t before = load.AcceptedCount();
    for (int wait = 0; wait < 200 && load.AcceptedCount() < before + 300; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(load.AcceptedCount(), before + 300) << "the reports waited for stalled connections";
    for (const pid_t pid : stalled.pids) {
        kill(pid, SIGCONT);
    }
    stalled.pids.clear();
    load.Stop();
    EXPECT_EQ(load.refused.size(), 0u);
    EXPECT_EQ(load.unanswered.size(), 0u);
    EXPECT_EQ(RowCount(postgres.Url()), static_cast<long long>(load.accepted.size()));
}

// SIGTERM while clients send: every report written to the log was answered
// as accepted, and every one answered as accepted is in the log.
TEST_F(StorageTest, AStopUnderLoadAnswersEveryStoredReport) {
    const std::string log = box.Join("reports.jsonl");
    const int port = Start({"--log", log});
    ASSERT_GT(port, 0) << Errors();
    Load load(port, 16, 100000);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_EQ(kill(service->Pid(), SIGTERM), 0);
    EXPECT_EQ(service->Wait(), 0) << Errors().substr(0, 6000);
    load.Stop();

    ASSERT_GT(load.accepted.size(), 0u);
    EXPECT_EQ(load.refused.size(), 0u);
    EXPECT_EQ(LogLines(log).size(), load.accepted.size());
}

}  // namespace
