// Joins an archive delivered in numbered pieces.
#pragma once

#include <functional>

#include <wx/string.h>

// When archive ends in ".001" (D/game.zip.001), appends D/game.zip.002, .003,
// ... (up to the first missing number) to it in order, then deletes them. Does
// nothing for any other name or a lone first piece. checkpoint runs before
// every block and may throw (stop_error) to end the job. Until every piece has
// been appended, a stop (the exception passes on) or a failure (false, with
// an error line) cuts the first piece back to its own bytes and leaves every
// piece in place, so that a later run joins them again. Worker thread.
bool JoinPieces(const wxString& archive, const std::function<void()>& checkpoint);
