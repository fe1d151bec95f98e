// Side-taskbar entries of a started app from the lists, in the order the kinds try them.
#include "guarddesk/taskbar/taskbar_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarddesk/applist/tests/list_fixture.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/taskbar/side_taskbar.h"

namespace guarddesk {
namespace {

using testing::ListFixture;

// Keeps only the titles, so cases can be compared as a list of strings.
std::vector<std::wstring> Titles(const std::vector<TaskbarEntry>& entries) {
    return testing::Each(entries, &TaskbarEntry::title);
}

class TaskbarEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Id 8 appears in two catalogue categories to show that each match gives its own entry, in
        // document order.
        f_.Write(ListFixture::kCatalogue,
                 "<applist><category><app id=\"7\" name=\"seven\" icon=\"a/7.png\"/>"
                 "<app id=\"8\" name=\"eight\" icon=\"8.png\"/></category>"
                 "<category><app id=\"8\" name=\"eight again\" icon=\"8b.png\"/></category>"
                 "</applist>");
        f_.Write(ListFixture::kInstallation,
                 "<r><category><app id=\"30\" name=\"thirty\" icon=\"c/30.png\"/></category></r>");
        // The local list has an id 139 entry to show that the built-in title wins over it.
        f_.Write(ListFixture::kLocal,
                 "<applist><app id=\"139\" name=\"local name\" icon=\"l.png\"/>"
                 "<app id=\"50\" name=\"fifty\" icon=\"50.png\"/></applist>");
        f_.Write(ListFixture::kType,
                 "<apptype><t id=\"60\" name=\"sixty\" icon=\"60.png\"/></apptype>");
        // The contest list is matched on "name" and titled from "wndname", so the cases use
        // "QuizB" and expect "Quiz B".
        f_.Write(ListFixture::kContest,
                 "<dozedurodarlist><w name=\"QuizA\" wndname=\"Quiz A\" icon=\"qa.png\"/>"
                 "<w name=\"QuizB\" wndname=\"Quiz B\" icon=\"qb.png\"/></dozedurodarlist>");
    }
    // extraText defaults to empty because only the contest case uses it.
    std::vector<TaskbarEntry> Lookup(const std::wstring& id, const std::wstring& kind,
                                     const std::wstring& extra = {}) {
        return TaskbarEntriesForApp(f_.folders(), id, kind, extra);
    }
    // The expected folder for catalogue icons.
    std::wstring AppDataIcons() const { return f_.folders().appData + L"\\vantor\\app\\icon\\"; }
    // The expected folder for local, type and contest icons and for the built-in pictures.
    std::wstring LocalIcons() const { return f_.folders().exeDir + L"..\\local\\app\\icon\\"; }

    ListFixture f_;
};

TEST_F(TaskbarEntriesTest, EachKindTriesItsLists) {
    struct Case {
        const char* what;
        std::wstring id, kind, extra;
        std::vector<std::wstring> titles;
    } cases[] = {
        {"remote from the catalogue", L"7", L"remote", L"", {L"seven"}},
        {"remote twice in the catalogue", L"8", L"remote", L"", {L"eight", L"eight again"}},
        {"remote from the installation list", L"30", L"remote", L"", {L"thirty"}},
        {"remote nowhere", L"31", L"remote", L"", {}},
        {"remote compares exact ids", L"07", L"remote", L"", {}},
        {"built-in 139 over the local list", L"139", L"local", L"", {L"报听写"}},
        {"built-in 1392", L"1392", L"local", L"", {L"电子教室教师端"}},
        {"local list", L"50", L"local", L"", {L"fifty"}},
        {"type list fallback", L"60", L"local", L"", {L"sixty"}},
        {"local nowhere", L"61", L"local", L"", {}},
        {"contest window", L"1", L"local", L"QuizB", {L"Quiz B"}},
        {"contest class matching nothing", L"1", L"local", L"QuizC", {}},
        {"browser kind", L"7", L"ie", L"", {}},
        {"kind compares case", L"7", L"Remote", L"", {}},
    };
    // SCOPED_TRACE labels a failure with the case's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Titles(Lookup(c.id, c.kind, c.extra)), c.titles);
    }
}

TEST_F(TaskbarEntriesTest, PicturesComeFromEachListsIconFolderUnchanged) {
    EXPECT_EQ(Lookup(L"7", L"remote")[0].picture, AppDataIcons() + L"a/7.png");
    // Installation icons come from another folder, and the list's forward slash is kept unchanged
    // in "c/30.png".
    EXPECT_EQ(Lookup(L"30", L"remote")[0].picture,
              f_.folders().exeDir + L"..\\app\\icon\\c/30.png");
    EXPECT_EQ(Lookup(L"139", L"local")[0].picture, LocalIcons() + L"btx.jpg");
    EXPECT_EQ(Lookup(L"1392", L"local")[0].picture, LocalIcons() + L"dzjs.png");
    EXPECT_EQ(Lookup(L"60", L"local")[0].picture, LocalIcons() + L"60.png");
    EXPECT_EQ(Lookup(L"1", L"local", L"QuizA")[0].picture, LocalIcons() + L"qa.png");
    // An icon value that climbs out of its folder through "../.." gives an empty picture.
    f_.Write(ListFixture::kLocal,
             "<applist><app id=\"50\" name=\"f\" icon=\"../../x.png\"/></applist>");
    EXPECT_EQ(Lookup(L"50", L"local")[0].picture, L"");
}

TEST_F(TaskbarEntriesTest, AnUnreadableListEndsTheLookup) {
    // A truncated catalogue ends the lookup even though the installation list has id 30.
    f_.Write(ListFixture::kCatalogue, "<applist><category>");
    EXPECT_TRUE(Lookup(L"30", L"remote").empty());
    // Text that is not XML makes the local list unreadable, so the type list with id 60 is never
    // tried.
    f_.Write(ListFixture::kLocal, "not xml");
    EXPECT_TRUE(Lookup(L"60", L"local").empty());
    // A readable local list under another root still falls back to the type list.
    f_.Write(ListFixture::kLocal, "<list><app id=\"60\" name=\"x\"/></list>");
    // The readable list gives no match under its other root, so the title comes from the type list
    // ("sixty") and not from "x".
    EXPECT_EQ(Titles(Lookup(L"60", L"local")), std::vector<std::wstring>{L"sixty"});
}

TEST_F(TaskbarEntriesTest, AStartedAppGetsOneButtonPerEntry) {
    DuiLib::CPaintManagerUI manager;
    // The background is named "VerBK" so that BuildTaskbar finds a place for the panel.
    auto* background = new DuiLib::CVerticalLayoutUI;
    background->SetName(L"VerBK");
    manager.AttachDialog(background);
    SideTaskbar taskbar;
    taskbar.BuildTaskbar(manager);

    // Id 8 with kind remote matches twice in the catalogue, so pid 4242 gets two buttons; kind
    // "ie" gives none.
    RunningAppRecord twice{L"8", L"remote", L"1001", 4242, L""};
    AddTaskbarButtonForApp(taskbar, twice, f_.folders());
    RunningAppRecord none{L"7", L"ie", L"1001", 4343, L""};
    AddTaskbarButtonForApp(taskbar, none, f_.folders());
    EXPECT_EQ(taskbar.ButtonCount(), 2);
    // The first of the two buttons is at index 0.
    EXPECT_EQ(taskbar.CloseButtonNameOf(4242), L"TaskBarDel_0");
    EXPECT_FALSE(taskbar.HasProcess(4343));
}

}  // namespace
}  // namespace guarddesk
