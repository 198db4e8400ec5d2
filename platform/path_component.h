// How this system reads one component of a path: which names it keeps as
// written, and when two names are the same file's.
#pragma once

#include <filesystem>

#include <wx/string.h>

// True when a file made under component gets exactly that name, in the
// folder it is made in. Windows reads some names as a drive ("C:"), a data
// stream ("game.exe:x") or a device ("CON", "nul.txt"), strips trailing dots
// and spaces (".. " would climb), and takes no name holding < > " | ? * or a
// control character; Linux keeps every name.
bool IsPlainComponent(const wxString& component);

// True when the file system takes a and b for the same name (Windows ignores
// letter case).
bool SameComponent(const std::filesystem::path& a, const std::filesystem::path& b);

// name in one letter case, as a file system that ignores case files it
// (Windows: the system's own upper-case table; Linux: the toolkit's).
wxString CaseFolded(const wxString& name);
