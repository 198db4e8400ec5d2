// Tells the report service about each file's life, driven by worker statuses:
// a key request and a start report at every start, transfer reports at most
// once per interval, a last transfer report and an end report when a file
// stops. One thread at a time (the report worker); every request is
// synchronous and bounded by the transport's time-outs. No failure is raised:
// each is one log line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "download/status.h"
#include "download/time_checker.h"
#include "report/crypto_api_helper.h"
#include "report/report_messages.h"
#include "report/report_types.h"

// What became of the install as a whole (sent by ReportOutcome).
struct InstallOutcome {
    OutcomeStatus status = OutcomeStatus::Downloaded;
    std::string message;  // "success", or a failure key
    wxString group;       // the game's files' group
    wxString url;         // the game's first file
    int64_t totalBytes = 0;
    wxString version;  // the game configuration's patch version
};

class SeedExchange {
  public:
    // intervalMilliseconds gates the transfer reports (Milisecond * 1000); the
    // gate starts running now.
    SeedExchange(std::vector<SeedEntry> seeds, ClientInfo client, long intervalMilliseconds,
                 ReportKeys keys);

    // Readies the encryption with the service's key, then looks up the
    // "getseedkey" endpoint (a warning line when there is none). Returns the
    // key blob's length, 0 when the key could not be imported (every report
    // then fails at "Fail to crypt key").
    size_t ImportReportKey();

    // The URL of the first seed whose type equals type ignoring case; false
    // for an empty type or no such seed.
    bool FindSeedUrl(const wxString& type, wxString& url) const;
    // Posts body to the "getseedkey" URL; the key, or empty on any failure.
    wxString RequestStatusKey(const std::string& body);
    // Encrypts text, wraps it in the envelope, posts it to url, checks the reply.
    bool SendSeedReport(const std::string& text, const wxString& url);
    // The reporting step of the window's status handler; only start, progress
    // and end kinds lead to traffic.
    void ReportStatus(const Status& status);

    // Sends an install's outcome to the "postoutcome" seed, with a key of its
    // own (the file's key stays). Without that seed nothing is sent: a
    // configuration that names only the file endpoints works as before.
    void ReportOutcome(const InstallOutcome& outcome);

    // A new download starts without a key.
    void ClearStatusKey() { statusKey.clear(); }
    const std::string& StatusKey() const { return statusKey; }
    int64_t ReportedBytes() const { return reportedBytes; }

  private:
    // A report's "ActionInfo", stamped now, later than the report before.
    ActionInfoData MakeInfo(const std::string& key, const wxString& group, const wxString& url);
    std::string CdnInfo() const;

    std::vector<SeedEntry> seeds;
    ClientInfo client;
    ReportKeys keys;
    std::string statusKey;
    // The last report's time stamp, and how many milliseconds a report waits
    // at most for a later one (a clock that stands still sends it anyway).
    std::string lastStamp;
    static constexpr int kStampWaits = 20;
    wxString seedKeyUrl;
    int64_t reportedBytes = 0;
    std::shared_ptr<CCryptoAPIHelper> reportCrypto;
    std::vector<unsigned char> publicKeyBlob;
    TimeChecker reportTimer;
};
