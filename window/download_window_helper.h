// Builds the controls of the download window in their fixed places, with the
// texts, fonts, colours and links of the game configuration's window record.
#pragma once

#include <cstdint>
#include <functional>

#include <wx/event.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "config/ctrl_ids.h"

class MultiLang;
class RegularWindow;
class ImageLabel;
class ImageButton;
class ColorGage;
class wxWebView;
class wxTextCtrl;
class wxGenericHyperlinkCtrl;
struct CtrlEntry;
struct Window;

// One row of the layout table: position and size relative to the main frame.
// A size of wxDefaultSize means the size of the control's normal picture.
// The build's targets of the forum and register links; empty: none.
struct LinkTargets {
    wxString forum;
    wxString registration;
};

struct LayoutPlace {
    int x;
    int y;
    int width;
    int height;

    wxPoint Position() const { return wxPoint(x, y); }
    wxSize Size() const { return wxSize(width, height); }
};

namespace window_layout {
inline constexpr LayoutPlace kLogo{0, 0, -1, -1};
inline constexpr LayoutPlace kMinimiseButton{550, 0, -1, -1};
inline constexpr LayoutPlace kCloseButton{585, 0, -1, -1};
inline constexpr LayoutPlace kWebView{0, 35, 620, 315};
inline constexpr LayoutPlace kFileLabel{20, 370, 180, 14};
inline constexpr LayoutPlace kRateLabel{290, 376, 110, 15};
inline constexpr LayoutPlace kTimeLabel{408, 376, 45, 15};
inline constexpr LayoutPlace kProgressGauge{20, 398, 444, 20};
// The download, resume and pause buttons share one place.
inline constexpr LayoutPlace kActionButton{467, 375, -1, -1};
inline constexpr LayoutPlace kFolderText{20, 430, 444, 22};
inline constexpr LayoutPlace kFolderButton{470, 430, 100, 13};
inline constexpr LayoutPlace kForumLink{22, 475, 100, 15};
inline constexpr LayoutPlace kRegisterLink{130, 475, 80, 15};
}  // namespace window_layout

// GUI thread only. Usage by the controller:
//   helper.SetOwner(this); helper.SetWindowRecord(&config->GetWindow());
//   helper.SetLanguage(language);
//   helper.CreateMainFrame(&mainFrame);      // also becomes the parent
//   helper.CreateLogo(&logo, kLogo.Position(), kLogo.Size()); ...
//
// Every builder stores the new control in *out (and returns it). A builder
// whose control depends on a ctrl entry creates nothing, leaves *out untouched
// and returns nullptr when the window record has no ctrl of that id (or no
// window record was set); the builders other than CreateMainFrame also create
// nothing while there is no parent. Every control but the main frame gets a
// freshly allocated id (wxWindow::NewControlId).
//
// Clicks: each button builder binds wxEVT_BUTTON with the new button's id on
// the owner to onClick, and the button queues its clicks to the owner, so
// onClick runs on the owner's event loop turn, e.g.
//   [this](wxCommandEvent& e) { OnDownload(e); }
// Passing an empty onClick binds nothing.
//
// The helper owns nothing it creates: the toolkit owns the windows. It derives
// from wxFrame only to keep the window classes in one family; it is never
// created as a window.
class DownloadWindowHelper : public wxFrame {
  public:
    using ClickHandler = std::function<void(wxCommandEvent&)>;

    DownloadWindowHelper();
    ~DownloadWindowHelper() override;

    // The event sink of the button clicks; not owned.
    void SetOwner(wxEvtHandler* owner);
    // The configuration's window record; not owned, must outlive the builds.
    void SetWindowRecord(const Window* record);
    // The language whose Substitute fills the ${...} placeholders of the ctrl
    // texts; not owned. Without one, texts are used as written.
    void SetLanguage(const MultiLang* language);
    // The parent of every further control (the main frame).
    void SetParentWindow(wxWindow* parent);
    wxWindow* GetParentWindow() const { return parent; }

    // The borderless skinned frame, hidden, sized to its background picture,
    // titled with the window record's title (empty without a record). It also
    // becomes the parent of the later controls.
    RegularWindow* CreateMainFrame(RegularWindow** out);

    ImageLabel* CreateLogo(ImageLabel** out, const wxPoint& pos, const wxSize& size);
    ImageButton* CreateMinimiseButton(ImageButton** out, const wxPoint& pos, const wxSize& size,
                                      ClickHandler onClick);
    ImageButton* CreateCloseButton(ImageButton** out, const wxPoint& pos, const wxSize& size,
                                   ClickHandler onClick);
    // Loads the ctrl text when IsUrl says it is an address, else shows it as
    // the page's HTML. The toolkit's default web engine (WebKit2GTK here).
    wxWebView* CreateWebView(wxWebView** out, const wxPoint& pos, const wxSize& size);
    ImageLabel* CreateFileLabel(ImageLabel** out, const wxPoint& pos, const wxSize& size);
    // Stores the substituted ctrl text in *rateTemplate.
    ImageLabel* CreateRateLabel(ImageLabel** out, wxString* rateTemplate, const wxPoint& pos,
                                const wxSize& size);
    // Stores the substituted ctrl text in *timeFormat.
    ImageLabel* CreateTimeLabel(ImageLabel** out, wxString* timeFormat, const wxPoint& pos,
                                const wxSize& size);
    // Stores the substituted ctrl text in *progressTemplate; the caption and
    // the starting percentage come from total and done.
    ColorGage* CreateProgressGauge(ColorGage** out, wxString* progressTemplate, uint64_t total,
                                   uint64_t done, const wxPoint& pos, const wxSize& size);
    ImageButton* CreateDownloadButton(ImageButton** out, const wxPoint& pos, const wxSize& size,
                                      ClickHandler onClick);
    ImageButton* CreateResumeButton(ImageButton** out, const wxPoint& pos, const wxSize& size,
                                    ClickHandler onClick);
    // Created hidden.
    ImageButton* CreatePauseButton(ImageButton** out, const wxPoint& pos, const wxSize& size,
                                   ClickHandler onClick);
    // Read-only, showing folder.
    wxTextCtrl* CreateFolderText(wxTextCtrl** out, const wxString& folder, const wxPoint& pos,
                                 const wxSize& size);
    ImageButton* CreateFolderButton(ImageButton** out, const wxPoint& pos, const wxSize& size,
                                    ClickHandler onClick);
    // Where the two links lead when their ctrl has no href (the build's own).
    void SetLinkTargets(const LinkTargets& targets);
    wxGenericHyperlinkCtrl* CreateForumLink(wxGenericHyperlinkCtrl** out, const wxPoint& pos,
                                            const wxSize& size);
    wxGenericHyperlinkCtrl* CreateRegisterLink(wxGenericHyperlinkCtrl** out, const wxPoint& pos,
                                               const wxSize& size);

  private:
    const CtrlEntry* Find(const char* id) const;
    wxString Substitute(const wxString& text) const;
    wxColour Colour(const wxString& literal) const;
    wxColour WindowColour() const;
    void BindClick(int id, ClickHandler onClick);
    ImageButton* CreateActionButton(ImageButton** out, const char* id, const wxPoint& pos,
                                    const wxSize& size, ClickHandler onClick, bool pause);
    ImageButton* CreateTitleButton(ImageButton** out, bool close, const wxPoint& pos,
                                   const wxSize& size, ClickHandler onClick);
    ImageLabel* CreateTemplateLabel(ImageLabel** out, const char* id, wxString* storedText,
                                    const wxString& label, const wxPoint& pos, const wxSize& size);
    wxGenericHyperlinkCtrl* CreateLink(wxGenericHyperlinkCtrl** out, const char* id,
                                       const wxString& fallback, const wxPoint& pos,
                                       const wxSize& size);

    wxEvtHandler* owner = nullptr;
    const Window* record = nullptr;
    wxWindow* parent = nullptr;
    const MultiLang* language = nullptr;
    LinkTargets linkTargets;
};
