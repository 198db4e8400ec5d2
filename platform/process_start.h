// Starting the installed program, or opening a file or folder with the
// desktop's default application. No shell is involved: paths are passed as
// single arguments. Any thread (call from one thread at a time).
#pragma once

#include <wx/string.h>

// path, when it is an executable regular file, is started directly with no
// arguments and its own folder as working folder, detached into its own
// session so that it outlives this process and leaves no zombie. Any other
// existing path is opened with OpenWithDefault. False when path does not
// exist or the program could not be started.
bool StartProgram(const wxString& path);

// Opens path with the desktop's default application ("xdg-open path", found
// on PATH), detached. False when the opener could not be started.
bool OpenWithDefault(const wxString& path);

// Opens folder in the desktop's file manager; false when folder does not
// exist or the opener could not be started.
bool OpenFolder(const wxString& folder);
