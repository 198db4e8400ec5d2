#include "report/report_messages.h"

#include <cstdio>
#include <sstream>

#include <json/json.h>
#include <wx/datetime.h>

namespace {

// Numbers that the service receives as text.
std::string Decimal(int64_t value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// 32-bit two's complement addition without signed overflow.
int32_t Wrap32(int32_t value, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

// The library keeps object members sorted by name, so the order of assignment in the builders does
// not affect the text.
std::string BuildReport(const ActionInfoData& info, const Json::Value& seed) {
    Json::Value report(Json::objectValue);
    report["ActionInfo"] = BuildActionInfo(info);
    report["Seed"] = seed;
    return Json::StyledWriter().write(report);
}

// Parses text into an object; false for anything else or a parse failure.
bool ParseObject(const std::string& text, Json::Value& root) {
    // These features also allow a root that is not an object or array, which is why isObject is
    // checked as well. The reader can throw instead of returning false, for example on nesting
    // beyond its limit.
    Json::Reader reader(Json::Features::all());
    try {
        return reader.parse(text, root, false) && root.isObject();
    } catch (const std::exception&) {
        return false;
    }
}

// The service's notion of a true "Result": true, a non-zero number, a non-empty
// string, array or object.
bool Truthy(const Json::Value& value) {
    // A non-empty string counts as true whatever it says, so "false" and "0" are both true. Null,
    // and with it an absent member, is false.
    switch (value.type()) {
        case Json::booleanValue:
            return value.asBool();
        case Json::intValue:
            return value.asInt64() != 0;
        case Json::uintValue:
            return value.asUInt64() != 0;
        case Json::realValue:
            return value.asDouble() != 0.0;
        case Json::stringValue:
            return !value.asString().empty();
        case Json::arrayValue:
        case Json::objectValue:
            return !value.empty();
        default:
            return false;
    }
}

// The library's text conversion; false for arrays and objects.
bool AsText(const Json::Value& value, std::string& text) {
    if (value.isArray() || value.isObject()) {
        return false;
    }
    try {
        // Scalars are converted rather than refused: 12 becomes "12", true becomes "true" and null
        // becomes an empty text.
        text = value.asString();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

Json::Value BuildActionInfo(const ActionInfoData& info) {
    Json::Value object(Json::objectValue);
    object["Key"] = info.Key;
    object["ContectGroupCode"] = info.ContectGroupCode;
    object["FileURL"] = info.FileURL;
    object["Description"] = info.Description;
    object["RequestDateTime"] = info.RequestDateTime;
    object["ClientIP"] = info.ClientIP;
    return object;
}

std::string MakeNonce(int millisecond, long multiplier, long modulus) {
    // A modulus of zero would divide by zero, so it gives "0", as a negative one does.
    if (modulus <= 0) {
        return "0";
    }
    // The product is taken before the remainder: millisecond 250 with multiplier 7 and modulus 100
    // gives 251 * 7 = 1757, then 57. The added 1 keeps millisecond 0 from cancelling the
    // multiplier.
    const long long value = (static_cast<long long>(millisecond) + 1) * multiplier % modulus;
    return Decimal(value);
}

TimeStamp MakeTimeStamp(const LocalTime& time, long multiplier, long modulus) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d %02d:%02d:%02d.%03d", time.year - 2000,
                  time.month, time.day, time.hour, time.minute, time.second, time.millisecond);
    // The nonce uses the same millisecond that the stamp prints, so a receiver can recompute it
    // from the stamp's last three digits.
    return {stamp, MakeNonce(time.millisecond, multiplier, modulus)};
}

LocalTime LocalNow() {
    // UNow carries milliseconds, which Now does not. All fields come from this single reading.
    const wxDateTime now = wxDateTime::UNow();
    const wxDateTime::Tm tm = now.GetTm(wxDateTime::Local);
    LocalTime time;
    time.year = tm.year;
    // The library counts months from 0, the stamp from 1.
    time.month = static_cast<int>(tm.mon) + 1;
    time.day = tm.mday;
    time.hour = tm.hour;
    time.minute = tm.min;
    time.second = tm.sec;
    time.millisecond = tm.msec;
    return time;
}

std::string BuildStartReport(const ActionInfoData& info, const StartSeed& seed) {
    Json::Value object(Json::objectValue);
    object["SeedStatus"] = Decimal(seed.SeedStatus);
    object["FileName"] = seed.FileName;
    // Sent as text, so no digits are lost in a reader that holds JSON numbers as doubles.
    object["FileByte"] = Decimal(seed.FileByte);
    object["CDNInfo"] = seed.CDNInfo;
    object["OSInfo"] = seed.OSInfo;
    object["Language"] = seed.Language;
    return BuildReport(info, object);
}

std::string BuildEndReport(const ActionInfoData& info, const EndSeed& seed) {
    Json::Value object(Json::objectValue);
    object["SeedStatus"] = Decimal(seed.SeedStatus);
    object["ResultCode"] = seed.ResultCode;
    object["ResultMessage"] = seed.ResultMessage;
    return BuildReport(info, object);
}

std::string BuildTransferReport(const ActionInfoData& info, const TransferSeed& seed) {
    Json::Value object(Json::objectValue);
    object["DownloadByte"] = Decimal(seed.DownloadByte);
    object["BPS"] = seed.BPS;
    // A small rate gives a negative MIN: BPS 4 yields -6 and 14.
    object["MIN"] = Wrap32(seed.BPS, -10);
    object["MAX"] = Wrap32(seed.BPS, 10);
    return BuildReport(info, object);
}

std::string BuildOutcomeReport(const ActionInfoData& info, const OutcomeSeed& seed) {
    const bool success =
        seed.SeedStatus == OutcomeStatus::Downloaded ||
        seed.SeedStatus == OutcomeStatus::Installed ||
        seed.SeedStatus == OutcomeStatus::GameStarted ||
        (seed.SeedStatus == OutcomeStatus::Verified && seed.ResultMessage == "intact") ||
        seed.SeedStatus == OutcomeStatus::Repaired || seed.SeedStatus == OutcomeStatus::Updated;
    Json::Value object(Json::objectValue);
    object["SeedStatus"] = Decimal(static_cast<int32_t>(seed.SeedStatus));
    object["ResultCode"] = success ? 1 : -1;
    object["ResultMessage"] = seed.ResultMessage;
    object["FileByte"] = Decimal(seed.FileByte);
    object["CDNInfo"] = seed.CDNInfo;
    object["OSInfo"] = seed.OSInfo;
    object["Language"] = seed.Language;
    object["Version"] = seed.Version;
    return BuildReport(info, object);
}

std::string BuildSeedEnvelope(const std::string& payload) {
    Json::Value envelope(Json::objectValue);
    // The payload goes in as a string value, so JSON inside it is escaped and not nested as an
    // object.
    envelope["seed"] = payload;
    return Json::StyledWriter().write(envelope);
}

bool ParseReportReply(const std::string& text, bool& result) {
    Json::Value root;
    // The empty test must come before root["Result"], because indexing a missing member adds it as
    // null and the object would no longer be empty.
    if (!ParseObject(text, root) || root.empty()) {
        return false;
    }
    result = Truthy(root["Result"]);
    return true;
}

bool ParseKeyReply(const std::string& text, bool& result, std::string& key) {
    Json::Value root;
    if (!ParseObject(text, root) || root.empty()) {
        return false;
    }
    const bool accepted = Truthy(root["Result"]);
    std::string value = "0";
    // Without the isMember test, indexing would create a null "Key" whose empty text replaces the
    // "0" default.
    if (accepted && root.isMember("Key") && !AsText(root["Key"], value)) {
        return false;
    }
    result = accepted;
    if (accepted) {
        key = value;
    }
    return true;
}

bool ParseIntervalReply(const std::string& text, ThrowSettings& settings) {
    Json::Value root;
    if (!ParseObject(text, root)) {
        return false;
    }
    // Unlike the other readers, this one accepts an empty object: Result becomes false and the
    // other settings stay.
    settings.Result = Truthy(root["Result"]);
    // Absent or non-numeric counts keep the caller's starting values.
    const auto readInt = [&root](const char* name, int& target) {
        const Json::Value& value = root[name];
        // The convertibility test rejects numbers outside the int range, for which asInt would
        // throw. A fraction is cut, so 20.7 gives 20, and the string "20" is ignored.
        if (value.isNumeric() && !value.isBool() && value.isConvertibleTo(Json::intValue)) {
            target = value.asInt();
        }
    };
    readInt("ResultCode", settings.ResultCode);
    readInt("Milisecond", settings.Milisecond);
    std::string description;
    if (root.isMember("Description") && AsText(root["Description"], description)) {
        settings.Description = wxString::FromUTF8(description);
    }
    return true;
}
