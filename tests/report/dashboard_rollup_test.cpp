// The dashboard's rollup: installs counted from their files' reports, and
// figures that stay bounded whatever the reports hold.
#include <gtest/gtest.h>

#include "tools/report_service/dashboard_page.h"
#include "tools/report_service/dashboard_rollup.h"

namespace {

constexpr std::time_t kNow = 1767225600;  // 2026-01-01 00:00 UTC

// Builds one report. An empty machine stays empty instead of becoming " (-)", so later reports of
// a file can leave it out and be matched by their key.
DashboardRow Row(const char* endpoint, const std::string& key, int seedStatus,
                 const std::string& machine = "", std::time_t at = kNow) {
    DashboardRow row;
    row.endpoint = endpoint;
    row.key = key;
    row.received = at;
    row.fields.group = "game";
    row.fields.machine = machine.empty() ? "" : machine + " (-)";
    row.fields.os = "Linux";
    row.fields.language = "en";
    row.fields.seedStatus = seedStatus;
    return row;
}

// The range runs from an hour before kNow to a week after it, wide enough for the times these
// tests use.
DashboardSummary All(const DashboardRollup& rollup, const std::string& group = "") {
    return rollup.Summarize({kNow - 3600, kNow + 7 * 24 * 3600, group});
}

// A file of an install: start, one transfer, end.
void File(DashboardRollup& rollup, const std::string& key, const std::string& machine, int end,
          std::time_t at = kNow) {
    rollup.Add(Row("poststart", key, 1, machine, at));
    DashboardRow transfer = Row("postseed", key, -1, "", at);
    // 3 MiB per second, which the tests read back by shifting the median right by 20.
    transfer.fields.bps = 3 << 20;
    rollup.Add(transfer);
    DashboardRow last = Row("postend", key, end, "", at);
    last.fields.resultMessage = end == 30 ? "E_DISKFULL" : "";
    rollup.Add(last);
}

TEST(DashboardRollup, AnInstallOfThreeFilesIsOneInstallDownloadedOnceItsLastFileIsDone) {
    DashboardRollup rollup(48);
    File(rollup, "K1", "7", 20);
    // Done so far, as far as the service can tell ...
    EXPECT_EQ(All(rollup).downloaded, 1);
    File(rollup, "K2", "7", 20);
    File(rollup, "K3", "7", 20);
    // Three keys from one machine and group make one install; its nine reports are three for each
    // file.
    const DashboardSummary summary = All(rollup);
    EXPECT_EQ(summary.started, 1);
    EXPECT_EQ(summary.downloaded, 1);
    EXPECT_EQ(summary.players, 1);
    EXPECT_EQ(summary.reports, 9);
    // The shift drops the fraction, so a median between 3 and just under 4 MiB passes.
    EXPECT_EQ(summary.medianBytesPerSecond >> 20, 3);
    // ... while a file is open again it is not.
    rollup.Add(Row("poststart", "K4", 1, "7"));
    EXPECT_EQ(All(rollup).downloaded, 0);
}

// Three machines, three ends: the first goes through to the game's start, the second fails in the
// download, and the third downloads but fails in the install. Hence two downloaded and two failed,
// with the third counted in both.
TEST(DashboardRollup, OutcomesCarryTheInstallThroughTheFunnelAndFailuresKeepTheirStage) {
    DashboardRollup rollup(48);
    File(rollup, "K1", "1", 20);
    for (const int status : {40, 50, 60}) {
        // The outcomes come under a key that no file used, so the machine has to tie them to the
        // install.
        DashboardRow outcome = Row("postoutcome", "Ko", status, "1", kNow + 90);
        outcome.fields.version = "1.4";
        rollup.Add(outcome);
    }
    File(rollup, "K2", "2", 30);  // the download fails
    File(rollup, "K3", "3", 20);
    // A failure after the download must not take back that the download was done.
    DashboardRow damaged = Row("postoutcome", "Kd", 51, "3");
    damaged.fields.resultMessage = "damaged";
    rollup.Add(damaged);
    const DashboardSummary summary = All(rollup);
    EXPECT_EQ(summary.started, 3);
    EXPECT_EQ(summary.downloaded, 2);
    EXPECT_EQ(summary.installed, 1);
    EXPECT_EQ(summary.gameStarted, 1);
    EXPECT_EQ(summary.failed, 2);
    ASSERT_EQ(summary.failures.size(), 2u);
    // The label is the stage followed by the report's message, so equal messages from different
    // stages stay apart.
    EXPECT_EQ(summary.failures[0].label, "download: E_DISKFULL");
    EXPECT_EQ(summary.failures[1].label, "install: damaged");
    ASSERT_EQ(summary.versions.size(), 2u);  // 1.4, and the failed one's empty version
    // Ninety seconds from the first start to the installed outcome, in its half-octave.
    EXPECT_GE(summary.medianInstallSeconds, 64);
    // Ninety lies between 64 and 128. The bounds are loose because the median comes from a bucket
    // and is not the exact time.
    EXPECT_LE(summary.medianInstallSeconds, 128);
}

// K1 and K2 are two files of machine 1, so they give one paused install but two pauses.
TEST(DashboardRollup, PausesAreCountedAndAnInstallWithoutAReportForADayIsAbandoned) {
    DashboardRollup rollup(48);
    rollup.Add(Row("poststart", "K1", 1, "1"));
    rollup.Add(Row("postend", "K1", 10));
    rollup.Add(Row("poststart", "K2", 2, "1"));
    rollup.Add(Row("postend", "K2", 10));
    File(rollup, "K3", "2", 20);
    // All reports came at kNow, so one second before the limit nothing is abandoned and one second
    // after it is.
    rollup.Sweep(kNow + DashboardRollup::kAbandonAfter - 1);
    EXPECT_EQ(All(rollup).abandoned, 0);
    rollup.Sweep(kNow + DashboardRollup::kAbandonAfter + 1);
    const DashboardSummary summary = All(rollup);
    EXPECT_EQ(summary.started, 2);
    EXPECT_EQ(summary.paused, 1);
    EXPECT_EQ(summary.pauses, 2);
    EXPECT_EQ(summary.abandoned, 1);  // the downloaded one is not
    // The downloaded install is dropped from the open ones as well, although it does not count as
    // abandoned.
    EXPECT_EQ(rollup.OpenInstalls(), 0u);
}

// Machine 1 appears in two groups, which makes two installs; with machine 2 that is three.
TEST(DashboardRollup, TheRangeAndTheGroupChooseTheInstalls) {
    DashboardRollup rollup(72);
    File(rollup, "K1", "1", 20, kNow);
    File(rollup, "K2", "2", 20, kNow + 5 * 3600);
    DashboardRow dlc = Row("poststart", "K3", 1, "1", kNow + 5 * 3600);
    dlc.fields.group = "dlc";
    rollup.Add(dlc);
    EXPECT_EQ(All(rollup).started, 3);
    EXPECT_EQ(All(rollup, "dlc").started, 1);
    EXPECT_EQ(All(rollup, "none such").started, 0);
    // The start at kNow lies before this range, which leaves the two that came five hours later.
    EXPECT_EQ(rollup.Summarize({kNow + 3600, kNow + 24 * 3600, ""}).started, 2);
    EXPECT_EQ(rollup.Summarize({kNow, kNow + 3600, "game"}).started, 1);
}

// Anyone holding a downloader can send reports: a flood of distinct and
// huge texts leaves a page of the same small size, with the rest as "other".
TEST(DashboardRollup, HostileLabelsAreCutAndTheRestCountsAsOther) {
    DashboardRollup rollup(48);
    const std::string huge(8 << 10, 'x');
    // Each has a machine of its own, so none is merged into another.
    const long installs = 48000;
    for (long i = 0; i < installs; ++i) {
        DashboardRow row = Row("poststart", "K" + std::to_string(i), 1, std::to_string(i));
        row.fields.os = std::to_string(i) + huge;
        // Half of the installs share one real group, which must stay on top of the flood of groups
        // seen once.
        row.fields.group = i % 2 == 0 ? "game" : "group " + std::to_string(i) + huge;
        row.fields.language = std::to_string(i) + "<script>";
        rollup.Add(row);
    }
    const DashboardSummary summary = All(rollup);
    EXPECT_EQ(summary.started, installs);
    for (const auto* list : {&summary.systems, &summary.languages, &summary.groups}) {
        // The kTop largest labels plus the one that gathers the rest.
        ASSERT_EQ(list->size(), DashboardRollup::kTop + 1);
        EXPECT_EQ(list->back().label, "other");
        long total = 0;
        for (const auto& count : *list) {
            // The ellipsis takes three bytes in UTF-8.
            EXPECT_LE(count.label.size(), DashboardRollup::kLabelLength + 3);  // and "…"
            total += count.value;
        }
        // Labels may be cut or gathered, but no install may drop out of the count.
        EXPECT_EQ(total, installs);
    }
    EXPECT_EQ(summary.groups.front().label, "game");
    EXPECT_EQ(summary.groups.front().value, installs / 2);
    const std::string page = RenderDashboard(summary, "Tidewell installs", "memory", kNow);
    // The systems alone sent some 375 MiB of text (48000 times 8 KiB), so the page's size must not
    // follow the input's.
    EXPECT_LT(page.size(), 64u << 10);
    // Every language sent held this tag, so a label written without escaping would show up here.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_LT(DashboardJson(summary).size(), 16u << 10);
}

TEST(DashboardRollup, OpenInstallsAreBounded) {
    DashboardRollup rollup(48);
    const size_t many = DashboardRollup::kOpenInstalls + 1000;
    // Goes 1000 past the cap with distinct machines, so each report opens a new install.
    for (size_t i = 0; i < many; ++i) {
        rollup.Add(Row("poststart", "K" + std::to_string(i), 1, std::to_string(i)));
    }
    EXPECT_EQ(rollup.OpenInstalls(), DashboardRollup::kOpenInstalls);
    EXPECT_EQ(All(rollup).started, static_cast<long>(many));  // counted all the same
}

// A label beginning with "=" gets an apostrophe in front, so a spreadsheet takes it as text.
// Quotes inside are doubled and the field is quoted. The label with a comma is quoted too but gets
// no apostrophe.
TEST(DashboardRollup, TheCsvMarksALabelASpreadsheetWouldRun) {
    DashboardSummary summary;
    summary.failures = {{"=HYPERLINK(\"http://x\")", 1}, {"plain, with a comma", 2}};
    const std::string csv = DashboardCsv(summary);
    // The line breaks in the searched text pin the whole row: nothing may stand before or after
    // it.
    EXPECT_NE(csv.find("\r\nfailures,\"'=HYPERLINK(\"\"http://x\"\")\",1\r\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\r\nfailures,\"plain, with a comma\",2\r\n"), std::string::npos);
}

}  // namespace
