// One game file of the configuration: what the resume record is checked against.
#pragma once

#include <wx/string.h>

struct FileEntry {
    wxString group;
    wxString url;
    wxString hash;
    wxString id;
};
