#include "session/session_table.h"

#include <array>
#include <cstddef>

namespace {

using A = SessionAction;
constexpr A _ = A::Ignore;
constexpr A Sh = A::Show;
constexpr A So = A::ShowOnly;

using Row = std::array<SessionAction, kSessionEventCount>;

// Columns, in SessionEvent's order:
//   Arm       Download  Pause     Resume    Close     StopYes   StopNo
//   StopCancel StartFailed Sized  DiskFull  Transfer  PausedNotice FileDone
//   Ended     Failure   DownloadComplete ExtractNotice ExtractDone
//   ExtractDamaged ExtractDiskFull
// A worker's notice is shown and reported in every state before the end; a
// click or answer the state does not expect is ignored.
constexpr Row kIdle = {A::Arm, A::Start, _,  _, A::Quit, _, _, _, A::StartRefused, _, _, Sh, Sh,
                       Sh,     Sh,       Sh, _, So,      _, _, _};
constexpr Row kArmed = {
    _,  _,  _,  A::Go, A::Quit, _, _, _, A::StartRefused, A::NoteSized, A::NoSpace, Sh, Sh,
    Sh, Sh, Sh, _,     So,      _, _, _};
constexpr Row kSizing = {_,       _,       A::Pause,    _,          A::Prompt, _,  _,
                         _,       _,       A::Release,  A::NoSpace, Sh,        Sh, Sh,
                         A::Fail, A::Fail, A::HandOver, So,         _,         _,  _};
constexpr Row kDownloading = {_,  _,  A::Pause, _,       A::Prompt, _,           _,  _, _, _, _,
                              Sh, Sh, Sh,       A::Fail, A::Fail,   A::HandOver, So, _, _, _};
constexpr Row kPaused = {_,
                         _,
                         _,
                         A::Resume,
                         A::Prompt,
                         _,
                         _,
                         _,
                         _,
                         A::NoteSized,
                         A::NoSpace,
                         Sh,
                         Sh,
                         Sh,
                         A::Fail,
                         A::Fail,
                         A::HandOver,
                         So,
                         A::Finish,
                         A::Damaged,
                         A::ExtractFull};
constexpr Row kResumed = {
    _,       _,       A::Pause,    _,          A::Prompt, _,          _,
    _,       _,       A::Release,  A::NoSpace, Sh,        Sh,         Sh,
    A::Fail, A::Fail, A::HandOver, So,         A::Finish, A::Damaged, A::ExtractFull};
constexpr Row kStopping = {
    _,  _,  _,  _,       _,       A::Keep, A::Discard, A::Return, _,       A::NoteSized, A::NoSpace,
    Sh, Sh, Sh, A::Fail, A::Fail, A::Hold, So,         A::Hold,   A::Hold, A::Hold};
// Ending by the player's choice: what the stopped workers say last is reported.
constexpr Row kStopByPlayer = {_, _, _, _, _, _, _, _, _, _, _, Sh, Sh, Sh, Sh, Sh, _, So, _, _, _};
// Ending on a failure: its end report has gone, the worker's Ended is not another.
constexpr Row kStopOnError = {_, _, _, _, _, _, _, _, _, _, _, Sh, Sh, Sh, So, So, _, So, _, _, _};
constexpr Row kDownloadDone = {_,  _,  _,  _,  _,  _, _,  _, A::Fail, _, _,
                               Sh, Sh, Sh, So, So, _, So, _, _,       _};
constexpr Row kExtracting = {_,  _,  A::Pause, _,  A::Prompt, _,          _,
                             _,  _,  _,        _,  Sh,        Sh,         Sh,
                             So, So, _,        So, A::Finish, A::Damaged, A::ExtractFull};
constexpr Row kAllDone = {_, _, _, _, _, _, _, _, _, _, _, So, So, So, So, So, _, So, _, _, _};
constexpr Row kNothing = {};

// Rows in DownloadState's numeric order (3 and 4 are not used).
constexpr std::array<Row, kDownloadStateCount> kTable = {
    kIdle,          // Idle 0
    kDownloading,   // Downloading 1
    kPaused,        // PausedByUser 2
    kNothing,       // 3
    kNothing,       // 4
    kResumed,       // ResumedByUser 5
    kStopByPlayer,  // StopKeepFiles 6
    kStopByPlayer,  // StopDeleteFiles 7
    kStopOnError,   // StopOnError 8
    kDownloadDone,  // DownloadDone 9
    kExtracting,    // Extracting 10
    kAllDone,       // AllDone 11
    kNothing,       // Exiting 12: late notices of stopped workers
    kArmed,         // Armed 13
    kSizing,        // Sizing 14
    kStopping,      // Stopping 15
};

}  // namespace

SessionAction ActionFor(DownloadState state, SessionEvent event) {
    const int row = static_cast<int>(state);
    const int column = static_cast<int>(event);
    if (row < 0 || row >= kDownloadStateCount || column < 0 || column >= kSessionEventCount) {
        return SessionAction::Ignore;
    }
    return kTable[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}
