// Drives the real download window for bench/window.sh.
//
//   tidewell_window_bench CONFIG LANGUAGE
//       starts the program's services on these documents, opens the window,
//       presses Download and, while the download, the extraction and the
//       finish run, measures the gaps between the ticks of a 10 ms timer on
//       the GUI thread. Prints "longest_gap_ms=N" each time the longest gap
//       grows (the program ends the process itself once it is done), so the
//       last such line is the figure.
#include <cstdio>
#include <memory>

#include <wx/app.h>
#include <wx/timer.h>

#include "app/services.h"
#include "controls/image_button.h"
#include "window/download_window.h"
#include "window/download_window_helper.h"

namespace {

class BenchApp : public wxApp {
  public:
    bool OnInit() override {
        if (argc != 3) {
            std::fprintf(stderr, "usage: tidewell_window_bench CONFIG LANGUAGE\n");
            return false;
        }
        services = std::make_unique<Services>(argv[1], argv[2]);
        if (!services->InitializeServices() || !services->OpenWindow({}, ReportKeys{})) {
            return false;
        }
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        last = wxGetLocalTimeMillis();
        timer.Start(10);
        CallAfter([this] { PressDownload(); });
        return true;
    }

  private:
    void Tick() {
        const wxLongLong now = wxGetLocalTimeMillis();
        const long gap = (now - last).ToLong();
        last = now;
        if (gap > longest) {
            longest = gap;
            std::printf("longest_gap_ms=%ld\n", longest);
            std::fflush(stdout);
        }
    }

    // The shown button at the action button's place.
    void PressDownload() {
        DownloadWindow* window = services->GetDownloadWindow();
        wxWindow* top = GetTopWindow();
        if (window == nullptr || top == nullptr) {
            std::fprintf(stderr, "no window\n");
            std::exit(1);
        }
        for (wxWindow* child : top->GetChildren()) {
            auto* button = dynamic_cast<ImageButton*>(child);
            if (button != nullptr && button->IsShown() &&
                button->GetPosition() == window_layout::kActionButton.Position()) {
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                window->ProcessWindowEvent(click);
                return;
            }
        }
        std::fprintf(stderr, "no download button\n");
        std::exit(1);
    }

    std::unique_ptr<Services> services;
    wxTimer timer;
    wxLongLong last;
    long longest = 0;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
