// Accepted reports in PostgreSQL: one row per report, the schema brought up to
// date when the service starts.
#pragma once

#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "tools/report_service/dashboard_rollup.h"
#include "tools/report_service/report_fields.h"

struct StoredReport {
    std::string endpoint;
    std::string key;
    std::time_t received = 0;
    std::string mac;  // 20 bytes: a second row with it is a replay
    std::string reportJson;
    ReportFields fields;
};

// Every operation may be called from any thread: each borrows whichever of a
// few connections is free for the length of its statement.
class ReportDatabase {
  public:
    enum class Outcome { Stored, Replay, Failed };

    ReportDatabase() = default;
    ReportDatabase(const ReportDatabase&) = delete;
    ReportDatabase& operator=(const ReportDatabase&) = delete;

    // Opens count connections to url (postgresql://...) and migrates the schema.
    // False with error set (without the password) on failure.
    bool Open(const std::string& url, size_t count, std::string& error);
    // Stores one report; Replay when a row with its MAC exists. error set on Failed.
    Outcome Insert(const StoredReport& report, std::string& error);
    // Removes the row with this MAC (a report that could not be kept elsewhere).
    bool Remove(const std::string& mac, std::string& error);
    // The id of the first report received since then (one past the last
    // when there is none).
    bool FirstIdSince(std::time_t since, long long& id, std::string& error);
    // Feeds the rows of "SELECT ... FROM tidewell_reports WHERE where" ($1...
    // are values) with their ids, as the dashboard counts them.
    bool ReadRows(const std::string& where, const std::vector<std::string>& values,
                  const std::function<void(long long, const DashboardRow&)>& feed,
                  std::string& error);

  private:
    struct ConnectionDeleter {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };
    // A connection lent to one statement, given back when it ends.
    class Lease {
      public:
        explicit Lease(ReportDatabase& database);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PGconn* get() const { return connection; }

      private:
        ReportDatabase& database;
        PGconn* connection;
    };
    bool Migrate(PGconn* connection, std::string& error);

    std::vector<std::unique_ptr<PGconn, ConnectionDeleter>> connections;
    std::mutex poolGuard;
    std::condition_variable returned;
    std::vector<PGconn*> idle;
};
