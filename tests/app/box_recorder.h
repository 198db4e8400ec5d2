// Answers every modal dialog at once and remembers the message boxes.
#pragma once

#include <vector>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

namespace test {

struct ShownBox {
    wxString message;
    wxString caption;
    long style = 0;
};

// While alive, no dialog reaches the screen: message boxes are answered with
// OK and recorded, any other dialog is cancelled and counted, so a test can
// never wait on a dialog nobody answers.
class BoxRecorder : public wxModalDialogHook {
  public:
    BoxRecorder() { Register(); }
    ~BoxRecorder() override { Unregister(); }

    const std::vector<ShownBox>& Boxes() const { return boxes; }
    int OtherDialogs() const { return otherDialogs; }

  protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            boxes.push_back({box->GetMessage(), box->GetCaption(), box->GetMessageDialogStyle()});
            return wxID_OK;
        }
        ++otherDialogs;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

  private:
    std::vector<ShownBox> boxes;
    int otherDialogs = 0;
};

}  // namespace test
