// Several service processes behind Debian's nginx, sharing one PostgreSQL:
// as a publisher runs them for a large launch.
#include <signal.h>

#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>
#include <libpq-fe.h>

#include "nginx_server.h"
#include "postgres_server.h"
#include "service_client.h"
#include "service_process.h"
#include "support/sandbox.h"
#include "test_keys.h"

namespace {

using Reply = test::ServiceClient::Reply;

// Every row's "DownloadByte".
std::multiset<long long> StoredBytes(const std::string& url) {
    // Declared before the result, so the result is cleared before its connection is finished.
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(url.c_str()), PQfinish);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(connection.get(), "SELECT download_bytes FROM tidewell_reports"), PQclear);
    // A multiset keeps equal values apart, so its size is the number of rows; the dashboard check
    // at the end relies on that. A failed query has no rows and gives an empty set.
    std::multiset<long long> bytes;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        bytes.insert(std::atoll(PQgetvalue(result.get(), row, 0)));
    }
    return bytes;
}

TEST(ServiceProcesses, ThreeProcessesBehindNginxActAsOneAndOneKilledLosesNothingItAnswered) {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    test::PostgresServer postgres;
    // A machine without PostgreSQL skips the test, but one that has it and can't start it fails.
    // nginx is handled the same way below.
    if (!postgres.Available()) {
        GTEST_SKIP() << postgres.Problem();
    }
    ASSERT_TRUE(postgres.Running()) << postgres.Problem();
    test::Sandbox box;
    const std::string token = "a-dashboard-token-0123456789";
    // The file ends in a newline, while the Authorization header further down carries the token
    // without one.
    const std::string tokenFile = box.WriteFile("token", token + "\n");
    std::vector<std::unique_ptr<test::ServiceProcess>> services;
    std::vector<int> ports;
    for (int i = 0; i < 3; ++i) {
        services.push_back(std::make_unique<test::ServiceProcess>(
            test::TestServiceArguments(
                {"--database", postgres.Url(), "--dashboard-token-file", tokenFile}),
            box.Join("service" + std::to_string(i) + ".err")));
        ports.push_back(std::atoi(services.back()->ReadLine().c_str()));
        ASSERT_GT(ports.back(), 0) << test::Sandbox::ReadFile(box.Join("service0.err"));
    }
    // nginx comes after the services because it is given the ports they printed.
    test::NginxServer nginx(ports);
    if (!nginx.Available()) {
        GTEST_SKIP() << nginx.Problem();
    }
    ASSERT_TRUE(nginx.Running()) << nginx.Problem();

    // A key from one is honoured by another; a report stored through one is
    // a replay at the third.
    test::ServiceClient first(ports[0]), second(ports[1]), third(ports[2]);
    const std::string envelope = test::FreshEnvelope(first.Key(), 7);
    EXPECT_EQ(second.Post("postseed", envelope), Reply::Accepted);
    EXPECT_EQ(third.Post("postseed", envelope), Reply::Refused);

    // Through nginx under load, the second process dies by SIGKILL.
    test::Load load(nginx.Port(), 12, 20000, std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // SIGKILL can't be caught, so the process has no chance to finish or store anything it still
    // holds.
    ASSERT_EQ(kill(services[1]->Pid(), SIGKILL), 0);
    services[1]->Wait();
    // Taken once the process is gone, so a higher total at the end shows that reports are still
    // being accepted without it.
    const size_t before = load.AcceptedCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The lists of the load are read only after this; while it runs, the test uses
    // AcceptedCount().
    load.Stop();
    EXPECT_GT(before, 0u);
    EXPECT_GT(load.accepted.size(), before) << "the others took no load after the kill";
    EXPECT_TRUE(load.refused.empty());
    const std::multiset<long long> stored = StoredBytes(postgres.Url());
    size_t lost = 0;
    // The check goes one way: each accepted value must have a row. A row without an accepted
    // answer is allowed, since the kill can fall between storing a report and answering it.
    for (const long long bytes : load.acceptedBytes) {
        lost += stored.count(bytes) == 0;
    }
    EXPECT_EQ(lost, 0u) << "of " << load.accepted.size() << " answered as stored";

    // Every live process shows the same figures of everyone's reports.
    const std::string query = "/dashboard.json?from=2020-01-01T00:00&to=2100-01-01T00:00";
    std::vector<std::string> views(2);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (size_t i = 0; i < views.size(); ++i) {
                // i * 2 picks ports 0 and 2, passing over the killed process at 1.
                httplib::Client client("127.0.0.1", ports[i * 2]);
                const auto reply =
                    client.Get(query.c_str(), {{"Authorization", "Bearer " + token}});
                views[i] = reply ? reply->body : "";
            }
            Json::Value json;
            std::istringstream(views[0]) >> json;
            // The stored rows include the report posted directly to the second process before the
            // load. WaitFor repeats the comparison for up to 30 s, so the figures may catch up
            // with the table.
            return views[0] == views[1] && json["reports"].asUInt64() == stored.size();
        },
        std::chrono::seconds(30)))
        << views[0] << "\n"
        << views[1] << "\nrows " << stored.size();
}

}  // namespace
