// What the skinned child controls share about their native window.
#pragma once

#include <wx/dc.h>
#include <wx/panel.h>

// Creates panel as a child that paints itself completely or lets its parent
// show through (transparent), without the theme's background. Returns false
// when the toolkit could not create the window.
bool CreateSkinPanel(wxPanel& panel, wxWindow* parent, wxWindowID id, const wxPoint& position,
                     const wxSize& size, bool transparent);

// Draws window's drawing now rather than at the next idle time.
void RedrawNow(wxWindow& window);

// Before a label is drawn: false (select nothing) when label is empty;
// otherwise selects font and colour into dc where they are valid.
bool SelectLabelStyle(wxDC& dc, const wxString& label, const wxFont& font, const wxColour& colour);

// Switches off smoothing where dc draws through a graphics context, so that
// one-pixel outlines and fills land on whole pixels as on other back ends.
void UseWholePixels(wxDC& dc);
