// A window record with every ctrl, a language with a few texts, and a main
// frame built by the layout builder, for the layout tests.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "window/download_window_helper.h"

class RegularWindow;

class LayoutTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a ctrl to the record.
    CtrlEntry& AddCtrl(const wxString& id, const wxString& text, const wxString& href = {});
    // A record holding every ctrl id of the window with plain texts.
    void AddEveryCtrl();

    Window record;
    MultiLang language;
    wxEvtHandler owner;
    DownloadWindowHelper helper;
    RegularWindow* mainFrame = nullptr;
};

// Runs the toolkit's pending events until predicate holds or the deadline
// passes; true when it held.
bool PumpUntil(const std::function<bool()>& predicate, int milliseconds = 5000);
