// Loads the game configuration document into a GameConfig.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "config/document_source.h"
#include "config/game_config.h"
#include "config/multi_lang.h"

class wxXmlNode;

// Created for one load with the document location (a local file, otherwise an
// HTTP URL) and the target. Call Load, LoadThrowSettings, FillClientInfo in
// this order, on the GUI thread; they block while documents are fetched.
class GameConfigLoader {
  public:
    // Control images are all fetched at once, for at most this long.
    static constexpr std::chrono::seconds kImageTime{5};

    // giveUp, asked while documents arrive, ends a fetch as a failure (the
    // start-up's deadline).
    GameConfigLoader(const wxString& location, GameConfig& target, GiveUp giveUp = {});

    // Reads the document; placeholders of window texts are substituted from
    // language, which also gives the window's default font and colour. Raises
    // std::runtime_error "Fail to get game configuration information." when
    // the document cannot be read or is empty, "Fail to load game
    // configuration information." when it is not well-formed UTF-8 XML (a
    // document type declaration counts as not well-formed). A failed load
    // leaves the target partly filled.
    void Load(const MultiLang& language);
    // Load's reading of the document, given its bytes (the location is not
    // read; control images are still fetched, all at once, for kImageTime at
    // most: a control whose image did not come has none). Raises "Fail to
    // load game configuration information." as Load does.
    void LoadBytes(const std::vector<char>& bytes, const MultiLang& language);
    // Resets the throttle settings to true, 1, 20, "" and then reads the reply
    // of the first "getthrowinterval" seed; any failure keeps the defaults.
    // Never raises.
    void LoadThrowSettings();
    // Fills the client information from the system language and the machine
    // identification. Never raises.
    void FillClientInfo();

    // The rule of FillClientInfo with its inputs given: language from the
    // canonical system language name ("" for none), hardware "-" unless the
    // identifier is 180000000000000000 or more, then model + "(" + serial + ")".
    static ClientInfo MakeClientInfo(const wxString& systemLanguageName, int64_t computerId,
                                     const wxString& model, const wxString& serial);

  private:
    void ReadPatch(const wxXmlNode& node);
    void ReadManifest(const wxXmlNode& node);
    void ReadTransfer(const wxXmlNode& node);
    void ReadFiles(const wxXmlNode& node);
    void ReadActions(const wxXmlNode& node);
    void ReadSeeds(const wxXmlNode& node);
    void ReadWindow(const wxXmlNode& node, const MultiLang& language);
    CtrlEntry ReadCtrl(const wxXmlNode& node, const MultiLang& language);
    void FetchImages();

    wxString location;
    GameConfig& target;
    GiveUp giveUp;
    // The image url of each control that names one, by its index in the window.
    std::vector<std::pair<size_t, wxString>> imageUrls;
};
