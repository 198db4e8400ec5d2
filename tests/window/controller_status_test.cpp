// What a worker notice shows in the window.
#include "window/controller_fixture.h"

#include "download/status.h"
#include "download/worker_events.h"

namespace {

using enum DownloadState;

using enum StatusKind;

struct Shown {
    const char* name;
    Status status;
    const char* file;
    const char* gauge;
    int percent;
    const char* time;
    const char* rate;
};

Status Make(StatusKind kind, uint64_t total, uint64_t done, uint64_t speed, const char* url,
            const char* message = "") {
    Status status;
    status.kind = kind;
    status.totalBytes = total;
    status.doneBytes = done;
    status.speed = speed;
    status.url = url;
    // A failure's key, or a text to show.
    (kind == StatusKind::Error || kind == StatusKind::ExtractDone ? status.failureKey
                                                                  : status.text) = message;
    return status;
}

class StatusShownTest : public ControllerTest, public testing::WithParamInterface<Shown> {};

TEST_P(StatusShownTest, FillsLabelsAndGauge) {
    Configure({{"a.bin", "payload"}});
    OpenWindow();
    DownloadWindowProbe probe = Probe();
    const Shown& row = GetParam();
    probe.Notify(ID_DOWNLOAD_STATUS, row.status);
    EXPECT_EQ(probe.FileLabel(), row.file);
    EXPECT_EQ(probe.GaugeLabel(), row.gauge);
    EXPECT_EQ(probe.GaugePercent(), row.percent);
    EXPECT_EQ(probe.TimeLabel(), row.time);
    EXPECT_EQ(probe.RateLabel(), row.rate);
    EXPECT_EQ(probe.State(), Idle);
    EXPECT_EQ(exits, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, StatusShownTest,
    testing::Values(
        // Nothing known yet: the plain 0, no total, no time.
        Shown{"Empty", Make(Progress, 0, 0, 0, "http://h/files/a.bin"), "a.bin",
              "0 / Not available", 0, "", "Not available/s"},
        Shown{"Progress", Make(Progress, 2048, 1024, 512, "http://h/x/game.zip"), "game.zip",
              "1.0 KB / 2.0 KB", 50, "00:00:02", "512 B/s"},
        // Only progress notices change the speed, and a remaining time is
        // shown only beside the speed it comes from.
        Shown{"Resumed", Make(Resumed, 4096, 1024, 1024, "http://h/x/game.zip"), "game.zip",
              "1.0 KB / 4.0 KB", 25, "", "0KBps"},
        // Nothing arrives: the player is told why, with neither a rate nor a time.
        Shown{"WaitingForNetwork", Make(WaitingForNetwork, 4096, 1024, 0, "http://h/x/game.zip"),
              "Waiting for the network...", "1.0 KB / 4.0 KB", 25, "", ""},
        Shown{"Extracting", Make(ExtractProgress, 4096, 0, 0, "", "Installing..."), "Installing...",
              "0 / 4.0 KB", 0, "", ""},
        // The download succeeded: a failed extraction says the installation failed.
        Shown{"ExtractionFailed", Make(ExtractDone, 4096, 4096, 0, "", "E_UNEXPECTED"),
              "The game was downloaded but could not be installed.", "4.0 KB / 4.0 KB", 100, "",
              ""}),
    [](const testing::TestParamInfo<Shown>& info) { return info.param.name; });

}  // namespace
