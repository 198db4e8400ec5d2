/*
 * Turns the window record's entries and the artwork pictures into the controls of the download
 * window. Owner, record, language and parent are shared state that each builder reads at the
 * moment it runs, so they must be set before the controls that need them. CreateMainFrame supplies
 * the parent; after it the other builders can run in whatever order the caller likes. Builders
 * tied to an entry look it up by id, pass its text through the language and hand the result back
 * to the caller. Controls that differ only in entry, picture or starting text go through one
 * common private builder, and button clicks are routed to the owner by control id.
 */
#include "window/download_window_helper.h"

#include <wx/hyperlink.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "config/game_config.h"
#include "config/multi_lang.h"
#include "controls/color_gage.h"
#include "controls/image_button.h"
#include "controls/image_label.h"
#include "controls/regular_window.h"
#include "resources/artwork.h"
#include "window/formatters.h"

namespace {

// Serves as background of the folder text and the links, and as one of the gauge's colours.
constexpr const char* kDarkColour = "#252525";
constexpr const char* kGaugeBackground = "#424242";
constexpr const char* kHighlight = "#F62E2E";
constexpr int kLabelFitText = 1;

// wxDefaultSize in the layout table stands for the picture's own size.
wxSize SizeOr(const wxSize& size, const wxBitmap& picture) {
    // The layout's -1, -1 equals wxDefaultSize, so the logo takes its picture's size, while 620 by
    // 315 passes through unchanged. Both parts must be -1: a size of -1 by 20 is not replaced. A
    // picture that failed to load has no size to give, so the default stays.
    if (size == wxDefaultSize && picture.IsOk()) {
        return picture.GetSize();
    }
    return size;
}

}  // namespace

// wxFrame's default constructor is only the first step of two-step creation; without a Create call
// no native window comes into being.
DownloadWindowHelper::DownloadWindowHelper() = default;

DownloadWindowHelper::~DownloadWindowHelper() = default;

// The owner is used while a button is built, both as its sink and for the binding. Changing it
// later does not move buttons that already exist.
void DownloadWindowHelper::SetOwner(wxEvtHandler* owner) {
    this->owner = owner;
}

// The frame's title comes from the record as well, so this belongs before CreateMainFrame, not
// just before the controls.
void DownloadWindowHelper::SetWindowRecord(const Window* record) {
    this->record = record;
}

// Texts are substituted once, during the build; a language set afterwards does not reach controls
// already made.
void DownloadWindowHelper::SetLanguage(const MultiLang* language) {
    this->language = language;
}

// Replaces the parent that CreateMainFrame set. A null parent makes the later builders return
// null.
void DownloadWindowHelper::SetParentWindow(wxWindow* parent) {
    this->parent = parent;
}

// Null stands both for a missing record and for a missing entry, so one test in the caller covers
// the two.
const CtrlEntry* DownloadWindowHelper::Find(const char* id) const {
    return record ? record->FindCtrl(id) : nullptr;
}

wxString DownloadWindowHelper::Substitute(const wxString& text) const {
    return language ? language->Substitute(text) : text;
}

// A literal without placeholders gives its plain value: "#F62E2E" becomes red 246, green 46, blue
// 46.
wxColour DownloadWindowHelper::Colour(const wxString& literal) const {
    return wxColour(Substitute(literal));
}

// Without a record this is an invalid wxColour, the toolkit's way of saying that no colour was
// given.
wxColour DownloadWindowHelper::WindowColour() const {
    return record ? record->colour : wxColour();
}

// All handlers sit on the one owner, and the id is what keeps the buttons apart, so it must be the
// id the button was created with. An empty function is left out because calling it would throw.
// The binding belongs to the owner and is not removed when the button goes.
void DownloadWindowHelper::BindClick(int id, ClickHandler onClick) {
    if (owner && onClick) {
        owner->Bind(wxEVT_BUTTON, std::move(onClick), id);
    }
}

RegularWindow* DownloadWindowHelper::CreateMainFrame(RegularWindow** out) {
    // With a null parent this is a top-level window: no other window destroys it, whereas the
    // controls built on it go when it does.
    auto* frame = new RegularWindow(nullptr, wxID_ANY, record ? record->title : wxString(),
                                    artwork::FrameBackground(), wxNullIcon);
    parent = frame;
    *out = frame;
    return frame;
}

// Needs a parent but no record, since the logo is not described by a ctrl entry. The picture is
// fetched first because it may decide the label's size.
ImageLabel* DownloadWindowHelper::CreateLogo(ImageLabel** out, const wxPoint& pos,
                                             const wxSize& size) {
    if (!parent) {
        return nullptr;
    }
    const wxBitmap picture = artwork::Logo();
    auto* logo =
        new ImageLabel(parent, wxWindow::NewControlId(), pos, SizeOr(size, picture), wxString(),
                       wxNullFont, wxNullColour, 0, picture, wxNullColour, kLabelFitText);
    *out = logo;
    return logo;
}

// Builds both title bar buttons, which differ only in pictures and handler. Like the logo they do
// not depend on the record, so the window can be closed even when the configuration describes no
// controls.
ImageButton* DownloadWindowHelper::CreateTitleButton(ImageButton** out, bool close,
                                                     const wxPoint& pos, const wxSize& size,
                                                     ClickHandler onClick) {
    if (!parent) {
        return nullptr;
    }
    const artwork::ButtonPictures pictures =
        close ? artwork::CloseButton() : artwork::MinimiseButton();
    // The id is drawn beforehand because the button and the binding must share it.
    const int id = wxWindow::NewControlId();
    auto* button =
        new ImageButton(parent, id, pos, SizeOr(size, pictures.normal), wxString(), wxNullFont,
                        wxNullColour, pictures.normal, wxNullBitmap, pictures.hover,
                        pictures.pressed, owner, wxALIGN_CENTRE, wxNullColour, wxSize(0, 0));
    BindClick(id, std::move(onClick));
    *out = button;
    return button;
}

ImageButton* DownloadWindowHelper::CreateMinimiseButton(ImageButton** out, const wxPoint& pos,
                                                        const wxSize& size, ClickHandler onClick) {
    return CreateTitleButton(out, false, pos, size, std::move(onClick));
}

ImageButton* DownloadWindowHelper::CreateCloseButton(ImageButton** out, const wxPoint& pos,
                                                     const wxSize& size, ClickHandler onClick) {
    return CreateTitleButton(out, true, pos, size, std::move(onClick));
}

// Has two ways to fill the view: an address is loaded directly, other text is shown as HTML over a
// blank start page.
wxWebView* DownloadWindowHelper::CreateWebView(wxWebView** out, const wxPoint& pos,
                                               const wxSize& size) {
    const CtrlEntry* ctrl = Find(ctrl_id::kWebView);
    if (!parent || !ctrl) {
        return nullptr;
    }
    // An address is the start page itself, so the view loads no about:blank
    // first that could pass for the publisher's page.
    const bool remote = IsUrl(ctrl->text);
    wxString start = remote ? ctrl->text : wxString("about:blank");
    // Trim changes the string in place and returns it, which is why start is a copy that is not
    // const. The two calls cut white space from the right and then the left, so line breaks around
    // an address in the configuration do not become part of it.
    wxWebView* view = wxWebView::New(parent, wxWindow::NewControlId(), start.Trim(true).Trim(false),
                                     pos, size, wxWebViewBackendDefault, wxNO_BORDER, "wxWebView");
    // New yields null when the web backend is not available; the caller must be able to go on
    // without a page.
    if (!view) {
        return nullptr;
    }
    if (!remote) {
        view->SetPage(ctrl->text, "");
    }
    // Raises the view above its sibling controls in the stacking order.
    view->Raise();
    view->Show();
    *out = view;
    return view;
}

// Here the entry's text is itself the first caption, unlike in the rate and time labels, where it
// is a pattern for later use.
ImageLabel* DownloadWindowHelper::CreateFileLabel(ImageLabel** out, const wxPoint& pos,
                                                  const wxSize& size) {
    const CtrlEntry* ctrl = Find(ctrl_id::kDownloadFile);
    if (!parent || !ctrl) {
        return nullptr;
    }
    auto* label =
        new ImageLabel(parent, wxWindow::NewControlId(), pos, size, wxString(), ctrl->font,
                       ctrl->colour, 0, wxNullBitmap, WindowColour(), kLabelFitText);
    label->SetLabel(Substitute(ctrl->text));
    *out = label;
    return label;
}

// The entry's text is not shown: it goes to storedText for the caller to format later values with,
// and label is what the control displays until then. The rate label, for example, starts as
// "0KBps". A null storedText is allowed and drops the pattern.
ImageLabel* DownloadWindowHelper::CreateTemplateLabel(ImageLabel** out, const char* id,
                                                      wxString* storedText, const wxString& label,
                                                      const wxPoint& pos, const wxSize& size) {
    const CtrlEntry* ctrl = Find(id);
    if (!parent || !ctrl) {
        return nullptr;
    }
    if (storedText) {
        *storedText = Substitute(ctrl->text);
    }
    auto* created =
        new ImageLabel(parent, wxWindow::NewControlId(), pos, size, label, ctrl->font, ctrl->colour,
                       wxALIGN_RIGHT, wxNullBitmap, WindowColour(), kLabelFitText);
    *out = created;
    return created;
}

ImageLabel* DownloadWindowHelper::CreateRateLabel(ImageLabel** out, wxString* rateTemplate,
                                                  const wxPoint& pos, const wxSize& size) {
    return CreateTemplateLabel(out, ctrl_id::kDownloadRate, rateTemplate, "0KBps", pos, size);
}

ImageLabel* DownloadWindowHelper::CreateTimeLabel(ImageLabel** out, wxString* timeFormat,
                                                  const wxPoint& pos, const wxSize& size) {
    return CreateTemplateLabel(out, ctrl_id::kRemainingTime, timeFormat, "00:00:00", pos, size);
}

// A resumed download passes its earlier bytes as done, so caption and bar start where it stopped
// instead of at zero.
ColorGage* DownloadWindowHelper::CreateProgressGauge(ColorGage** out, wxString* progressTemplate,
                                                     uint64_t total, uint64_t done,
                                                     const wxPoint& pos, const wxSize& size) {
    const CtrlEntry* ctrl = Find(ctrl_id::kProgressText);
    if (!parent || !ctrl) {
        return nullptr;
    }
    const wxString tmpl = Substitute(ctrl->text);
    if (progressTemplate) {
        *progressTemplate = tmpl;
    }
    auto* gauge =
        new ColorGage(parent, wxWindow::NewControlId(), pos, size,
                      FormatProgress(tmpl, total, done, done == 0), ctrl->font, ctrl->colour,
                      Colour(kGaugeBackground), Colour(kHighlight), Colour(kDarkColour));
    // The test on total prevents a division by zero. The division is done in double, as whole
    // numbers would give 0 for every unfinished download; 1500 of 4000 bytes is 37.5, which the
    // cast cuts to 37.
    if (total != 0 && done != 0) {
        gauge->SetPercent(
            static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0));
    }
    *out = gauge;
    return gauge;
}

// Download and resume use the same pictures and differ in entry and handler; pause selects the
// other picture set and the hidden start.
ImageButton* DownloadWindowHelper::CreateActionButton(ImageButton** out, const char* id,
                                                      const wxPoint& pos, const wxSize& size,
                                                      ClickHandler onClick, bool pause) {
    const CtrlEntry* ctrl = Find(id);
    if (!parent || !ctrl) {
        return nullptr;
    }
    const artwork::ButtonPictures pictures =
        pause ? artwork::PauseButton() : artwork::DownloadButton();
    const int buttonId = wxWindow::NewControlId();
    auto* button = new ImageButton(parent, buttonId, pos, SizeOr(size, pictures.normal),
                                   Substitute(ctrl->text), ctrl->font, ctrl->colour,
                                   pictures.normal, wxNullBitmap, pictures.hover, pictures.pressed,
                                   owner, wxALIGN_CENTRE, wxNullColour, wxSize(0, -5));
    // The action buttons share one place in the layout, so a visible pause button would cover or
    // be covered by the others before a download runs.
    if (pause) {
        button->Hide();
    }
    BindClick(buttonId, std::move(onClick));
    *out = button;
    return button;
}

ImageButton* DownloadWindowHelper::CreateDownloadButton(ImageButton** out, const wxPoint& pos,
                                                        const wxSize& size, ClickHandler onClick) {
    return CreateActionButton(out, ctrl_id::kDownload, pos, size, std::move(onClick), false);
}

// The resume button is not hidden here, although it lies on the download button's place; whoever
// builds both has to decide which one shows.
ImageButton* DownloadWindowHelper::CreateResumeButton(ImageButton** out, const wxPoint& pos,
                                                      const wxSize& size, ClickHandler onClick) {
    return CreateActionButton(out, ctrl_id::kResume, pos, size, std::move(onClick), false);
}

ImageButton* DownloadWindowHelper::CreatePauseButton(ImageButton** out, const wxPoint& pos,
                                                     const wxSize& size, ClickHandler onClick) {
    return CreateActionButton(out, ctrl_id::kPause, pos, size, std::move(onClick), true);
}

// The folder is shown exactly as passed. It is a path, not a configuration text, so it does not go
// through Substitute, which could alter a name containing a placeholder pattern.
wxTextCtrl* DownloadWindowHelper::CreateFolderText(wxTextCtrl** out, const wxString& folder,
                                                   const wxPoint& pos, const wxSize& size) {
    const CtrlEntry* ctrl = Find(ctrl_id::kDownloadText);
    if (!parent || !ctrl) {
        return nullptr;
    }
    auto* text = new wxTextCtrl(parent, wxWindow::NewControlId(), wxString(), pos, size,
                                wxNO_BORDER | wxTE_READONLY, wxDefaultValidator, "text");
    text->SetFont(ctrl->font);
    text->SetForegroundColour(ctrl->colour);
    text->SetBackgroundColour(Colour(kDarkColour));
    text->SetValue(folder);
    *out = text;
    return text;
}

// This button has no pictures to take a size from, so SizeOr is not applied and the layout has to
// give a real size, here 100 by 13.
ImageButton* DownloadWindowHelper::CreateFolderButton(ImageButton** out, const wxPoint& pos,
                                                      const wxSize& size, ClickHandler onClick) {
    const CtrlEntry* ctrl = Find(ctrl_id::kDownloadSelect);
    if (!parent || !ctrl) {
        return nullptr;
    }
    const int id = wxWindow::NewControlId();
    auto* button = new ImageButton(parent, id, pos, size, Substitute(ctrl->text), ctrl->font,
                                   ctrl->colour, wxNullBitmap, wxNullBitmap, wxNullBitmap,
                                   wxNullBitmap, owner, 0, WindowColour(), wxSize(0, 0));
    BindClick(id, std::move(onClick));
    *out = button;
    return button;
}

// The targets are copied, so the argument need not outlive the call. A link's address is fixed
// when it is built, so this must come before the two link builders.
void DownloadWindowHelper::SetLinkTargets(const LinkTargets& targets) {
    linkTargets = targets;
}

// Builds either link; the entry decides text and colour, and fallback supplies the address only if
// the entry has none.
wxGenericHyperlinkCtrl* DownloadWindowHelper::CreateLink(wxGenericHyperlinkCtrl** out,
                                                         const char* id, const wxString& fallback,
                                                         const wxPoint& pos, const wxSize& size) {
    const CtrlEntry* ctrl = Find(id);
    if (!parent || !ctrl) {
        return nullptr;
    }
    // The entry's href wins and has its placeholders filled in; the fallback is used as it stands.
    const wxString href = ctrl->href.empty() ? fallback : Substitute(ctrl->href);
    // The last argument makes the ctrl id the window's name too, so the link can be found by that
    // name.
    auto* link =
        new wxGenericHyperlinkCtrl(parent, wxWindow::NewControlId(), Substitute(ctrl->text), href,
                                   pos, size, wxNO_BORDER | wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT, id);
    link->SetBackgroundColour(Colour(kDarkColour));
    link->SetNormalColour(ctrl->colour);
    link->SetHoverColour(Colour(kHighlight));
    // The visited colour equals the normal one, so a link looks the same after it has been
    // followed.
    link->SetVisitedColour(ctrl->colour);
    *out = link;
    return link;
}

wxGenericHyperlinkCtrl* DownloadWindowHelper::CreateForumLink(wxGenericHyperlinkCtrl** out,
                                                              const wxPoint& pos,
                                                              const wxSize& size) {
    // Until SetLinkTargets is called the fallback is empty, and an entry without href then gets no
    // address.
    return CreateLink(out, ctrl_id::kForumLink, linkTargets.forum, pos, size);
}

wxGenericHyperlinkCtrl* DownloadWindowHelper::CreateRegisterLink(wxGenericHyperlinkCtrl** out,
                                                                 const wxPoint& pos,
                                                                 const wxSize& size) {
    return CreateLink(out, ctrl_id::kRegisterLink, linkTargets.registration, pos, size);
}
