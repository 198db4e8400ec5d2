// The JSON documents exchanged with the report service and the readers of its
// replies. Pure functions on values; any thread may call them. Nothing here
// raises: unreadable input gives false.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "report/report_types.h"

// Common header of every report ("ActionInfo"). Narrow UTF-8 texts.
struct ActionInfoData {
    std::string Key;
    std::string ContectGroupCode;
    std::string FileURL;
    std::string Description;
    std::string RequestDateTime;
    std::string ClientIP;
};

struct StartSeed {
    int32_t SeedStatus = 1;  // 1 started from zero, 2 any other start
    std::string FileName;
    int64_t FileByte = 0;
    std::string CDNInfo;
    std::string OSInfo;
    std::string Language;
};

struct EndSeed {
    int32_t SeedStatus = 0;  // the Status kind that ended the file
    int32_t ResultCode = 0;
    std::string ResultMessage;
};

struct TransferSeed {
    int64_t DownloadByte = 0;
    int32_t BPS = 0;  // MIN and MAX are BPS -/+ 10, wrapping in 32 bits
};

// What became of an install as a whole, sent to the optional "postoutcome"
// seed (never to the file endpoints, so a service that knows only those never
// sees one). The values go on from the file reports' "SeedStatus" values.
enum class OutcomeStatus : int32_t {
    Downloaded = 40,      // every file of the game is present
    Installed = 50,       // the archives are extracted
    InstallFailed = 51,   // ResultMessage: kOutcomeDamaged, kOutcomeDiskFull or kOutcomeUnsupported
    GameStarted = 60,     // the game's program was started
    GameNotStarted = 61,  // ResultMessage: why ("no program", "cannot start")
    Verified = 70,        // an installed game was verified: "intact" or "damaged"
    Repaired = 71,        // its damaged files were fetched again
    RepairFailed = 72,    // ResultMessage: kOutcomeDamagedDownload, kOutcomeDiskFull or "failed"
    Updated = 80,         // it was updated to the configuration's version
    UpdateFailed = 81,    // ResultMessage: as for RepairFailed
};

// The failure keys of an extraction.
inline constexpr const char* kOutcomeDamaged = "damaged";
inline constexpr const char* kOutcomeDiskFull = "disk full";
inline constexpr const char* kOutcomeUnsupported = "unsupported";
// A fetched file did not match its SHA-256 twice (a repair or update).
inline constexpr const char* kOutcomeDamagedDownload = "damaged download";

struct OutcomeSeed {
    OutcomeStatus SeedStatus = OutcomeStatus::Downloaded;
    std::string ResultMessage;  // "success", or why not
    int64_t FileByte = 0;       // the bytes of all the game's files
    std::string CDNInfo;        // as in a start report: the install is this machine's
    std::string OSInfo;
    std::string Language;
    std::string Version;  // the game configuration's patch version
};

// The local clock's fields as MakeTimeStamp reads them.
struct LocalTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

struct TimeStamp {
    std::string stamp;  // "RequestDateTime": "yy-mm-dd HH:MM:SS.mmm"
    std::string nonce;  // "Description": ((ms + 1) * multiplier) mod modulus
};

// The local clock, read once.
LocalTime LocalNow();
// The stamp of a time, with the nonce of the agreed constants.
TimeStamp MakeTimeStamp(const LocalTime& time, long multiplier, long modulus);
// The nonce of a millisecond value, as the service recomputes it.
std::string MakeNonce(int millisecond, long multiplier, long modulus);

// The "ActionInfo" object: the six members, all strings.
Json::Value BuildActionInfo(const ActionInfoData& info);

// Report texts in the styled writer's form (documents 3 to 5).
std::string BuildStartReport(const ActionInfoData& info, const StartSeed& seed);
std::string BuildEndReport(const ActionInfoData& info, const EndSeed& seed);
std::string BuildTransferReport(const ActionInfoData& info, const TransferSeed& seed);
// An outcome report: "ResultCode" 1 for Downloaded, Installed and GameStarted, else -1.
std::string BuildOutcomeReport(const ActionInfoData& info, const OutcomeSeed& seed);
// {"seed": payload} in the styled writer's form.
std::string BuildSeedEnvelope(const std::string& payload);

// The plain key request, exactly as the service expects it.
inline constexpr const char* kKeyRequest = "{\"Key\":\"\"}";

// False when the reply is unreadable (no object, or an empty one); else true
// with "Result" (absent: false).
bool ParseReportReply(const std::string& text, bool& result);
// As ParseReportReply; when "Result" is true, key receives "Key" as text (absent:
// "0"). A "Key" that is an array or object makes the reply unreadable.
bool ParseKeyReply(const std::string& text, bool& result, std::string& key);
// False, leaving settings untouched, when text is not a JSON object. Otherwise
// stores the members that are present and of a usable type and returns true.
bool ParseIntervalReply(const std::string& text, ThrowSettings& settings);
