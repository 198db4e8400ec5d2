// A real download worker's notices, handed to the seed exchange, against the
// real report service.
#include <map>

#include <gtest/gtest.h>

#include "download/download_thread.h"
#include "download/worker_fixtures.h"
#include "report/seed_exchange.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "test_keys.h"
#include "tools/report_service/report_service.h"

namespace {

using namespace std::chrono_literals;

TEST(DownloadReports, EveryFileIsReportedFromStartToEnd) {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    ReportServiceOptions options = test::TestServiceOptions();
    ReportService service(options);
    std::string error;
    ASSERT_TRUE(service.Start(error)) << error;

    test::TestServer files;
    const std::string fresh = test::TestServer::PatternBytes(0, 700000);
    const std::string partial = test::TestServer::PatternBytes(0, 5000);
    files.ServeBytes("/fresh.bin", fresh);
    files.ServeBytes("/partial.bin", partial);
    files.Http().Get("/probe", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content("<game/>", "text/xml");
    });
    files.Start();

    test::Sandbox box;
    box.WriteFile("partial.bin", partial.substr(0, 1200));
    std::vector<std::shared_ptr<DownloadItem>> items{
        std::make_shared<DownloadItem>("g1", "1", box.Join("fresh.bin"), files.Url("/fresh.bin"),
                                       fresh.size(), 0),
        std::make_shared<DownloadItem>("g2", "2", box.Join("partial.bin"),
                                       files.Url("/partial.bin"), partial.size(), 1200)};
    test::EventSink sink;
    wxCriticalSection guard;
    DownloadThread* worker =
        new DownloadThread(&items, &sink, &worker, &guard, files.Url("/probe"));
    ASSERT_TRUE(Threader(&worker, &guard).Run());
    ASSERT_TRUE(test::WaitFor(
        [&] {
            wxCriticalSectionLocker lock(guard);
            return worker == nullptr;
        },
        60s));

    std::vector<SeedEntry> seeds;
    for (const char* type : {"getseedkey", "poststart", "postseed", "postend"}) {
        seeds.push_back({type, wxString::FromUTF8(service.Url(type))});
    }
    SeedExchange exchange(seeds, ClientInfo{}, 0, test::TestReportKeys());
    ASSERT_EQ(exchange.ImportReportKey(), 148u);
    for (const auto& notice : sink.Notices()) {
        EXPECT_NE(notice.status.kind, StatusKind::Error);
        exchange.ReportStatus(notice.status);
    }

    std::map<std::string, int64_t> downloaded;
    std::map<std::string, std::vector<std::string>> endpoints;
    std::map<std::string, std::string> keys;
    for (const ReportRecord& record : service.Records()) {
        const std::string url = record.report["ActionInfo"]["FileURL"].asString();
        endpoints[url].push_back(record.endpoint);
        if (keys.count(url) == 0) {
            keys[url] = record.key;
        }
        EXPECT_EQ(record.key, keys[url]);
        if (record.endpoint == "postseed") {
            downloaded[url] += std::stoll(record.report["Seed"]["DownloadByte"].asString());
        }
        if (record.endpoint == "poststart") {
            EXPECT_EQ(record.report["Seed"]["SeedStatus"].asString(),
                      url == files.Url("/fresh.bin") ? "1" : "2");
        }
    }
    EXPECT_EQ(service.Rejected(), 0);
    EXPECT_EQ(downloaded[files.Url("/fresh.bin")], 700000);
    EXPECT_EQ(downloaded[files.Url("/partial.bin")], 5000 - 1200);
    EXPECT_NE(keys[files.Url("/fresh.bin")], keys[files.Url("/partial.bin")]);
    for (const auto& [url, names] : endpoints) {
        ASSERT_GE(names.size(), 3u) << url;
        EXPECT_EQ(names.front(), "poststart") << url;
        EXPECT_EQ(names[names.size() - 2], "postseed") << url;
        EXPECT_EQ(names.back(), "postend") << url;
    }
}

}  // namespace
