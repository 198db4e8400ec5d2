// The report web service: answers the five endpoints, decrypts every report
// and records it as one JSON line.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <json/value.h>

#include "tools/report_service/report_decryptor.h"

struct ReportServiceOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    std::string privateKeyPath;
    std::string logPath;  // empty: reports are kept in memory only
    int milisecond = 20;  // "Milisecond" of the interval reply (seconds)
    long nonceMultiplier = 0;
    long nonceModulus = 1;
    std::string iv;  // the report IV
};

// One decrypted report as the service recorded it.
struct ReportRecord {
    std::string endpoint;  // "poststart", "postseed" or "postend"
    std::string key;       // ActionInfo "Key"
    Json::Value report;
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

    std::vector<ReportRecord> Records() const;
    std::vector<std::string> IssuedKeys() const;
    // Envelopes refused ({"Result":false}).
    int Rejected() const;

  private:
    void Route();
    void HandleReport(const std::string& endpoint, const httplib::Request& request,
                      httplib::Response& response);
    void Record(const ReportRecord& record);

    ReportServiceOptions options;
    ReportDecryptor decryptor;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex guard;
    std::vector<ReportRecord> records;
    std::vector<std::string> keys;
    int rejected = 0;
};
