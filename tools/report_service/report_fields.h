// The members of an accepted report that are stored and charted, read once
// from its JSON. Numbers that travel as text are parsed; absent ones are -1.
#pragma once

#include <string>

#include <json/value.h>

struct ReportFields {
    std::string fileUrl;      // "ActionInfo" "FileURL"
    std::string group;        // "ActionInfo" "ContectGroupCode"
    std::string requestTime;  // "ActionInfo" "RequestDateTime", the player's local time
    std::string machine;      // "Seed" "CDNInfo" (start reports)
    std::string os;           // "Seed" "OSInfo"
    std::string language;     // "Seed" "Language"
    int seedStatus = -1;      // "Seed" "SeedStatus" (start and end reports)
    int resultCode = -1;      // end reports; -1 is also a real code (pause, error)
    std::string resultMessage;
    long long fileBytes = -1;      // "Seed" "FileByte" (start reports)
    long long downloadBytes = -1;  // "Seed" "DownloadByte" (transfer reports)
    long long bps = -1;            // "Seed" "BPS" (transfer reports)
    std::string version;           // "Seed" "Version" (outcome reports)
};

ReportFields FieldsOf(const Json::Value& report);
