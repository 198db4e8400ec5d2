// A real install session over real documents, real workers, a local file
// server and the real report service, watched by an observer that answers
// every box.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "config/resumer_info.h"
#include "session/install_session.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "tools/report_service/report_service.h"

// Records what the session shows and asks; answers the stop prompt from
// answers (Cancel when empty) and every other box with OK. whileOpen runs
// inside each box, as events do inside a real box's nested loop.
class RecordingObserver : public SessionObserver {
  public:
    void OnStateChanged(DownloadState state) override { states.push_back(state); }
    void OnSized(uint64_t, uint64_t) override { ++sized; }
    void OnStatus(const Status& status) override {
        shown.push_back(status.kind);
        shownUrls.push_back(status.url);
    }
    int Ask(const SessionBox& box) override;
    void OnExit() override { ++hidden; }

    InstallSession* session = nullptr;
    std::vector<DownloadState> states;
    std::vector<StatusKind> shown;
    std::vector<wxString> shownUrls;
    std::vector<SessionBox> boxes;
    std::deque<int> answers;
    std::function<void(const SessionBox&)> whileOpen;
    int sized = 0;
    int hidden = 0;
    int open = 0;
    int mostOpen = 0;
};

// A file's content that a test may change between two starts.
struct LiveContent {
    std::mutex lock;
    std::string content;

    void Set(std::string bytes) {
        std::lock_guard<std::mutex> guard(lock);
        content = std::move(bytes);
    }
    std::string Get() {
        std::lock_guard<std::mutex> guard(lock);
        return content;
    }
};

// Everything one session needs, made afresh for each: a sandbox for its
// home, folder and record, the servers and the documents.
class SessionRig {
  public:
    SessionRig();
    ~SessionRig();
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // A file of the configuration, served with ranges; a slow size query
    // holds the header-only request that long.
    struct File {
        std::string name;
        std::string content;
        test::BodyOptions options{};
        std::chrono::milliseconds slowSize{0};
        // Set: the file is served from here, as it is at each request.
        std::shared_ptr<struct LiveContent> live{};
    };

    // Serves files (and the report service's endpoints when reported), writes
    // the configuration with actions, loads it and checks the record.
    void Configure(const std::vector<File>& files, const std::string& actions = {},
                   bool reported = true);
    // Loads the documents again (the record checked again), as a new start.
    void Reload();
    // A new session (the old one gone), shown unless told otherwise.
    InstallSession& Open(bool shown = true);
    // Runs the session's events until predicate holds; false after deadline.
    bool PumpUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Waits until the reports of the session are all in (the session has ended).
    std::vector<ReportRecord> Reports() const;

    std::string Folder() const { return box.Join("downloads"); }
    std::string RecordFile() const { return box.Join("state/resumer.xml"); }
    std::string Shortcut() const;
    std::string Downloaded(const std::string& name) const;
    // Whether the desktop was asked to open a folder (a game without a program started).
    bool Opened() const;

    test::Sandbox box;
    test::TestServer server;
    std::unique_ptr<ReportService> service;
    MultiLang language;
    std::unique_ptr<GameConfig> config;
    std::unique_ptr<ResumerInfo> resume;
    std::unique_ptr<InstallSession> session;
    RecordingObserver observer;
    int exits = 0;
    std::string configPath;
};

class SessionTest : public testing::Test, public SessionRig {};

// The toolkit's pending events and the session's notices, once.
void PumpOnce(InstallSession& session);
