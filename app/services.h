// The program's process-wide services and the start-up sequence that fills them.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "app/base_info.h"
#include "app/libraries.h"
#include "app/rerun_protector.h"
#include "config/game_config.h"
#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "install/installed_game.h"
#include "kiln/log/logger.h"
#include "report/report_types.h"
#include "window/download_window_helper.h"

class DownloadWindow;

// Owns every service for the whole run. The application builds one from the
// compiled-in document locations; tests build their own with other locations.
// Everything here runs on the GUI thread; once InitializeServices has
// succeeded the services are only read, and the accessors may be used from
// any thread. The accessors never return null.
class Services {
  public:
    // The start-up's documents must arrive within this; a step still waiting
    // then fails with its box.
    static constexpr std::chrono::seconds kStartupTime{20};

    Services(const wxString& configLocation, const wxString& languageLocation,
             std::chrono::seconds startupTime = kStartupTime);
    // Releases the services in a fixed order: libraries, log, guard, the rest.
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // Runs the numbered start-up steps: language document, single instance
    // and data folder, log file, game configuration, version check, resume
    // check, all within startupTime. True when all passed. On failure the user
    // has been shown one message box (and the log has the reason) and false is
    // returned. Never raises.
    bool InitializeServices();

    // Creates, initialises and shows the download window. False after
    // showing "E_UNEXPECTED" when that raises. arguments are the command-line
    // arguments after the program name, handed on to the resume shortcut;
    // the window reports with reportKeys, and its links lead to linkTargets
    // where the configuration names none.
    bool OpenWindow(const std::vector<wxString>& arguments, const ReportKeys& reportKeys,
                    const LinkTargets& linkTargets = {});

    Logger* GetLogger() const { return logger.get(); }
    MultiLang* GetMultiLang() const { return multiLang.get(); }
    BaseInfo* GetBaseInfo() const { return baseInfo.get(); }
    GameConfig* GetGameConfig() const { return gameConfig.get(); }
    ResumerInfo* GetResumerInfo() const { return resumerInfo.get(); }
    // The window once OpenWindow has created it, else null. The toolkit owns it.
    DownloadWindow* GetDownloadWindow() const { return downloadWindow; }
    // dataFolder joined with "resumer.xml".
    wxString GetResumeFilePath() const;

    // The version check's rule: true when version lets start-up continue
    // (empty, "1.0" in any case, not a number, or not above 1.0).
    static bool VersionAllowsStart(const wxString& version);

  private:
    void ClaimInstance();
    void OpenLog();
    void LoadGameConfig(const GiveUp& late);
    bool CheckVersion();
    // With a manifest in the configuration: fetches it and finds the game an
    // earlier run installed (an interrupted update completed first). A
    // manifest still arriving when late answers true is done without.
    void FindInstall(const GiveUp& late);
    void ReportFailure(int step, const wxString& message);

    std::shared_ptr<Libraries> libraries;
    std::shared_ptr<Logger> logger;
    std::shared_ptr<RerunProtector> rerunProtector;
    std::shared_ptr<BaseInfo> baseInfo;
    std::shared_ptr<MultiLang> multiLang;
    std::shared_ptr<GameConfig> gameConfig;
    std::shared_ptr<ResumerInfo> resumerInfo;
    DownloadWindow* downloadWindow = nullptr;
    std::string installDataFolder;
    std::string manifestBytes;
    std::map<wxString, Sha256Digest> pieceSha256;
    std::optional<InstalledGame> installedGame;
    wxString configLocation;
    wxString languageLocation;
    wxString resumeFileName;
    std::chrono::seconds startupTime;
};
