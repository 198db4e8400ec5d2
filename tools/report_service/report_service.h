// The report web service: answers the five endpoints, decrypts every report
// and records it as one JSON line.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "tools/report_service/dashboard_access.h"
#include "tools/report_service/dashboard_feed.h"
#include "tools/report_service/dashboard_rollup.h"
#include "tools/report_service/limited_server.h"
#include "tools/report_service/replay_window.h"
#include "tools/report_service/report_database.h"
#include "tools/report_service/report_decryptor.h"
#include "tools/report_service/report_log.h"
#include "tools/report_service/service_limits.h"
#include "tools/report_service/status_keys.h"

struct ReportServiceOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    std::string privateKeyPath;
    // With neither a log nor a database, reports (and issued keys) are kept
    // in memory only, for tests; otherwise nothing per report stays in memory
    // once it is written.
    std::string logPath;
    std::string databaseUrl;  // postgresql://...
    // The dashboard's token file (made with a fresh token when missing);
    // without one the dashboard is off.
    std::string dashboardTokenFile;
    std::string dashboardTitle = "Tidewell installs";
    int dashboardHours = 48;  // the dashboard shows the reports of this many hours
    int milisecond = 20;      // "Milisecond" of the interval reply (seconds)
    long nonceMultiplier = 0;
    long nonceModulus = 1;
    std::string iv;  // the report IV
    ServiceLimits limits;
};

// One decrypted report as the service recorded it.
struct ReportRecord {
    std::string endpoint;  // "poststart", "postseed", "postend" or "postoutcome"
    std::string key;       // ActionInfo "Key"
    Json::Value report;
    std::chrono::system_clock::time_point received;
};

// Start serves on a thread of its own; the record accessors may be called
// from any thread meanwhile.
class ReportService {
  public:
    explicit ReportService(ReportServiceOptions options);
    ~ReportService();
    ReportService(const ReportService&) = delete;
    ReportService& operator=(const ReportService&) = delete;

    // Loads the key, binds and starts serving. False with error set on failure.
    bool Start(std::string& error);
    // Blocks serving on the calling thread after a successful Bind.
    bool Bind(std::string& error);
    void Serve();
    void Stop();
    int Port() const { return port; }
    // "http://host:port/" + endpoint.
    std::string Url(const std::string& endpoint) const;

    // Only in memory mode (no log): the accepted reports and issued keys.
    std::vector<ReportRecord> Records() const;
    std::vector<std::string> IssuedKeys() const;
    // Envelopes refused ({"Result":false}).
    int Rejected() const;

  private:
    void Route();
    void HandleReport(const std::string& endpoint, const httplib::Request& request,
                      httplib::Response& response);
    // Empty when the envelope is accepted, else why it is refused.
    std::string Verify(const std::string& body, Json::Value& report, std::string& mac);
    // Empty when the report is stored, else why not.
    std::string Record(ReportRecord record, const std::string& mac);
    enum class DashboardForm { Page, Json, Csv };
    void Dashboard(const httplib::Request& request, httplib::Response& response,
                   DashboardForm form);
    // False, with the refusal as the reply, when the request may not read the dashboard.
    bool DashboardAllowed(const httplib::Request& request, httplib::Response& response);
    void Note(const std::string& line);
    bool InMemory() const { return options.logPath.empty() && options.databaseUrl.empty(); }

    ReportServiceOptions options;
    ReportDecryptor decryptor;
    std::unique_ptr<StatusKeys> keys;
    ReplayWindow replays;
    DashboardAccess access;
    ReportLog log;
    ReportDatabase database;
    DashboardRollup rollup;
    DashboardFeed feed;  // after what it reads and fills: it ends first
    LimitedServer server;
    std::thread thread;
    int port = 0;
    std::atomic<int> rejected{0};
    std::counting_semaphore<> decryptions{
        static_cast<std::ptrdiff_t>(std::max(1u, std::thread::hardware_concurrency()))};
    mutable std::mutex guard;
    std::mutex noteGuard;
    std::vector<ReportRecord> records;
    std::vector<std::string> issuedKeys;
};
