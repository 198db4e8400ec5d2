// Where a file named by a url is stored inside a folder.
#pragma once

#include <optional>

#include <wx/string.h>

// The last part of url ("http://h/a/b.zip" gives "b.zip"), or nothing when it
// is empty, "." or "..".
std::optional<wxString> FileNameOfUrl(const wxString& url);

// folder joined with FileNameOfUrl(url), or nothing when the url names no file
// or the result would lie outside folder.
std::optional<wxString> LocalPathForUrl(const wxString& folder, const wxString& url);
