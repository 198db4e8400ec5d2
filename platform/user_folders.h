// The current user's desktop and applications folders (XDG base and user
// directories). Read from the environment and the user's files on each call;
// any thread, as long as no other thread changes the environment.
#pragma once

#include <optional>
#include <vector>

#include <wx/string.h>

// The user's home folder: $HOME, else the password database's entry; empty
// when neither is known.
wxString UserHomeFolder();

// XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/...),
// else ~/Desktop. Nothing when that folder does not exist or is the home
// folder itself (desktops without desktop icons point it there).
std::optional<wxString> UserDesktopFolder();

// $XDG_DATA_HOME/applications when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/applications. The folder may not exist yet; empty when no
// home folder is known.
wxString UserApplicationsFolder();

// The applications folders of $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share), in that order: entries there are shadowed by an entry of the
// same file name in UserApplicationsFolder().
std::vector<wxString> SystemApplicationsFolders();
