// Joins an archive delivered in numbered pieces.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

#include <wx/string.h>

// The amounts of work between two stop checks. Each step at the default sizes
// takes a few milliseconds to a few tens of them on a desktop disk.
struct JoinSteps {
    // Bytes appended to the first piece.
    size_t copy = 16 << 20;
    // Bytes of a joined piece handed back to the file system.
    off_t release = 128 << 20;
};

// When archive ends in ".001" (D/game.zip.001), appends D/game.zip.002, .003,
// ... (up to the first missing number) to it in order, removing each piece
// once its bytes are in the first one (on a thread of its own, while the next
// piece is appended; the call returns when all are gone). Does nothing for any other name or a
// lone first piece. checkpoint runs between steps and may throw (stop_error)
// to end the job; a failure returns false with an error line.
//
// Before the first byte is appended, the sizes of the first piece and of the
// pieces are recorded beside the first piece (JoinRecordPath), and the record
// goes only when the last piece has. A join cut short by a stop, a failure or
// a kill of the process is continued by the next call from that record: bytes
// appended after the last whole piece are cut off first, so no piece is ever
// appended twice. (A piece goes once its bytes are written, not once they are
// on the disk: waiting for the disk would bind the join to its write speed,
// so a power loss just after can lose them; the next call then fails, and
// the log says why.) Worker thread.
bool JoinPieces(const wxString& archive, const std::function<void()>& checkpoint,
                const JoinSteps& steps = {});
