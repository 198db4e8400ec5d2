/*
 * Builds the main frame with a web view from a control's text and checks what the page shows, once
 * for literal HTML and once for an address on a local test server. A test adds its control first,
 * then calls Build(), which creates the view and records its load and error events in the fixture.
 * Loading needs the event loop, so the tests pump it until a condition holds and only then read
 * the page through Script().
 */
#include "layout_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <wx/webview.h>

#include "controls/image_label.h"
#include "controls/regular_window.h"
#include "support/test_server.h"

namespace {

using window_layout::kWebView;

class WebViewTest : public LayoutTest {
  protected:
    void SetUp() override {
        // Xvfb has no GL; WebKit then draws without compositing.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        LayoutTest::SetUp();
    }

    // Returns null when no view was created; the frame then stays hidden and the test's own
    // assertion reports it. The handlers are bound before the frame is shown and before a test
    // pumps events, so the recorded loads start with the first one handled.
    wxWebView* Build() {
        helper.CreateMainFrame(&mainFrame);
        // A frame with one child stretches it over the whole frame.
        ImageLabel* logo = nullptr;
        helper.CreateLogo(&logo, window_layout::kLogo.Position(), window_layout::kLogo.Size());
        wxWebView* view = nullptr;
        helper.CreateWebView(&view, kWebView.Position(), kWebView.Size());
        if (view) {
            view->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
                loaded.push_back(event.GetURL());
                event.Skip();
            });
            view->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& event) {
                errors += event.GetURL() + " " + event.GetString() + ";";
            });
            mainFrame->Show();
        }
        return view;
    }

    // A failed script gives a text that no test expects, so a waiting loop takes it as "not yet"
    // and a comparison fails with a readable value.
    wxString Script(wxWebView* view, const wxString& script) {
        wxString result;
        return view->RunScript(script, &result) ? result : wxString("(script failed)");
    }

    std::vector<wxString> loaded;
    wxString errors;
};

TEST_F(WebViewTest, LiteralHtmlIsShownAsThePage) {
    AddCtrl("webview", "<html><body><p id='x'>Welcome ${NAME}</p></body></html>");
    wxWebView* view = Build();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetRect(), wxRect(0, 35, 620, 315));
    EXPECT_EQ(view->GetName(), "wxWebView");
    ASSERT_TRUE(PumpUntil([&] { return !view->IsBusy(); }));
    // The element is polled for as well, so the check below does not rest on IsBusy() alone: the
    // script answers "yes" only once this page's document is there.
    ASSERT_TRUE(PumpUntil(
        [&] { return Script(view, "document.getElementById('x') ? 'yes' : 'no'") == "yes"; }));
    // The web view's text is not substituted.
    EXPECT_EQ(Script(view, "document.getElementById('x').textContent"), "Welcome ${NAME}");
}

TEST_F(WebViewTest, AddressIsLoadedFromTheServer) {
    test::TestServer server;
    // A page, not a download: WebKit only shows what is typed as HTML.
    server.Http().Get("/news.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body><p id='x'>From the server</p></body></html>",
                             "text/html");
    });
    server.Start();
    const std::string url = server.Url("/news.html");
    // The blanks and the line break around the address must not reach the view: the loaded address
    // is compared with the bare one.
    AddCtrl("webview", wxString::FromUTF8("  \n" + url + "  "));
    wxWebView* view = Build();
    ASSERT_NE(view, nullptr);
    const wxString address = wxString::FromUTF8(url);
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The whole list is searched, since the view may report other loads before this
            // address.
            return std::find(loaded.begin(), loaded.end(), address) != loaded.end() &&
                   !view->IsBusy();
        },
        20000))
        << "loaded " << loaded.size() << " first " << (loaded.empty() ? "" : loaded[0])
        << " second " << (loaded.size() > 1 ? loaded[1] : "") << " requests "
        << server.Requests().size() << " errors " << errors << " current " << view->GetCurrentURL()
        << " busy " << view->IsBusy();
    EXPECT_EQ(view->GetCurrentURL(), wxString::FromUTF8(url));
    EXPECT_EQ(Script(view, "document.getElementById('x').textContent"), "From the server");
}

}  // namespace
