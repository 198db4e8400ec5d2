// The controller of the download window: carries one download from the choice
// of folder to the start of the installed program.
#pragma once

#include <functional>
#include <vector>

#include "window/download_window_toolkit.h"

#include <wx/frame.h>
#include <wx/string.h>

class GameConfig;
class ResumerInfo;
class MultiLang;

// What the application hands the window besides the documents.
struct DownloadWindowSettings {
    // Where the resume record is written and deleted.
    wxString resumeFilePath;
    // The program's command-line arguments after its name, copied into the
    // resume shortcut.
    std::vector<wxString> arguments;
    // Ends the process; the default flushes the log and exits with the status.
    std::function<void(int)> exitProcess;
};

// Everything runs on the GUI thread. The frame itself is never shown: it is the
// event sink; the visible window is built by Initialise.
class DownloadWindow : public wxFrame {
  public:
    // config and resume are not owned and must outlive the window.
    DownloadWindow(GameConfig* config, ResumerInfo* resume, DownloadWindowSettings settings);
    ~DownloadWindow() override;

    void Initialise(MultiLang* language);
    void ShowWindow();

  private:
    GameConfig* config;
    ResumerInfo* resume;
    DownloadWindowSettings settings;
    MultiLang* language = nullptr;
    wxFrame* mainFrame = nullptr;
};
