/*
 * Turns the JSON of a report into the flat ReportFields that the database and the dashboard use.
 * FieldsOf reads the "ActionInfo" and "Seed" objects through Text and Number, which replace a
 * missing or mistyped member with an empty string or -1. A malformed report thus gives default
 * fields, not an error.
 */
#include "tools/report_service/report_fields.h"

#include <cstdlib>

namespace {

std::string Text(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    return value.isString() ? value.asString() : std::string();
}

// A decimal in a string (as most members travel) or a JSON integer; -1 otherwise.
long long Number(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    if (value.isInt64()) {
        return value.asInt64();
    }
    // Refuses fractions, booleans and null, and also an empty text, which strtoll would turn into
    // 0.
    if (!value.isString() || value.asString().empty()) {
        return -1;
    }
    const std::string text = value.asString();
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // The digits must reach the end of the text: "2048" gives 2048, "20KB" gives -1.
    return *end == '\0' ? number : -1;
}

}  // namespace

ReportFields FieldsOf(const Json::Value& report) {
    ReportFields fields;
    if (!report.isObject()) {
        return fields;
    }
    const Json::Value& info = report["ActionInfo"];
    const Json::Value& seed = report["Seed"];
    if (info.isObject()) {
        fields.fileUrl = Text(info, "FileURL");
        fields.group = Text(info, "ContectGroupCode");
        fields.requestTime = Text(info, "RequestDateTime");
    }
    if (seed.isObject()) {
        fields.machine = Text(seed, "CDNInfo");
        fields.os = Text(seed, "OSInfo");
        fields.language = Text(seed, "Language");
        fields.seedStatus = static_cast<int>(Number(seed, "SeedStatus"));
        fields.resultCode =
            seed.isMember("ResultCode") ? static_cast<int>(Number(seed, "ResultCode")) : -1;
        fields.resultMessage = Text(seed, "ResultMessage");
        fields.fileBytes = Number(seed, "FileByte");
        fields.downloadBytes = Number(seed, "DownloadByte");
        fields.bps = Number(seed, "BPS");
        fields.version = Text(seed, "Version");
    }
    return fields;
}
