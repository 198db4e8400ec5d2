// The game configuration in memory: files, actions, report endpoints, window.
#pragma once

#include <memory>
#include <vector>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/string.h>

#include "config/file_entry.h"
#include "download/segmented_transfer.h"
#include "report/report_types.h"

struct ActionEntry {
    wxString type;
    wxString target;
    wxString os;  // the system it is for ("linux", "windows"); empty: every system
};

struct PatchInfo {
    wxString version;
    wxString url;
    wxString hash;
};

// One control of the window. The loader gives every control the normal GUI
// font and black before reading its attributes; image stays invalid (!IsOk)
// when the control has none.
struct CtrlEntry {
    wxString id;
    wxFont font;
    wxColour colour = wxColour(0, 0, 0);
    wxImage image;
    wxString href;
    wxString text;
};

struct Window {
    std::vector<CtrlEntry> controls;
    wxString id;
    wxString title;
    wxFont font;  // the normal GUI font once loading has begun
    wxColour colour = wxColour(0, 0, 0);

    // The first control whose id equals id ignoring case, or nullptr.
    const CtrlEntry* FindCtrl(const wxString& id) const;
};

// The optional manifest element: where the game's manifest is published
// (config/game_manifest.h) and what it must be. All empty when the
// configuration has none; the values are stored as written.
struct ManifestInfo {
    wxString url;
    wxString sha256;  // 64 hex digits: the manifest document's digest
    wxString size;    // the document's size in bytes, decimal
};

// The optional transfer element: other base locations of the files (a
// file's mirror is a base joined with the file name of its url) and how the
// files are fetched. Without it: no mirrors, 16 connections per server, no
// bandwidth limit.
struct TransferInfo {
    std::vector<wxString> mirrorBases;
    SegmentSettings segments;

    // The mirrors of the file at url, in document order.
    std::vector<wxString> MirrorsOf(const wxString& url) const;
};

class GameConfigLoader;

// Filled once by GameConfigLoader on the GUI thread, read-only afterwards;
// the accessors may then be called from any thread without locks.
class GameConfig {
  public:
    static const wxString uncompressType;  // "uncompress"
    static const wxString executeType;     // "execute"

    GameConfig();

    const Window& GetWindow() const { return *window; }
    const std::vector<FileEntry>& GetFiles() const { return files; }
    const std::vector<ActionEntry>& GetActions() const { return actions; }
    const std::vector<SeedEntry>& GetSeeds() const { return seeds; }
    const PatchInfo& GetPatch() const { return patch; }
    const ManifestInfo& GetManifest() const { return manifest; }
    const TransferInfo& GetTransfer() const { return transfer; }
    const ClientInfo& GetClientInfo() const { return clientInfo; }
    const ThrowSettings& GetThrowSettings() const { return throwSettings; }

    // Full paths of the targets of the "uncompress" (or "execute") actions,
    // type compared ignoring case, in document order, each inside folder.
    // Actions for another system (os, compared ignoring case) are left out. A
    // target that would lie outside folder (absolute, or climbing with "..")
    // is left out and logged at error level.
    std::vector<wxString> UncompressTargets(const wxString& folder) const;
    std::vector<wxString> ExecuteTargets(const wxString& folder) const;
    // True when some "execute" action is for another system.
    bool HasOtherSystemsPrograms() const;

  private:
    friend class GameConfigLoader;
    static bool IsForThisSystem(const ActionEntry& action);
    std::vector<wxString> TargetsOfType(const wxString& type, const wxString& folder) const;

    std::shared_ptr<Window> window;
    std::vector<FileEntry> files;
    std::vector<ActionEntry> actions;
    std::vector<SeedEntry> seeds;
    PatchInfo patch;
    ManifestInfo manifest;
    TransferInfo transfer;
    ClientInfo clientInfo;
    ThrowSettings throwSettings;
};
