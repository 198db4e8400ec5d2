/*
 * Turns download statuses and install outcomes into encrypted, posted reports. ImportReportKey has
 * to run first, since it loads the public key and finds the URL that key requests go to. A start
 * status then fetches a status key, which the file's later transfer and end reports reuse. Each
 * report passes through MakeInfo for its header and SendSeedReport for encryption, posting and the
 * reply check. The state carried between calls is the status key, the byte count already reported
 * and the last time stamp.
 */
#include "report/seed_exchange.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <wx/utils.h>

#include "kiln/log/logger.h"
#include "report/post_http.h"
#include "report/report_messages.h"
#include "report/seed_crypto.h"

namespace {

std::string Narrow(const wxString& text) {
    return std::string(text.utf8_str());
}

// A pause counts as final too: it gets an end report, and the resume after it asks for a new key.
bool IsFinal(StatusKind kind) {
    return kind == StatusKind::Paused || kind == StatusKind::FileDone ||
           kind == StatusKind::Ended || kind == StatusKind::Error;
}

// FileDone gives 1 and "success", Ended gives 0 and "canceled". Paused and Error share the last
// branch, with -1 and whatever failure key the status carries.
EndSeed MakeEndSeed(const Status& status) {
    EndSeed seed;
    seed.SeedStatus = static_cast<int32_t>(status.kind);
    if (status.kind == StatusKind::FileDone) {
        seed.ResultCode = 1;
        seed.ResultMessage = "success";
    } else if (status.kind == StatusKind::Ended) {
        seed.ResultCode = 0;
        seed.ResultMessage = "canceled";
    } else {
        seed.ResultCode = -1;
        seed.ResultMessage = Narrow(status.failureKey);
    }
    return seed;
}

}  // namespace

SeedExchange::SeedExchange(std::vector<SeedEntry> seeds, ClientInfo client,
                           long intervalMilliseconds, ReportKeys keys)
    : seeds(std::move(seeds)),
      client(std::move(client)),
      keys(std::move(keys)),
      reportCrypto(std::make_shared<CCryptoAPIHelper>(CCryptoAPIHelper::kCreateContainer |
                                                      CCryptoAPIHelper::kDeleteContainer)),
      reportTimer(intervalMilliseconds) {}

size_t SeedExchange::ImportReportKey() {
    // The leading :: picks the free function of seed_crypto.h, as the member of the same name
    // would hide it. The URL lookup below runs even when this import returns 0.
    const size_t length = ::ImportReportKey(*reportCrypto, publicKeyBlob, keys.publicKey.c_str());
    if (!FindSeedUrl("getseedkey", seedKeyUrl)) {
        seedKeyUrl.clear();
        Logger::WarnLog("Fail to find url for get seed key");
    }
    return length;
}

bool SeedExchange::FindSeedUrl(const wxString& type, wxString& url) const {
    if (type.empty()) {
        return false;
    }
    // The first match wins, so the order of the configuration's seeds matters when a type appears
    // twice. On a miss url keeps its old value.
    for (const SeedEntry& seed : seeds) {
        if (seed.type.IsSameAs(type, false)) {
            url = seed.url;
            return true;
        }
    }
    return false;
}

wxString SeedExchange::RequestStatusKey(const std::string& body) {
    if (seedKeyUrl.empty()) {
        Logger::ErrorLog("Can't request download status key");
        return {};
    }
    std::string reply;
    if (!PostHTTP().Post(Narrow(seedKeyUrl), body, reply)) {
        Logger::ErrorLog("Fail to request download status key");
        return {};
    }
    bool result = false;
    std::string key;
    if (!ParseKeyReply(reply, result, key)) {
        Logger::ErrorLog("Fail to get download status key(Invalid response)");
        return {};
    }
    if (!result) {
        Logger::ErrorLog("Fail to get download status key(Invalid result)");
        return {};
    }
    // A reply with a true "Result" but no "Key" arrives here as "0". That is not empty, so the
    // callers treat it as a key and go on.
    return wxString::FromUTF8(key);
}

// True needs four things: encryption, the post, a readable reply and a true "Result" in it.
// ReportStatus and ReportOutcome ignore the value, so a report that fails is logged and not sent
// again.
bool SeedExchange::SendSeedReport(const std::string& text, const wxString& url) {
    std::string payload;
    if (!EncryptSeed(*reportCrypto, wxString::FromUTF8(text), payload, keys.keyText, keys.iv)) {
        Logger::ErrorLog("Fail to crypt seed data");
        return false;
    }
    std::string reply;
    if (!PostHTTP().Post(Narrow(url), BuildSeedEnvelope(payload), reply)) {
        Logger::ErrorLog("Fail to report download status. canConnectAvailable");
        return false;
    }
    bool result = false;
    if (!ParseReportReply(reply, result)) {
        Logger::ErrorLog("Invalid seed response : " + wxString::FromUTF8(reply));
        return false;
    }
    if (!result) {
        Logger::ErrorLog("Invalid seed result");
        return false;
    }
    return true;
}

ActionInfoData SeedExchange::MakeInfo(const std::string& key, const wxString& group,
                                      const wxString& url) {
    // The service takes a text it has already stored for a replay and refuses
    // it: two reports of the same content (a pause told twice, a transfer of
    // no bytes) within one millisecond would be the same text. Each report is
    // stamped later than the one before; the stamp moves on within a few ms.
    TimeStamp stamp = MakeTimeStamp(LocalNow(), keys.nonceMultiplier, keys.nonceModulus);
    for (int wait = 0; stamp.stamp == lastStamp && wait < kStampWaits; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stamp = MakeTimeStamp(LocalNow(), keys.nonceMultiplier, keys.nonceModulus);
    }
    lastStamp = stamp.stamp;
    ActionInfoData info;
    info.Key = key;
    info.ContectGroupCode = Narrow(group);
    info.FileURL = Narrow(url);
    // Nonce and stamp must come from the same clock reading, because the service recomputes the
    // nonce from the milliseconds. With a multiplier of 7 and a modulus of 11, a stamp ending in
    // .004 gives (4 + 1) * 7 mod 11 = 2.
    info.Description = stamp.nonce;
    info.RequestDateTime = stamp.stamp;
    return info;
}

std::string SeedExchange::CdnInfo() const {
    // The dash keeps the form the same when the hardware text is empty: computer 42 without one
    // gives "42 (-)".
    const std::string hardware = client.hardware.empty() ? "-" : Narrow(client.hardware);
    return std::to_string(client.computerId) + " (" + hardware + ")";
}

void SeedExchange::ReportStatus(const Status& status) {
    wxString endpoint;
    switch (status.kind) {
        case StatusKind::Started:
        case StatusKind::Resumed:
            endpoint = "poststart";
            // Replaces the previous key even when the request fails. The key is then empty, and
            // this file's progress and end statuses stop at "Insufficient key" until another start
            // or resume obtains one.
            statusKey = Narrow(RequestStatusKey(kKeyRequest));
            break;
        case StatusKind::Progress:
            // Only progress is throttled; starts and endings do not consult the timer.
            if (!reportTimer.IsDue()) {
                return;
            }
            endpoint = "postseed";
            break;
        case StatusKind::Paused:
        case StatusKind::FileDone:
        case StatusKind::Ended:
        case StatusKind::Error:
            endpoint = "postend";
            break;
        default:
            return;
    }
    if (statusKey.empty()) {
        Logger::ErrorLog("Insufficient key");
        return;
    }
    wxString url;
    if (!FindSeedUrl(endpoint, url) || url.empty()) {
        Logger::ErrorLog("Fail to find seed url for " + endpoint);
        return;
    }
    const bool final = IsFinal(status.kind);
    wxString transferUrl = url;
    // An ending sends two reports, so both URLs are checked before either leaves. Without a
    // "postseed" URL the end report is not sent either.
    if (final && (!FindSeedUrl("postseed", transferUrl) || transferUrl.empty())) {
        Logger::ErrorLog("Fail to find seed url for postseed on ending");
        return;
    }

    // An ending uses this one header, with the same key, stamp and nonce, for both its transfer
    // and its end report.
    const ActionInfoData info = MakeInfo(statusKey, status.group, status.url);

    const auto done = static_cast<int64_t>(status.fileDoneBytes);
    if (status.kind == StatusKind::Started || status.kind == StatusKind::Resumed) {
        StartSeed seed;
        seed.SeedStatus = status.kind == StatusKind::Started ? 1 : 2;
        seed.FileName = info.FileURL;
        // An unknown length is -1, as HTTP libraries tell it.
        seed.FileByte =
            status.fileTotalBytes == kUnknownBytes
                ? -1
                : static_cast<int64_t>(std::min<uint64_t>(status.fileTotalBytes, INT64_MAX));
        seed.CDNInfo = CdnInfo();
        seed.OSInfo = Narrow(wxGetOsDescription());
        seed.Language = Narrow(client.language);
        // Sets the baseline for the transfer reports, so bytes already on disk before a resume are
        // not counted again.
        reportedBytes = done;
        SendSeedReport(BuildStartReport(info, seed), url);
        return;
    }
    TransferSeed transfer;
    // A transfer report carries the bytes gained since the last one, not the total. After a resume
    // at 300 bytes, a status at 500 reports 200, and the next at 650 reports 150.
    transfer.DownloadByte = done - reportedBytes;
    // Cut to 32 bits as the service's integer field expects.
    transfer.BPS = static_cast<int32_t>(static_cast<uint32_t>(status.speed));
    reportedBytes = done;
    const std::string transferText = BuildTransferReport(info, transfer);
    if (!final) {
        SendSeedReport(transferText, url);
        return;
    }
    const std::string endText = BuildEndReport(info, MakeEndSeed(status));
    // A pause keeps the count because the same file may go on; the other endings clear it. The
    // transfer text above already holds its difference, so the reset does not affect it.
    if (status.kind != StatusKind::Paused) {
        reportedBytes = 0;
    }
    // The transfer report goes first, so the last bytes are told before the file is closed. The
    // end report is sent even if this one fails.
    SendSeedReport(transferText, transferUrl);
    SendSeedReport(endText, url);
}

void SeedExchange::ReportOutcome(const InstallOutcome& outcome) {
    wxString url;
    // The outcome seed is optional, so its absence ends the call without a log line and before a
    // key is requested.
    if (!FindSeedUrl("postoutcome", url) || url.empty()) {
        return;
    }
    // Kept in a local variable: writing it to statusKey would replace the key that a running
    // file's reports still need.
    const std::string key = Narrow(RequestStatusKey(kKeyRequest));
    if (key.empty()) {
        Logger::ErrorLog("Insufficient key");
        return;
    }
    const ActionInfoData info = MakeInfo(key, outcome.group, outcome.url);
    OutcomeSeed seed;
    seed.SeedStatus = outcome.status;
    seed.ResultMessage = outcome.message;
    seed.FileByte = outcome.totalBytes;
    seed.CDNInfo = CdnInfo();
    seed.OSInfo = Narrow(wxGetOsDescription());
    seed.Language = Narrow(client.language);
    seed.Version = Narrow(outcome.version);
    SendSeedReport(BuildOutcomeReport(info, seed), url);
}
