// DozedurodarFrame: the contest block's control, built from the host skin's
// "xml\dozedurodar.xml" into the host's layout. "JS_Entry" and "optcase" open (the first time:
// unpack the package, refresh the data, create the pop-up and open the local contest page) or
// show the pop-up web window over the host window; "optgame*" and "optdesk" hide it;
// "hideleftbtn"/"showleftbtn" on the third tab of "switch" toggle the left panel and move the
// pop-up with it.
//
// Contract: a click never lets an exception reach the host's message loop: a missing package
// is logged and the pop-up is not opened. Without a Setbook object the package is unpacked as if
// no record existed, and no record is written.
//
// Thread safety: the host window's thread. Ownership: the host's layout owns the frame; the frame
// owns its pop-up (destroyed with the frame if still there) and its Setbook object; the paint
// manager is lent.
#pragma once

#include <memory>

#include "platform/duilib/UIlib.h"
#include "quizblock/contest_package.h"
#include "quizblock/web_wnd.h"

namespace Vantor {

class ComponentLibrary;
class ISetbook;

class DozedurodarFrame : public DuiLib::CContainerUI, public DuiLib::INotifyUI {
public:
    static constexpr int kTop = 120;
    static constexpr int kRight = 897;
    static constexpr int kHeight = 452;
    static constexpr int kLeftWithPanel = 222;
    static constexpr int kLeftWithoutPanel = 10;

    DozedurodarFrame(DuiLib::CPaintManagerUI* paintManager,
                     DuiLib::IDialogBuilderCallback* callback);
    ~DozedurodarFrame() override;

    void Notify(DuiLib::TNotifyUI& msg) override;
    void ShowWebWindow();
    void ShowLeftPanel(bool show);

    CWebWnd* WebWindow() const { return webWindow_.get(); }
    ISetbook* Setbook() const { return setbook_; }
    // Where the package and data live; the host program's folders unless set.
    void SetContestFiles(const ContestFiles& files) { files_ = files; }

private:
    int CurrentLeft() const;
    void PlaceWebWindow(int left, int width, int height, const RECT& browser);
    bool OnThirdTab() const;
    void BindSetbook();

    DuiLib::CPaintManagerUI* paintManager_;
    std::unique_ptr<CWebWnd> webWindow_;
    DuiLib::CControlUI* leftPanel_ = nullptr;
    DuiLib::CControlUI* showButton_ = nullptr;
    ComponentLibrary* setbookLibrary_ = nullptr;
    ISetbook* setbook_ = nullptr;
    ContestFiles files_;
};

}  // namespace Vantor
