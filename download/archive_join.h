// Joins an archive delivered in numbered pieces.
#pragma once

#include <functional>

#include <wx/string.h>

// When archive ends in ".001" (D/game.zip.001), appends D/game.zip.002, .003,
// ... (up to the first missing number) to it in order and deletes each piece
// once it has been appended. Does nothing for any other name or a lone first
// piece. checkpoint runs before every block and may throw (stop_error) to end
// the job; a piece copied only in part is then cut off again, so that the
// archive and the remaining pieces can be joined later. Worker thread.
// Returns false, with an error line, when a piece cannot be read, written or
// deleted; the piece is then left in place and the archive holds the pieces
// before it.
bool JoinPieces(const wxString& archive, const std::function<void()>& checkpoint);
