#include "app/tidewell.h"

#include "kiln/build_settings.h"

Tidewell::Tidewell()
    : services(std::make_unique<Services>(kiln::settings::kGameConfigUrl,
                                          kiln::settings::kLanguageDocumentUrl)) {}

bool Tidewell::OnInit() {
    // Ending the desktop session neither asks the user nor closes the window:
    // the toolkit's default handling of these two events must not run.
    Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) {});
    Bind(wxEVT_END_SESSION, [](wxCloseEvent&) {});
    if (!services->InitializeServices()) {
        return false;
    }
    std::vector<wxString> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    return services->OpenWindow(arguments);
}

int Tidewell::OnExit() {
    try {
        return wxApp::OnExit();
    } catch (...) {
        return 0;
    }
}
