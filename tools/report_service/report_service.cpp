#include "tools/report_service/report_service.h"

#include <openssl/rand.h>

#include <chrono>
#include <fstream>
#include <iostream>

#include <json/reader.h>
#include <json/writer.h>

namespace {

const char* const kJson = "application/json";

std::string OneLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool ParseJson(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

std::string FreshKey() {
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("no random bytes");
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string key = "K";
    for (unsigned char b : bytes) {
        key += kDigits[b >> 4];
        key += kDigits[b & 15];
    }
    return key;
}

}  // namespace

ReportService::ReportService(ReportServiceOptions options)
    : options(std::move(options)), decryptor(this->options.iv) {}

ReportService::~ReportService() {
    Stop();
}

void ReportService::Route() {
    const auto interval = [this](const httplib::Request&, httplib::Response& response) {
        Json::Value reply(Json::objectValue);
        reply["Result"] = true;
        reply["ResultCode"] = 1;
        reply["Description"] = "";
        reply["Milisecond"] = options.milisecond;
        response.set_content(OneLine(reply), kJson);
    };
    server.Get(R"(.*/getthrowinterval)", interval);
    server.Post(R"(.*/getthrowinterval)", interval);
    server.Post(R"(.*/getseedkey)", [this](const httplib::Request&, httplib::Response& response) {
        Json::Value reply(Json::objectValue);
        reply["Result"] = true;
        reply["Key"] = FreshKey();
        {
            std::lock_guard<std::mutex> lock(guard);
            keys.push_back(reply["Key"].asString());
        }
        response.set_content(OneLine(reply), kJson);
    });
    for (const char* endpoint : {"poststart", "postseed", "postend"}) {
        const std::string name = endpoint;
        server.Post(".*/" + name,
                    [this, name](const httplib::Request& request, httplib::Response& response) {
                        HandleReport(name, request, response);
                    });
    }
}

void ReportService::HandleReport(const std::string& endpoint, const httplib::Request& request,
                                 httplib::Response& response) {
    std::string error;
    Json::Value envelope;
    Json::Value report;
    std::string plaintext;
    if (!ParseJson(request.body, envelope) || !envelope.isObject() ||
        !envelope["seed"].isString()) {
        error = "the body is not a \"seed\" envelope";
    } else if (decryptor.Decrypt(envelope["seed"].asString(), plaintext, error)) {
        if (!ParseJson(plaintext, report) || !report.isObject()) {
            error = "the report is not a JSON object";
        } else {
            CheckReportNonce(report, options.nonceMultiplier, options.nonceModulus, error);
        }
    }
    Json::Value reply(Json::objectValue);
    reply["Result"] = error.empty();
    response.set_content(OneLine(reply), kJson);
    if (!error.empty()) {
        {
            std::lock_guard<std::mutex> lock(guard);
            ++rejected;
        }
        std::cerr << endpoint << ": refused: " << error << std::endl;
        return;
    }
    Record({endpoint, report["ActionInfo"]["Key"].asString(), report});
}

void ReportService::Record(const ReportRecord& record) {
    std::lock_guard<std::mutex> lock(guard);
    records.push_back(record);
    if (options.logPath.empty()) {
        return;
    }
    Json::Value line(Json::objectValue);
    line["endpoint"] = record.endpoint;
    line["key"] = record.key;
    line["report"] = record.report;
    std::ofstream out(options.logPath, std::ios::app);
    out << OneLine(line) << '\n';
    out.flush();
    if (!out) {
        std::cerr << "cannot append to " << options.logPath << std::endl;
    }
}

bool ReportService::Bind(std::string& error) {
    if (!decryptor.LoadPrivateKey(options.privateKeyPath, error)) {
        return false;
    }
    if (options.iv.size() != 16) {
        error = "the report IV must be 16 characters";
        return false;
    }
    Route();
    if (options.port == 0) {
        port = server.bind_to_any_port(options.host);
    } else {
        port = server.bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (port <= 0) {
        error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
        return false;
    }
    return true;
}

void ReportService::Serve() {
    server.listen_after_bind();
}

bool ReportService::Start(std::string& error) {
    if (!Bind(error)) {
        return false;
    }
    thread = std::thread([this] { Serve(); });
    // A stop that comes before the loop runs would be lost and the join hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ReportService::Stop() {
    server.stop();
    if (thread.joinable()) {
        thread.join();
    }
}

std::string ReportService::Url(const std::string& endpoint) const {
    return "http://" + options.host + ":" + std::to_string(port) + "/" + endpoint;
}

std::vector<ReportRecord> ReportService::Records() const {
    std::lock_guard<std::mutex> lock(guard);
    return records;
}

std::vector<std::string> ReportService::IssuedKeys() const {
    std::lock_guard<std::mutex> lock(guard);
    return keys;
}

int ReportService::Rejected() const {
    std::lock_guard<std::mutex> lock(guard);
    return rejected;
}
