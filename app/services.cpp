#include "app/services.h"

#include <exception>
#include <stdexcept>

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "config/game_config.h"
#include "config/game_config_loader.h"
#include "install/manifest_fetch.h"
#include "kiln/errors.h"
#include "window/download_window.h"

namespace {

const char kStartupFailureText[] =
    "An unknown error occurred during initialization. \r\nPlease restart the downloader.";

// Error messages are narrow text; a message that is not UTF-8 (bytes copied
// from a hostile document) must still reach the log.
wxString MessageText(const char* what) {
    const wxString text = wxString::FromUTF8(what);
    if (text.empty() && what[0] != '\0') {
        return wxString(what, wxConvISO8859_1);
    }
    return text;
}

}  // namespace

Services::Services(const wxString& configLocation, const wxString& languageLocation,
                   std::chrono::seconds startupTime)
    : libraries(std::make_shared<Libraries>()),
      logger(std::make_shared<Logger>()),
      rerunProtector(std::make_shared<RerunProtector>()),
      baseInfo(std::make_shared<BaseInfo>()),
      multiLang(std::make_shared<MultiLang>()),
      gameConfig(std::make_shared<GameConfig>()),
      resumerInfo(std::make_shared<ResumerInfo>()),
      configLocation(configLocation),
      languageLocation(languageLocation),
      resumeFileName("resumer.xml"),
      startupTime(startupTime) {
    // Until the log file is open, lines go to standard error: the toolkit's
    // GUI target would pop each one up as a second box after a start-up error.
    if (dynamic_cast<wxLogGui*>(wxLog::GetActiveTarget()) != nullptr) {
        delete wxLog::SetActiveTarget(new wxLogStderr());
    }
}

Services::~Services() {
    libraries.reset();
    logger.reset();
    rerunProtector.reset();
    baseInfo.reset();
    multiLang.reset();
    gameConfig.reset();
    resumerInfo.reset();
}

wxString Services::GetResumeFilePath() const {
    return wxFileName(baseInfo->dataFolder, resumeFileName).GetFullPath();
}

bool Services::InitializeServices() {
    // One deadline for every document: nothing is on screen until they are in.
    const auto end = std::chrono::steady_clock::now() + startupTime;
    const GiveUp late = [end] { return std::chrono::steady_clock::now() >= end; };
    int step = 0;
    try {
        MultiLangLoader::Load(languageLocation, *multiLang, late);
        ++step;
        ClaimInstance();
        ++step;
        OpenLog();
        ++step;
        LoadGameConfig(late);
        ++step;
        if (!CheckVersion()) {
            return false;
        }
        ++step;
        *resumerInfo = CheckResume(GetResumeFilePath(), gameConfig->GetFiles());
        FindInstall(late);
        return true;
    } catch (const app_close_error&) {
        return false;
    } catch (const std::exception& error) {
        // Not only std::runtime_error: a hostile document may make a library
        // raise anything, and start-up must still end with the box.
        const wxString reason =
            late() ? wxString::Format(" (start-up took over %d s)", int(startupTime.count()))
                   : wxString();
        ReportFailure(step, MessageText(error.what()) + reason);
    } catch (...) {
        ReportFailure(step, "unknown error");
    }
    return false;
}

void Services::ClaimInstance() {
    const wxString key = InstanceKey(configLocation);
    if (!rerunProtector->Acquire(key)) {
        wxMessageBox(multiLang->GetText("E_RERUN"), "Error", wxOK | wxICON_INFORMATION);
        throw app_close_error();
    }
    baseInfo->instanceKey = key;
    baseInfo->configUrl = configLocation;
    baseInfo->dataFolder = DataFolderPath(key);
    // A folder that cannot be made only costs the log and the resume record.
    wxLogNull quiet;
    wxFileName::Mkdir(baseInfo->dataFolder, 0777, wxPATH_MKDIR_FULL);
}

void Services::OpenLog() {
    // A log that cannot be opened is not a reason to stop.
    logger->Open(baseInfo->dataFolder + wxDateTime::Now().Format("%Y-%m-%d") + ".log");
}

void Services::LoadGameConfig(const GiveUp& late) {
    GameConfigLoader loader(baseInfo->configUrl, *gameConfig, late);
    loader.Load(*multiLang);
    loader.LoadThrowSettings();
    loader.FillClientInfo();
}

bool Services::VersionAllowsStart(const wxString& version) {
    if (version.empty() || version.IsSameAs("1.0", false)) {
        return true;
    }
    // Independent of the user's locale: "1.1" must read as 1.1 everywhere.
    double number = 0;
    if (!version.ToCDouble(&number)) {
        return true;
    }
    return !(number > 1.0);
}

bool Services::CheckVersion() {
    if (VersionAllowsStart(gameConfig->GetPatch().version)) {
        return true;
    }
    const wxString text = multiLang->GetText("E_DOWNLOAD");
    wxMessageBox(text, "Notice", wxOK | wxICON_INFORMATION);
    Logger::ErrorLog(text);
    return false;
}

void Services::FindInstall(const GiveUp& late) {
    const ManifestInfo& manifest = gameConfig->GetManifest();
    if (manifest.url.empty()) {
        return;  // as before manifests: nothing recorded, nothing to verify
    }
    wxFileName folder = wxFileName::DirName(baseInfo->dataFolder);
    installDataFolder = folder.GetPath().utf8_str();
    try {
        // A start-up document like the others, so that the install can be recorded.
        manifestBytes = FetchManifest(manifest, late);
        for (const ManifestPiece& piece : ReadGameManifest(manifestBytes).pieces) {
            pieceSha256[wxString::FromUTF8(piece.name)] = piece.sha256;
        }
    } catch (const std::exception& error) {
        manifestBytes.clear();
        pieceSha256.clear();
        Logger::WarnLog("No manifest : " + MessageText(error.what()));
    }
    Recovery recovery = Recovery::Nothing;
    installedGame =
        FindInstalledGame(installDataFolder, std::string(manifest.sha256.utf8_str()), recovery);
}

void Services::ReportFailure(int step, const wxString& message) {
    if (step == 0) {
        // No language document, so no texts: the one fixed message.
        wxMessageBox(kStartupFailureText, "Error", wxOK | wxICON_ERROR);
        return;
    }
    const wxString text = multiLang->GetText("E_INIT");
    Logger::ErrorLog(text + "\n detail(" + wxString::Format("%d", step) + ") : " + message);
    wxMessageBox(text, "Error", wxOK | wxICON_ERROR);
}

bool Services::OpenWindow(const std::vector<wxString>& arguments, const ReportKeys& reportKeys,
                          const LinkTargets& linkTargets) {
    try {
        DownloadWindowSettings settings;
        settings.resumeFilePath = GetResumeFilePath();
        settings.arguments = arguments;
        settings.instanceKey = baseInfo->instanceKey;
        settings.probeUrl = baseInfo->configUrl;
        settings.reportKeys = reportKeys;
        // Released as the program ends, before the last reports are sent.
        settings.releaseGuard = [guard = rerunProtector] { guard->Release(); };
        settings.installDataFolder = installDataFolder;
        settings.manifestBytes = manifestBytes;
        settings.pieceSha256 = pieceSha256;
        settings.installed = installedGame;
        settings.linkTargets = linkTargets;
        downloadWindow = new DownloadWindow(gameConfig.get(), resumerInfo.get(), settings);
        downloadWindow->Initialise(multiLang.get());
        downloadWindow->ShowWindow();
        return true;
    } catch (const std::exception& error) {
        const wxString text = multiLang->GetText("E_UNEXPECTED");
        wxMessageBox(text, "Error", wxOK | wxICON_ERROR);
        Logger::ErrorLog(text + "\n detail : " + MessageText(error.what()));
    } catch (...) {
        const wxString text = multiLang->GetText("E_UNEXPECTED");
        wxMessageBox(text, "Error", wxOK | wxICON_ERROR);
        Logger::ErrorLog(text + "\n detail : unknown error");
    }
    return false;
}
