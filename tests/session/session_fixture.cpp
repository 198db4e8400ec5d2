#include "session/session_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <wx/app.h>

#include "config/game_config_loader.h"
#include "report/test_keys.h"

namespace {

std::string DataFile(const char* name) {
    return std::string(TIDEWELL_TEST_DATA) + "/window/controller/" + name;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
}

}  // namespace

int RecordingObserver::Ask(const SessionBox& box) {
    session->BoxOpened();
    mostOpen = std::max(mostOpen, ++open);
    boxes.push_back(box);
    if (whileOpen) {
        whileOpen(box);
    }
    int answer = wxOK;
    if (box.kind == SessionBox::Kind::StopPrompt) {
        answer = answers.empty() ? wxCANCEL : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
    }
    --open;
    session->BoxClosed();
    return answer;
}

void PumpOnce(InstallSession& session) {
    if (wxTheApp != nullptr) {
        wxTheApp->ProcessPendingEvents();
    }
    session.DrainNotices();
}

SessionRig::SessionRig() {
    const std::string home = box.Join("home");
    std::filesystem::create_directories(home + "/Desktop");
    std::filesystem::create_directories(box.Join("state"));
    // The window validates (and makes) the folder before the session has it.
    std::filesystem::create_directories(Folder());
    box.WriteFile("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The desktop's opener, as far as the tests need one: it notes what it opened.
    const std::string opener =
        box.WriteFile("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> \"$HOME/opened\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    static const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (box.Join("bin") + ":" + path).c_str(), 1);
    MultiLangLoader::Load(DataFile("language.xml"), language, "en_US");
}

SessionRig::~SessionRig() {
    session.reset();
}

void SessionRig::Configure(const std::vector<File>& files, const std::string& actions,
                           bool reported) {
    std::string list;
    for (const File& file : files) {
        const std::string path = "/files/" + file.name;
        if (file.slowSize.count() > 0 || file.live) {
            // The header-only request waits; the file itself is served at once.
            auto live = file.live;
            if (!live) {
                live = std::make_shared<LiveContent>();
                live->Set(file.content);
            }
            const auto wait = file.slowSize;
            server.Http().Get(
                path, [live, wait](const httplib::Request& request, httplib::Response& reply) {
                    if (request.method == "HEAD") {
                        std::this_thread::sleep_for(wait);
                    }
                    const std::string content = live->Get();
                    size_t first = 0;
                    if (request.has_header("Range")) {
                        first = std::stoull(request.get_header_value("Range").substr(6));
                        reply.status = 206;
                        reply.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                              std::to_string(content.size() - 1) +
                                                              "/" + std::to_string(content.size()));
                    }
                    reply.set_content(content.substr(first), "application/octet-stream");
                });
        } else {
            server.ServeBytes(path, file.content, file.options);
        }
        list += "<file group=\"g\" id=\"" + file.name + "\" url=\"@BASE@" + path + "\" hash=\"" +
                std::to_string(file.content.size()) + "\"/>";
    }
    server.ServeBytes("/probe.xml", "<probe/>");
    server.Start();
    while (list.find("@BASE@") != std::string::npos) {
        Replace(list, "@BASE@", server.Url(""));
    }
    std::string text = test::Sandbox::ReadFile(DataFile("game.xml.in"));
    Replace(text, "@FILES@", list);
    Replace(text, "@ACTIONS@", actions);
    Replace(text, "@WEBVIEW@", "");
    if (reported) {
        ReportServiceOptions options = test::TestServiceOptions();
        options.milisecond = 0;  // every progress notice is reported
        service = std::make_unique<ReportService>(options);
        std::string error;
        ASSERT_TRUE(service->Start(error)) << error;
        std::string seeds = "<seeds>";
        for (const char* type : {"getseedkey", "poststart", "postseed", "postend"}) {
            seeds +=
                "<seed type=\"" + std::string(type) + "\" url=\"" + service->Url(type) + "\"/>";
        }
        Replace(text, "<seeds></seeds>", seeds + "</seeds>");
    }
    configPath = box.WriteFile("game.xml", text);
    Reload();
}

void SessionRig::Reload() {
    config = std::make_unique<GameConfig>();
    GameConfigLoader loader(configPath, *config);
    loader.Load(language);
    resume = std::make_unique<ResumerInfo>(CheckResume(RecordFile(), config->GetFiles()));
}

InstallSession& SessionRig::Open(bool shown) {
    session.reset();
    observer = RecordingObserver();
    SessionSettings settings;
    settings.resumeFilePath = RecordFile();
    settings.arguments = {"--from-test"};
    settings.instanceKey = "0123456789abcdef0123456789abcdef01234567";
    settings.probeUrl = server.Url("/probe.xml");
    settings.reportKeys = test::TestReportKeys();
    settings.uncompressingText = "Installing";
    settings.exitProcess = [this](int) { ++exits; };
    session = std::make_unique<InstallSession>(config.get(), resume.get(), std::move(settings));
    observer.session = session.get();
    session->SetObserver(&observer);
    if (shown) {
        session->Shown();
    }
    return *session;
}

bool SessionRig::PumpUntil(const std::function<bool()>& predicate,
                           std::chrono::milliseconds deadline) {
    return test::WaitFor(predicate, deadline, [this] { PumpOnce(*session); });
}

std::vector<ReportRecord> SessionRig::Reports() const {
    return service != nullptr ? service->Records() : std::vector<ReportRecord>();
}

std::string SessionRig::Shortcut() const {
    return box.Join("home/Desktop/Resume Controller Test.desktop");
}

std::string SessionRig::Downloaded(const std::string& name) const {
    const std::string path = box.Join("downloads/" + name);
    return std::filesystem::exists(path) ? test::Sandbox::ReadFile(path) : std::string();
}

bool SessionRig::Opened() const {
    return std::filesystem::exists(box.Join("home/opened"));
}
