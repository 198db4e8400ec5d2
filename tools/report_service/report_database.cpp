/*
 * Keeps reports as rows of one PostgreSQL table and reads them back for the dashboard, over a
 * small pool of libpq connections. Open has to succeed before anything else is called: it fills
 * the pool and brings the schema up to date on the first connection. Insert, Remove, FirstIdSince
 * and ReadRows then each borrow a connection through a Lease, run one statement with its values
 * passed as parameters, and give the connection back on return. The list of idle connections is
 * the state the threads share, guarded by poolGuard; a thread that finds it empty waits for a
 * return.
 */
#include "tools/report_service/report_database.h"

#include <cstdlib>
#include <string>

namespace {

// Frees a result on every way out of a function, early returns for errors included.
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Each step takes the schema from the version before it to its own number.
const char* const kMigrations[] = {
    R"(CREATE TABLE tidewell_reports (
        id bigserial PRIMARY KEY,
        received timestamptz NOT NULL,
        endpoint text NOT NULL,
        status_key text NOT NULL,
        file_url text NOT NULL,
        group_code text NOT NULL,
        machine text,
        os_info text,
        language text,
        seed_status integer,
        result_code integer,
        result_message text,
        file_bytes bigint,
        download_bytes bigint,
        bps bigint,
        request_time text NOT NULL,
        mac bytea NOT NULL UNIQUE,
        report jsonb NOT NULL);
    CREATE INDEX tidewell_reports_received ON tidewell_reports (received);
    CREATE INDEX tidewell_reports_status_key ON tidewell_reports (status_key))",
};

// libpq ends its messages with a newline; it is cut so that the text fits into a longer one-line
// error.
std::string Message(PGconn* connection) {
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// For statements without parameters. PQexec accepts several statements separated by semicolons,
// which the migration steps rely on, and stops at the first that fails. PGRES_TUPLES_OK counts as
// success because taking the advisory lock is a SELECT and returns a row.
bool Run(PGconn* connection, const char* sql, std::string& error) {
    Result result(PQexec(connection, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error = Message(connection);
        return false;
    }
    return true;
}

}  // namespace

bool ReportDatabase::Open(const std::string& url, size_t count, std::string& error) {
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<PGconn, ConnectionDeleter> connection(PQconnectdb(url.c_str()));
        if (PQstatus(connection.get()) != CONNECTION_OK) {
            error = "cannot connect to the database: " + Message(connection.get());
            return false;
        }
        // Once is enough, as the connections all lead to the same database.
        if (i == 0 && !Migrate(connection.get(), error)) {
            error = "cannot migrate the database: " + error;
            return false;
        }
        // connections owns the connection, idle just points to it while it is free. The pointer is
        // taken first because the move below leaves connection empty.
        idle.push_back(connection.get());
        connections.push_back(std::move(connection));
    }
    // False for a count of 0: with an empty pool the first Lease would wait forever.
    return !connections.empty();
}

bool ReportDatabase::Migrate(PGconn* connection, std::string& error) {
    // One transaction under a lock, so that services starting together
    // migrate once and a failed step leaves the schema as it was.
    if (!Run(connection, "BEGIN", error)) {
        return false;
    }
    // The lock comes before the table is created or read, so a second service waits here and then
    // sees the version the first one committed. PostgreSQL releases it when the transaction ends,
    // by COMMIT or ROLLBACK.
    bool done = Run(connection, "SELECT pg_advisory_xact_lock(7164090101)", error) &&
                Run(connection,
                    "CREATE TABLE IF NOT EXISTS tidewell_schema (version integer NOT NULL)", error);
    int version = 0;
    if (done) {
        // max over an empty table is one row holding null, which leaves version at 0: a new
        // database.
        Result result(PQexec(connection, "SELECT max(version) FROM tidewell_schema"));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            error = Message(connection);
            done = false;
        } else if (!PQgetisnull(result.get(), 0, 0)) {
            version = std::atoi(PQgetvalue(result.get(), 0, 0));
        }
    }
    const int latest = static_cast<int>(std::size(kMigrations));
    // A schema from a later service may have changed in ways these statements do not know, so it
    // is refused and left alone.
    if (done && version > latest) {
        error = "the schema (version " + std::to_string(version) + ") is newer than this service";
        done = false;
    }
    // The version is the number of steps already applied, so new steps go at the end of
    // kMigrations and applied ones keep their place. With one step, a new database runs
    // kMigrations[0] and records 1; at the next start version and latest are both 1 and nothing
    // runs.
    for (int step = version; done && step < latest; ++step) {
        done =
            Run(connection, kMigrations[step], error) &&
            Run(connection,
                ("INSERT INTO tidewell_schema VALUES (" + std::to_string(step + 1) + ")").c_str(),
                error);
    }
    std::string ignored;
    // A rollback reports into ignored, so that error keeps the message of the step that failed.
    Run(connection, done ? "COMMIT" : "ROLLBACK", done ? error : ignored);
    return done;
}

// Any free connection: a statement never queues behind a slow one (a commit
// waiting for the disk, the dashboard's read of many rows) while another is free.
ReportDatabase::Lease::Lease(ReportDatabase& database) : database(database) {
    std::unique_lock<std::mutex> lock(database.poolGuard);
    database.returned.wait(lock, [&] { return !database.idle.empty(); });
    connection = database.idle.back();
    database.idle.pop_back();
    // Unlocked before the check below, because PQreset blocks while it reconnects and would hold
    // up threads that borrow or return other connections.
    lock.unlock();
    // The server may have restarted since the connection's last statement.
    if (PQstatus(connection) != CONNECTION_OK) {
        PQreset(connection);
    }
}

ReportDatabase::Lease::~Lease() {
    {
        std::lock_guard<std::mutex> lock(database.poolGuard);
        database.idle.push_back(connection);
    }
    database.returned.notify_one();
}

ReportDatabase::Outcome ReportDatabase::Insert(const StoredReport& report, std::string& error) {
    const ReportFields& f = report.fields;
    const std::string received = std::to_string(static_cast<long long>(report.received));
    const bool isStart = report.endpoint == "poststart";
    const bool isEnd = report.endpoint == "postend";
    const bool isTransfer = report.endpoint == "postseed";
    // An outcome carries the machine's figures as a start does, and a result as an end.
    const bool isOutcome = report.endpoint == "postoutcome";
    // These flags pick the columns an endpoint fills: a poststart row has machine figures and null
    // result columns, a postend row the reverse, and a postoutcome row has both.
    const bool machineFields = isStart || isOutcome;
    const bool resultFields = isEnd || isOutcome;
    const std::string values[] = {received,
                                  report.endpoint,
                                  report.key,
                                  f.fileUrl,
                                  f.group,
                                  f.machine,
                                  f.os,
                                  f.language,
                                  std::to_string(f.seedStatus),
                                  std::to_string(f.resultCode),
                                  f.resultMessage,
                                  std::to_string(f.fileBytes),
                                  std::to_string(f.downloadBytes),
                                  std::to_string(f.bps),
                                  f.requestTime,
                                  report.mac,
                                  report.reportJson};
    // Members a kind of report does not carry are stored as null.
    const bool present[] = {true,          true,          true,          true,        true,
                            machineFields, machineFields, machineFields, !isTransfer, resultFields,
                            resultFields,  machineFields, isTransfer,    isTransfer,  true,
                            true,          true};
    constexpr int kCount = static_cast<int>(std::size(values));
    const char* pointers[kCount];
    int lengths[kCount];
    int formats[kCount];
    for (int i = 0; i < kCount; ++i) {
        pointers[i] = present[i] ? values[i].c_str() : nullptr;
        // libpq ignores the length of text and null parameters. It matters for the MAC, $16 at
        // index 15, whose bytes may include zeros.
        lengths[i] = static_cast<int>(values[i].size());
        formats[i] = i == 15 ? 1 : 0;  // the MAC goes as bytes
    }
    const Lease lease(*this);
    PGconn* connection = lease.get();
    Result result(PQexecParams(
        connection,
        "INSERT INTO tidewell_reports (received, endpoint, status_key, file_url, group_code, "
        "machine, os_info, language, seed_status, result_code, result_message, file_bytes, "
        "download_bytes, bps, request_time, mac, report) VALUES (to_timestamp($1), $2, $3, $4, "
        "$5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17) "
        "ON CONFLICT (mac) DO NOTHING",
        kCount, nullptr, pointers, lengths, formats, 0));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        error = Message(connection);
        return Outcome::Failed;
    }
    // ON CONFLICT DO NOTHING makes a known MAC a successful statement that inserts 0 rows, so the
    // row count tells a replay from a stored report.
    return std::atoi(PQcmdTuples(result.get())) == 1 ? Outcome::Stored : Outcome::Replay;
}

// True also when no row has this MAC, since a DELETE that matches nothing still succeeds.
bool ReportDatabase::Remove(const std::string& mac, std::string& error) {
    const char* values[] = {mac.data()};
    const int lengths[] = {static_cast<int>(mac.size())};
    const int formats[] = {1};
    const Lease lease(*this);
    Result result(PQexecParams(lease.get(), "DELETE FROM tidewell_reports WHERE mac = $1", 1,
                               nullptr, values, lengths, formats, 0));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        error = Message(lease.get());
        return false;
    }
    return true;
}

// Falls back in two steps: with ids up to 40 that are all older than since the answer is 41, and
// for an empty table, where max(id) + 1 is null, it is 1.
bool ReportDatabase::FirstIdSince(std::time_t since, long long& id, std::string& error) {
    const std::string text = std::to_string(static_cast<long long>(since));
    const char* values[] = {text.c_str()};
    const Lease lease(*this);
    Result result(PQexecParams(lease.get(),
                               "SELECT coalesce((SELECT min(id) FROM tidewell_reports WHERE "
                               "received >= to_timestamp($1)), (SELECT max(id) + 1 FROM "
                               "tidewell_reports), 1)",
                               1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        error = Message(lease.get());
        return false;
    }
    id = std::atoll(PQgetvalue(result.get(), 0, 0));
    return true;
}

bool ReportDatabase::ReadRows(const std::string& where, const std::vector<std::string>& values,
                              const std::function<void(long long, const DashboardRow&)>& feed,
                              std::string& error) {
    // Texts are cut here: a report may carry a 300 KB text that the dashboard
    // would cut anyway.
    const std::string sql =
        "SELECT id, endpoint, status_key, extract(epoch FROM received)::bigint, "
        "left(group_code, 256), left(coalesce(machine, ''), 256), left(coalesce(os_info, ''), "
        "256), left(coalesce(language, ''), 256), coalesce(seed_status, -1), "
        "left(coalesce(result_message, ''), 256), coalesce(bps, -1), CASE WHEN endpoint = "
        "'postoutcome' THEN left(coalesce(report->'Seed'->>'Version', ''), 256) ELSE '' END "
        "FROM tidewell_reports WHERE " +
        where;
    std::vector<const char*> pointers;
    for (const std::string& value : values) {
        pointers.push_back(value.c_str());
    }
    const Lease lease(*this);
    PGconn* connection = lease.get();
    // The complete result is held in memory before the first row is fed, so where should bound the
    // number of rows.
    Result result(PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        error = Message(connection);
        return false;
    }
    // The column numbers follow the order of the SELECT list above, so the two change together.
    // The connection stays borrowed while feed runs: a feed that calls the database needs a second
    // one.
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const auto text = [&](int column) { return PQgetvalue(result.get(), row, column); };
        DashboardRow line;
        line.endpoint = text(1);
        line.key = text(2);
        line.received = static_cast<std::time_t>(std::atoll(text(3)));
        line.fields.group = text(4);
        line.fields.machine = text(5);
        line.fields.os = text(6);
        line.fields.language = text(7);
        line.fields.seedStatus = std::atoi(text(8));
        line.fields.resultMessage = text(9);
        line.fields.bps = std::atoll(text(10));
        line.fields.version = text(11);
        feed(std::atoll(text(0)), line);
    }
    return true;
}
