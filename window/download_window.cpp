#include "window/download_window.h"

#include <wx/app.h>

DownloadWindow::DownloadWindow(GameConfig* config, ResumerInfo* resume,
                               DownloadWindowSettings settings)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame"),
      config(config),
      resume(resume),
      settings(std::move(settings)) {}

DownloadWindow::~DownloadWindow() = default;

void DownloadWindow::Initialise(MultiLang* language) {
    this->language = language;
    if (mainFrame == nullptr) {
        mainFrame = new wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                wxSize(620, 500), wxBORDER_NONE);
    }
}

void DownloadWindow::ShowWindow() {
    if (mainFrame == nullptr) {
        return;
    }
    mainFrame->Centre(wxBOTH);
    mainFrame->Show();
    wxTheApp->SetTopWindow(mainFrame);
}
