/*
 * Serves the report endpoints and the dashboard over HTTP. A posted envelope goes through
 * HandleReport: Verify decrypts and checks it, then Record keeps it in memory, or in the database,
 * the log file or both. The replay window holds the MAC of an accepted report and gives it back
 * when storing fails. The dashboard reads only the rollup, which Record fills itself unless a
 * database is set; past reports, and those of a database, come in through the feed. Bind must
 * succeed before Serve, because it loads the private key, opens the stores and creates the key
 * checker that the handlers use.
 */
#include "tools/report_service/report_service.h"

#include <chrono>
#include <iostream>

#include <json/reader.h>

#include "tools/report_service/dashboard_page.h"
#include "tools/report_service/report_fields.h"

namespace {

const char* const kJson = "application/json";
const char kKeySecretLabel[] = "tidewell status keys";
// Each insert waits for its commit; over several connections the server
// commits many at once (4 gave 2,200 inserts/s on the development machine, 16
// gave 5,500).
constexpr size_t kDatabaseConnections = 16;

// A reader is built for each call, so handler threads share no parser state. The parser's own
// error text is dropped, as the callers answer with a message of their own.
bool ParseJson(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// Turns a MAC into the fixed-size entry of the replay window: a shorter one is padded with zero
// bytes, a longer one is cut. Admit and Forget must both be given this form, or Forget would miss
// the entry that Admit made.
ReplayWindow::Mac DigestOf(const std::string& mac) {
    ReplayWindow::Mac digest{};
    std::copy_n(mac.begin(), std::min(mac.size(), digest.size()), digest.begin());
    return digest;
}

std::string ResultReply(bool result) {
    return result ? R"({"Result":true})" : R"({"Result":false})";
}

// "2026-12-20T14:05:09Z"
std::string UtcStamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    // The _r form fills the caller's own struct. Plain gmtime shares one static buffer, which
    // handler threads would overwrite for each other.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// "2027-01-02T08:00" (UTC, as the page's form sends it; seconds and a "Z"
// may follow) or seconds since the epoch; -1 when it is neither.
std::time_t ParseQueryTime(const std::string& text) {
    // Zeroed because strptime sets only the fields its format names. "2027-01-02T08:00:30" stops
    // at the second colon and gives 08:00:00, as the seconds are not read.
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M", &parts);
    if (end != nullptr && (*end == '\0' || *end == ':' || *end == 'Z')) {
        // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
        return timegm(&parts);
    }
    char* after = nullptr;
    const long long seconds = std::strtoll(text.c_str(), &after, 10);
    // An empty text has to be tested on its own: strtoll returns 0 for it with after at the
    // terminator, so a missing parameter would pass as the epoch. "12x" stops at the x and "-5" is
    // below zero, so both give -1.
    return !text.empty() && *after == '\0' && seconds >= 0 ? static_cast<std::time_t>(seconds) : -1;
}

}  // namespace

// The initialisers read this->options, since the parameter of the same name has been moved from by
// then. Members are built in the order the class declares them, so options must stay declared
// first and rollup before feed. Nothing is opened here; that waits for Bind.
ReportService::ReportService(ReportServiceOptions options)
    : options(std::move(options)),
      decryptor(this->options.iv),
      replays(this->options.limits.replayWindow),
      rollup(this->options.dashboardHours),
      feed(rollup),
      server(this->options.limits, [this](const std::string& line) { Note(line); }) {}

// Destroying a std::thread that is still joinable ends the program, so the serving thread has to
// be joined before the members go.
ReportService::~ReportService() {
    Stop();
}

// Called from the handler threads and by the server. It has a mutex of its own, so a slow error
// stream does not hold up those who want the records.
void ReportService::Note(const std::string& line) {
    std::lock_guard<std::mutex> lock(noteGuard);
    std::cerr << line << std::endl;
}

void ReportService::Route() {
    const auto interval = [this](const httplib::Request&, httplib::Response& response) {
        Json::Value reply(Json::objectValue);
        reply["Result"] = true;
        reply["ResultCode"] = 1;
        reply["Description"] = "";
        reply["Milisecond"] = options.milisecond;
        response.set_content(OneLineJson(reply), kJson);
    };
    server.Get(R"(.*/getthrowinterval)", interval);
    server.Post(R"(.*/getthrowinterval)", interval);
    server.Post(R"(.*/getseedkey)", [this](const httplib::Request&, httplib::Response& response) {
        Json::Value reply(Json::objectValue);
        reply["Result"] = true;
        reply["Key"] = keys->Issue();
        // Keys are listed only in memory mode. Elsewhere the list would grow with each request,
        // and Check needs no such list.
        if (InMemory()) {
            std::lock_guard<std::mutex> lock(guard);
            issuedKeys.push_back(reply["Key"].asString());
        }
        response.set_content(OneLineJson(reply), kJson);
    });
    for (const auto& [path, form] : {std::pair{"/dashboard", DashboardForm::Page},
                                     std::pair{"/dashboard\\.json", DashboardForm::Json},
                                     std::pair{"/dashboard\\.csv", DashboardForm::Csv}}) {
        // "form = form" gives each handler its own copy, because the loop variable is gone by the
        // time a request arrives.
        server.Get(path, [this, form = form](const httplib::Request& request,
                                             httplib::Response& response) {
            Dashboard(request, response, form);
        });
    }
    server.Post("/dashboard/login",
                [this](const httplib::Request& request, httplib::Response& response) {
                    response.set_header("Cache-Control", "no-store");
                    if (access.LogIn(request, response)) {
                        // 303 makes the browser fetch the dashboard with GET, so reloading that
                        // page does not post the token again.
                        response.status = 303;
                        response.set_header("Location", "/dashboard");
                        return;
                    }
                    response.status = 401;
                    response.set_content(LoginPage("That is not the dashboard's token."),
                                         "text/html; charset=utf-8");
                    Note("refused 401: a wrong dashboard token, from " + request.remote_addr);
                });
    // The handler gets the bare endpoint name, not the request's path, so a report sent to
    // "/x/postend" is recorded under "postend".
    for (const char* endpoint : {"poststart", "postseed", "postend", "postoutcome"}) {
        const std::string name = endpoint;
        server.Post(".*/" + name,
                    [this, name](const httplib::Request& request, httplib::Response& response) {
                        HandleReport(name, request, response);
                    });
    }
}

// Each check relies on the ones before it, and the first failure ends the run with its reason. The
// replay window comes last, so a report refused for another cause leaves no entry behind. Report
// and mac are filled on the way and count only when the result is empty.
std::string ReportService::Verify(const std::string& body, Json::Value& report, std::string& mac) {
    Json::Value envelope;
    // The isObject test must come before the lookup, because JsonCpp does not allow a member
    // lookup by name on an array or a plain value.
    if (!ParseJson(body, envelope) || !envelope.isObject() || !envelope["seed"].isString()) {
        return "the body is not a \"seed\" envelope";
    }
    std::string error;
    std::string plaintext;
    if (!decryptor.Decrypt(envelope["seed"].asString(), plaintext, error, &mac)) {
        return error;
    }
    if (!ParseJson(plaintext, report) || !report.isObject()) {
        return "the report is not a JSON object";
    }
    if (!CheckReportNonce(report, options.nonceMultiplier, options.nonceModulus, error)) {
        return error;
    }
    switch (keys->Check(report["ActionInfo"]["Key"].asString())) {
        case StatusKeys::Verdict::Forged:
            return "the key was not issued by this service";
        case StatusKeys::Verdict::Expired:
            return "the key has expired";
        case StatusKeys::Verdict::Valid:
            break;
    }
    // The MAC covers the whole report text, time stamp and nonce included:
    // the same MAC is the same report sent again. Admitted here, so that two
    // copies arriving together are not both stored; forgotten again when the
    // report is not stored.
    if (!replays.Admit(DigestOf(mac))) {
        return "a replay of an accepted envelope";
    }
    return std::string();
}

// The error string carries the outcome from step to step: empty means accepted so far, and Record
// runs only then.
void ReportService::HandleReport(const std::string& endpoint, const httplib::Request& request,
                                 httplib::Response& response) {
    Json::Value report;
    std::string mac;
    std::string error;
    {
        // One RSA decryption per envelope: with a thread per connection,
        // hundreds would share the cores at once and each take that much
        // longer; a gate of one per core keeps every reply quick.
        decryptions.acquire();
        error = Verify(request.body, report, mac);
        decryptions.release();
    }
    if (error.empty()) {
        // Copied out first, because the next statement moves the report away.
        const std::string key = report["ActionInfo"]["Key"].asString();
        error = Record({endpoint, key, std::move(report), std::chrono::system_clock::now()}, mac);
        if (!error.empty()) {
            // Reached only when Verify admitted this very MAC. A report refused as a replay must
            // not come here, or it would wipe the entry of the stored original and let the next
            // copy through.
            replays.Forget(DigestOf(mac));
        }
    }
    // The client learns only true or false; the reason goes to the service's own notes. A refusal
    // is an ordinary reply with "Result" false, not an HTTP error.
    response.set_content(ResultReply(error.empty()), kJson);
    if (!error.empty()) {
        // Counts reports that could not be stored as well as those that Verify refused.
        ++rejected;
        Note(endpoint + ": refused: " + error);
    }
}

// The database is written before the log because its row can be removed again when the log fails.
// An early return with a reason makes HandleReport forget the MAC, so the sender may try again.
std::string ReportService::Record(ReportRecord record, const std::string& mac) {
    if (InMemory()) {
        // The rollup has to read the record before push_back moves it away. The lock below covers
        // only the two in-memory lists.
        rollup.Add({record.endpoint, record.key,
                    std::chrono::system_clock::to_time_t(record.received),
                    FieldsOf(record.report)});
        std::lock_guard<std::mutex> lock(guard);
        records.push_back(std::move(record));
        return std::string();
    }
    const std::time_t received = std::chrono::system_clock::to_time_t(record.received);
    if (!options.databaseUrl.empty()) {
        std::string error;
        // The table remembers every MAC: it refuses replays older than the window.
        switch (database.Insert({record.endpoint, record.key, received, mac,
                                 OneLineJson(record.report), FieldsOf(record.report)},
                                error)) {
            case ReportDatabase::Outcome::Stored:
                break;
            case ReportDatabase::Outcome::Replay:
                // HandleReport then drops the MAC from the window, but the table still knows it
                // and refuses the next copy too.
                return "a replay of an accepted envelope (in the database)";
            case ReportDatabase::Outcome::Failed:
                return "the database did not store it: " + error;
        }
    }
    if (!options.logPath.empty()) {
        Json::Value line(Json::objectValue);
        line["endpoint"] = record.endpoint;
        line["key"] = record.key;
        line["received"] = UtcStamp(record.received);
        // Moved, not copied, so from here on the report lives in line. The database step above has
        // already made its own text of it, and the fields below are read from line.
        line["report"] = std::move(record.report);
        const ReportFields fields = FieldsOf(line["report"]);
        if (!log.Append(line)) {
            // Stored in one place only: the row goes too, so that the
            // downloader's next attempt is stored in both, not refused as a replay.
            std::string error;
            if (!options.databaseUrl.empty() && !database.Remove(mac, error)) {
                Note("the row of a report the log did not take stays: " + error);
            }
            return "cannot append to " + options.logPath;
        }
        if (options.databaseUrl.empty()) {
            // With a database, the dashboard follows the table instead.
            rollup.Add({record.endpoint, record.key, received, fields});
        }
    }
    return std::string();
}

bool ReportService::DashboardAllowed(const httplib::Request& request, httplib::Response& response) {
    // Set before any decision, so the refusals and the dashboard itself all carry it and no cache
    // keeps them.
    response.set_header("Cache-Control", "no-store");
    // 403 says that no token would help because the dashboard is off; 401 below says that the
    // right token is needed.
    if (!access.Configured()) {
        response.status = 403;
        response.set_content(
            "the dashboard is off: start the service with --dashboard-token-file\n", "text/plain");
        return false;
    }
    if (access.Admits(request)) {
        return true;
    }
    response.status = 401;
    response.set_header("WWW-Authenticate", "Bearer");
    response.set_content(LoginPage("The dashboard needs its token."), "text/html; charset=utf-8");
    Note("refused 401: " + request.path + " without its token, from " + request.remote_addr);
    return false;
}

// The span starts as the last dashboardHours, "hours" may shorten it, and "from" and "to" override
// either end. A value that cannot be used is ignored, not answered with an error.
void ReportService::Dashboard(const httplib::Request& request, httplib::Response& response,
                              DashboardForm form) {
    if (!DashboardAllowed(request, response)) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    DashboardQuery query;
    query.to = now + 1;
    query.from = now - static_cast<std::time_t>(options.dashboardHours) * 3600;
    if (request.has_param("hours")) {
        const long hours = std::atol(request.get_param_value("hours").c_str());
        // Out of range is ignored, not cut to fit. With 48 dashboard hours, "6" starts 21,600
        // seconds back, while "72" and "abc" (read as 0) keep the full 48.
        if (hours > 0 && hours <= options.dashboardHours) {
            query.from = now - static_cast<std::time_t>(hours) * 3600;
        }
    }
    // The pairs hold pointers into query, so one loop sets both ends. A parameter that is absent
    // reads as an empty string, which gives -1 and leaves its end alone.
    for (const auto& [name, bound] : {std::pair{"from", &query.from}, std::pair{"to", &query.to}}) {
        const std::time_t when = ParseQueryTime(request.get_param_value(name));
        if (when >= 0) {
            *bound = when;
        }
    }
    query.group = request.get_param_value("group");
    if (options.databaseUrl.empty() && feed.CaughtUp()) {
        rollup.Sweep(now);
    }
    const DashboardSummary summary = rollup.Summarize(query);
    switch (form) {
        case DashboardForm::Page:
            // With both stores set, the page names the database, since that is what the rollup
            // follows then.
            response.set_content(RenderDashboard(summary, options.dashboardTitle,
                                                 !options.databaseUrl.empty() ? "PostgreSQL"
                                                 : !options.logPath.empty()   ? options.logPath
                                                                              : "memory",
                                                 now),
                                 "text/html; charset=utf-8");
            break;
        case DashboardForm::Json:
            response.set_content(DashboardJson(summary), kJson);
            break;
        case DashboardForm::Csv:
            response.set_header("Content-Disposition", "attachment; filename=\"tidewell.csv\"");
            response.set_content(DashboardCsv(summary), "text/csv; charset=utf-8");
            break;
    }
}

// The key, the token and the stores are tried before the port is opened, so no client reaches a
// service that is only half ready.
bool ReportService::Bind(std::string& error) {
    if (!decryptor.LoadPrivateKey(options.privateKeyPath, error)) {
        return false;
    }
    if (options.iv.size() != 16) {
        error = "the report IV must be 16 characters";
        return false;
    }
    if (!options.dashboardTokenFile.empty() && !access.Load(options.dashboardTokenFile, error)) {
        return false;
    }
    // Opened before the feed reads the same file, so that a torn last line has been cut back by
    // then.
    if (!options.logPath.empty() && !log.Open(options.logPath, error)) {
        return false;
    }
    if (!options.databaseUrl.empty() &&
        !database.Open(options.databaseUrl, kDatabaseConnections, error)) {
        return false;
    }
    const std::time_t since =
        std::time(nullptr) - static_cast<std::time_t>(options.dashboardHours) * 3600;
    // Must match Record, which adds to the rollup itself only without a database. Feeding from
    // both sides would count a report twice.
    if (!options.databaseUrl.empty()) {
        feed.FromDatabase(database, since);
    } else if (!options.logPath.empty()) {
        feed.FromLog(options.logPath, since);
    }
    // Needs the private key loaded above, as the secret is derived by the decryptor. It must exist
    // before Route's handlers can run, since they use it without a test.
    keys = std::make_unique<StatusKeys>(decryptor.DeriveSecret(kKeySecretLabel),
                                        options.limits.keyLifetime);
    Route();
    // With port 0 the system picks a free one, and port keeps the number really bound for Port and
    // Url. A fixed port that cannot be bound becomes -1, so one test below covers both ways.
    if (options.port == 0) {
        port = server.bind_to_any_port(options.host);
    } else {
        port = server.bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (port <= 0) {
        error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
        return false;
    }
    server.WidenBacklog();
    return true;
}

void ReportService::Serve() {
    server.Serve();
}

bool ReportService::Start(std::string& error) {
    if (!Bind(error)) {
        return false;
    }
    thread = std::thread([this] { Serve(); });
    // A stop that comes before the loop runs would be lost and the join hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Looks once a millisecond and gives up after five seconds, so a loop that never starts cannot
    // hold the caller for good.
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The server is told to end first, because Serve would otherwise not return and the join would
// wait for ever. The destructor comes here again after an explicit Stop; the thread is no longer
// joinable then and the join is skipped.
void ReportService::Stop() {
    server.Shutdown();
    if (thread.joinable()) {
        thread.join();
    }
    feed.Stop();
}

// Of use only after Bind: until then port is still 0.
std::string ReportService::Url(const std::string& endpoint) const {
    return "http://" + options.host + ":" + std::to_string(port) + "/" + endpoint;
}

// Returns a copy made under the lock, so the caller can walk it while handlers go on adding.
std::vector<ReportRecord> ReportService::Records() const {
    std::lock_guard<std::mutex> lock(guard);
    return records;
}

std::vector<std::string> ReportService::IssuedKeys() const {
    std::lock_guard<std::mutex> lock(guard);
    return issuedKeys;
}

int ReportService::Rejected() const {
    return rejected;
}
