#include "app/tidewell.h"

#include "download/curler.h"
#include "kiln/build_settings.h"
#include "platform/program_name.h"

Tidewell::Tidewell()
    : services(std::make_unique<Services>(kiln::settings::kGameConfigUrl,
                                          kiln::settings::kLanguageDocumentUrl)) {
    // The window's class is the program's name whatever the started file is
    // called, so the installed desktop entry (StartupWMClass) matches it. The
    // toolkit takes the frame's class from these two names.
    SetDesktopProgramName(kiln::settings::kProgramName);
    SetAppName(kiln::settings::kProgramName);
    SetClassName(kiln::settings::kProgramName);
    // Publishers' file servers log which program and version fetched.
    CURLer::SetUserAgent(wxString(kiln::settings::kProgramName) + "/" +
                         kiln::settings::kProgramVersion);
}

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
    // The build's report keys reach the window through here alone.
    return services->OpenWindow(
        arguments,
        {kiln::settings::kServicePublicKey, kiln::settings::kKeyText, kiln::settings::kReportIv,
         kiln::settings::kNonceMultiplier, kiln::settings::kNonceModulus},
        {kiln::settings::kForumUrl, kiln::settings::kRegisterUrl});
}

int Tidewell::OnExit() {
    try {
        return wxApp::OnExit();
    } catch (...) {
        return 0;
    }
}
