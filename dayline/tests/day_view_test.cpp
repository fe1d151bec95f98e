// The day view built from records: bars, labels, joins and counted minutes as
// a table, the catalogue rules, and whole day files in guarddesk's byte form
// read back, malformed ones included.
#include "dayline/day_view.h"
#include "public/xml/xml_document.h"

#include <gtest/gtest.h>

#include <memory>

#include "dayline/day_file.h"
#include "dayline/tests/fixture.h"

using namespace DuiLib;

namespace dayline {
namespace {

using testing::DayFile;
using testing::Run;
using testing::TempTree;

// Searches only the direct children and returns the first whose name matches, or null. The caller
// must pass a container.
CControlUI* Child(CControlUI* container, const std::wstring& name) {
    auto* c = static_cast<CContainerUI*>(container);
    for (int i = 0; i < c->GetCount(); ++i) {
        if (c->GetItemAt(i)->GetName() == name.c_str())
            return c->GetItemAt(i);
    }
    return nullptr;
}

// Each test gets a fresh folder tree whose catalogues name app 7 with the math icon and 数学, and a
// 705-pixel row list for the view to fill.
class DayViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.WriteCatalogues();
        // The time area's width (705 less 110) and the no-records picture's source width both
        // follow this width.
        list->SetFixedWidth(705);
        view.SetRowList(list.get());
    }
    // Hands every interval to the view as app 7's, in the given order.
    void Build(std::vector<DayInterval> intervals) { view.BuildDay({{L"7", intervals}}); }
    // The rows the view made (not the no-records picture).
    int Rows() const {
        // Rows are the list's horizontal layouts, hidden ones included; the no-records picture is
        // not one.
        int rows = 0;
        for (int i = 0; i < list->GetCount(); ++i)
            rows += std::wstring(list->GetItemAt(i)->GetClass()) == L"HorizontalLayoutUI";
        return rows;
    }
    // When the picture shows, it is the list's last child, after any rows.
    bool ShowsNoRecords() const {
        return list->GetCount() > 0 &&
               std::wstring(list->GetItemAt(list->GetCount() - 1)->GetBkImage()) ==
                   L"file='wuzuji.png' source='0,3,705,575'";
    }

    // Declared before the list and the view, so the folders exist when the view is made. Members
    // are destroyed in reverse order, so the view goes before the list it fills.
    TempTree tree;
    std::unique_ptr<CVerticalLayoutUI> list = std::make_unique<CVerticalLayoutUI>();
    DayView view{tree.AppData(), tree.InstallFolder()};
};

// Every case rebuilds the same view, so each case sees only its own bars. A bar drawn once is 24
// pixels wide for each hour between its indexes: 08:00 to 10:31 runs from 8 to 11, giving 72.
TEST_F(DayViewTest, IntervalsBecomeBarsWithLabelsJoinsAndMinutes) {
    struct Case {
        const char* what;
        std::vector<DayInterval> intervals;
        std::vector<std::wstring> details;
        int width;  // of the first bar
        const wchar_t* endLabel;
        int endLabelX, endLabelY;
    } cases[] = {
        {"two intervals joined",
         {{L"09:10:00", L"09:20:00"}, {L"09:40:00", L"10:10:00"}},
         {L"09:10-10:10共计时长:0小时40分"},
         19,
         L"10点",
         248 - 15,
         116},
        {"one short interval",
         {{L"09:10:00", L"09:20:00"}},
         {L"09:10-09:20共计时长:0小时10分"},
         0,
         L"",
         224 - 7,
         120},
        {"minute 31 ends an hour later",
         {{L"08:00:00", L"10:31:00"}},
         {L"08:00-10:31共计时长:2小时31分"},
         72,
         L"11点",
         272 - 7,
         120},
        {"an end at 23:45 stands at hour 24, its label held at 570",
         {{L"23:00:00", L"23:45:00"}},
         {L"23:00-23:45共计时长:0小时45分"},
         24,
         L"24点",
         570,
         120},
        {"a bar ending at hour 0 is never extended",
         {{L"00:00:00", L"00:20:00"}, {L"00:30:00", L"01:00:00"}},
         {L"00:00-00:20共计时长:0小时20分", L"00:30-01:00共计时长:0小时30分"},
         0,
         L"",
         8 - 7,
         120},
        {"a gap of more than an hour starts a new bar",
         {{L"08:00:00", L"08:20:00"}, {L"10:00:00", L"10:20:00"}},
         {L"08:00-08:20共计时长:0小时20分", L"10:00-10:20共计时长:0小时20分"},
         0,
         L"",
         200 - 7,
         120},
        {"unusable first intervals leave the row to the first usable one",
         {{L"10:00:00", L"10:00:30"},
          {L"11:00:00", L""},
          {L"12:00:00", L"13:00:00"},
          {L"14:00:10", L"14:00:50"},
          {L"15:00:00", L"16:00:00"}},
         {L"12:00-13:00共计时长:1小时0分", L"15:00-16:00共计时长:1小时0分"},
         24,
         L"13点",
         320 - 7,
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.intervals);
        ASSERT_EQ(Rows(), 1);
        EXPECT_EQ(view.DetailTexts(), c.details);
        ASSERT_EQ(view.Bars().size(), c.details.size());
        CControlUI* bar = view.Bars()[0];
        // A bar's name is L, then the app id, then the bar's number from 0. Its end label is T
        // with the same suffix.
        EXPECT_EQ(bar->GetName(), L"L70");
        EXPECT_EQ(bar->GetFixedWidth(), c.width);
        // The label is looked up among the bar's siblings in the time area.
        CControlUI* label = Child(bar->GetParent(), L"T70");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText(), c.endLabel);
        // A bar drawn once has its label 7 left of its end hour's x, which is 8 + 24 × hour: hour
        // 11 gives 265. The end at 23:45 stands at hour 24: 584 - 7 = 577, held at 570. The joined
        // bar's label stands 15 left instead, at y 116.
        EXPECT_EQ(label->GetFixedXY().cx, c.endLabelX);
        EXPECT_EQ(label->GetFixedXY().cy, c.endLabelY);
        EXPECT_FALSE(ShowsNoRecords());
    }
    // The colour runs 1, 2, 0 over the intervals handed on, passed over or not.
    EXPECT_EQ(std::wstring(view.Bars()[0]->GetBkImage()), L"yanse1.png");
    EXPECT_EQ(std::wstring(view.Bars()[1]->GetBkImage()), L"yanse0.png");
    // The row's second bar takes number 1.
    EXPECT_EQ(view.Bars()[1]->GetName(), L"L71");
}

// Today's run that is still going on (its app's last run, without an end) is drawn up to now;
// a run without an end that a later run follows, one that begins after now, and any of them
// on another day are passed over.
TEST_F(DayViewTest, TodaysRunStillGoingOnIsDrawnUpToNow) {
    // In the first case, 09:30 ends in hour 9 and 10:00 begins by hour 10, so the open run joins
    // that bar: 30 + 80 minutes gives 1 hour 50. When every run is passed over, no row is made at
    // all.
    struct Case {
        const char* what;
        const wchar_t* now;  // empty: not today
        std::vector<DayInterval> intervals;
        std::vector<std::wstring> details;
    } cases[] = {
        {"joined to the run before it",
         L"11:20:00",
         {{L"09:00:00", L"09:30:00"}, {L"10:00:00", L""}},
         {L"09:00-11:20共计时长:1小时50分"}},
        {"the app's only run", L"11:20:00", {{L"10:00:00", L""}}, {L"10:00-11:20共计时长:1小时20分"}},
        {"a later run follows it",
         L"11:20:00",
         {{L"08:00:00", L""}, {L"10:00:00", L"10:30:00"}},
         {L"10:00-10:30共计时长:0小时30分"}},
        {"it begins after now", L"11:20:00", {{L"12:00:00", L""}}, {}},
        {"another day",
         L"",
         {{L"09:00:00", L"09:30:00"}, {L"10:00:00", L""}},
         {L"09:00-09:30共计时长:0小时30分"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before each build; the empty clock of the last case stands for a day that is not
        // today.
        view.SetOpenRunsEnd(c.now);
        Build(c.intervals);
        EXPECT_EQ(view.DetailTexts(), c.details);
        EXPECT_EQ(Rows(), c.details.empty() ? 0 : 1);
    }
}

TEST_F(DayViewTest, ARowHasHeaderAxisTicksAndAHiddenPopup) {
    Build({{L"09:10:00", L"10:10:00"}});
    ASSERT_EQ(view.TimeAreas().size(), 1u);
    CControlUI* area = view.TimeAreas()[0];
    EXPECT_EQ(area->GetName(), L"7");
    // The area takes the list's 705 pixels less 110.
    EXPECT_EQ(area->GetFixedWidth(), 705 - 110);
    auto* row = static_cast<CContainerUI*>(area->GetParent());
    EXPECT_EQ(row->GetFixedHeight(), 150);
    auto* header = static_cast<CContainerUI*>(row->GetItemAt(0));
    EXPECT_EQ(header->GetFixedWidth(), 90);
    EXPECT_EQ(std::wstring(header->GetItemAt(0)->GetBkImage()),
              tree.AppData() + L"\\vantor\\app\\icon\\math.png");
    EXPECT_EQ(header->GetItemAt(1)->GetText(), L"数学");
    EXPECT_EQ(header->GetItemAt(1)->GetToolTip(), L"数学");

    auto* areaBox = static_cast<CContainerUI*>(area);
    // Axis, 25 ticks, five bar controls, then the pop-up above them.
    ASSERT_EQ(areaBox->GetCount(), 1 + 25 + 5 + 1);
    // Tick 25 is hour 24, at the axis left of 8 plus 24 hours of 24 pixels, which is 584.
    EXPECT_EQ(areaBox->GetItemAt(25)->GetFixedXY().cx, 8 + 24 * 24);
    // The third of the bar's controls carries the begin hour's label.
    EXPECT_EQ(areaBox->GetItemAt(27)->GetText(), L"9点");
    // The pop-up is added last, so it draws above the bars.
    CControlUI* popup = areaBox->GetItemAt(31);
    EXPECT_EQ(popup, view.Popups()[0]);
    EXPECT_FALSE(popup->IsVisible());
    EXPECT_EQ(std::wstring(popup->GetBkImage()), L"jutishijian.png");
    // The bar's rectangle spans one hour's 24 pixels, from 227 to 251, for hour 9 to 10.
    RECT rect = view.BarRects()[0];
    EXPECT_EQ(rect.left, 227);
    EXPECT_EQ(rect.right, 251);
}

TEST_F(DayViewTest, CataloguesDecideWhichAppsGetARow) {
    // 7 in an "app" entry, 8 under another tag, 9 only in the installation's
    // catalogue, 5 in none.
    view.BuildDay({{L"5", {{L"08:00:00", L"09:00:00"}}},
                   {L"8", {{L"08:00:00", L"09:00:00"}}},
                   {L"9", {{L"10:00:00", L"11:00:00"}}}});
    // App 5 is in neither catalogue and gets no row. The rows keep the order in which the apps are
    // given.
    ASSERT_EQ(view.TimeAreas().size(), 2u);
    EXPECT_EQ(view.TimeAreas()[0]->GetName(), L"8");
    EXPECT_EQ(view.TimeAreas()[1]->GetName(), L"9");
    auto* header = static_cast<CContainerUI*>(
        static_cast<CContainerUI*>(view.TimeAreas()[1]->GetParent())->GetItemAt(0));
    // An app known only to the installation's catalogue takes its icon path relative to the
    // installation folder.
    EXPECT_EQ(std::wstring(header->GetItemAt(0)->GetBkImage()),
              tree.InstallFolder() + L"..\\app\\icon\\reader.png");
    // The row keeps the catalogue's path when the picture is missing; drawing falls back to the
    // default picture beside the program.
    std::filesystem::remove(tree.root() + "/install/app/icon/reader.png");
    view.BuildDay({{L"9", {{L"10:00:00", L"11:00:00"}}}});
    header = static_cast<CContainerUI*>(
        static_cast<CContainerUI*>(view.TimeAreas()[0]->GetParent())->GetItemAt(0));
    EXPECT_EQ(std::wstring(header->GetItemAt(0)->GetBkImage()),
              tree.InstallFolder() + L"..\\app\\icon\\reader.png");
    EXPECT_EQ(header->GetItemAt(0)->GetAttribute(L"fallbackimage"),
              tree.InstallFolder() + L"defaultICon.png");

    // Without the first catalogue the installation's is not asked.
    std::filesystem::remove(tree.root() + "/appdata/vantor/app/applist.xml");
    view.BuildDay({{L"9", {{L"10:00:00", L"11:00:00"}}}});
    // Even app 9, which the installation knows, loses its row. With no rows the picture shows and
    // no interval is counted.
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(ShowsNoRecords());
    EXPECT_TRUE(view.ShownApps().empty());
}

TEST_F(DayViewTest, RowsWithoutDrawnIntervalsHideAndTheDayShowsNoRecords) {
    // The row is made by a usable interval whose hour is past the axis.
    view.BuildDay({{L"7", {{L"25:00:00", L"25:30:00"}}}, {L"8", {{L"10:00:00", L"09:00:00"}}}});
    // App 8's interval ends before it begins, so it makes no row at all.
    ASSERT_EQ(Rows(), 1);
    // The interval counts (the day is marked) but draws no bar.
    EXPECT_EQ(view.ShownApps().size(), 1u);
    EXPECT_TRUE(view.Bars().empty());

    view.BuildDay({{L"7", {{L"09:00:00", L"09:00:40"}, {L"10:00:00", L"10:00:10"}}}});
    // Both intervals lie within one minute, so neither is usable and no row is made.
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(ShowsNoRecords());

    // A run without a begin makes the row but draws nothing: the row hides and
    // the no-records picture follows it.
    view.BuildDay({{L"7", {{L"", L"10:00:00"}}}});
    ASSERT_EQ(Rows(), 1);
    // The hidden row is still the list's first child.
    EXPECT_FALSE(list->GetItemAt(0)->IsVisible());
    EXPECT_TRUE(ShowsNoRecords());
}

TEST_F(DayViewTest, GuarddeskDayFilesReadBack) {
    // A day as guarddesk writes it: a run split at midnight, a second run, a
    // run still open, and an app recorded twice.
    tree.WriteDay("1001", "20240102",
                  DayFile({{"7", {{"00:00:00", "07:12:40"}, {"09:10:00", "09:20:00"}}},
                           {"8", {{"10:00:00", nullptr}}},
                           {"7", {{"13:00:00", "14:00:00"}}}}));
    const std::wstring path =
        tree.AppData() + L"\\vantor\\appTrajectory\\1001\\AppTrajectory20240102.xml";
    std::vector<DayApp> apps;
    // ReadDayFile keeps each app element apart, so app 7 comes first and again third.
    ASSERT_TRUE(ReadDayFile(path, apps));
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].id, L"7");
    ASSERT_EQ(apps[0].intervals.size(), 2u);
    EXPECT_EQ(apps[0].intervals[0].begin, L"00:00:00");
    EXPECT_EQ(apps[0].intervals[0].end, L"07:12:40");
    // A run that is still open reads as an empty end.
    EXPECT_EQ(apps[1].intervals[0].end, L"");

    // No clock is set here, so app 8's open run is passed over and makes no row.
    view.LoadDay(path);
    // One row for app 7 (both of its elements), the open run of 8 draws none.
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(view.Popups().size(), 1u);
    // 00:00 to 07:12:40 counts whole minutes, 432, which is 7 hours 12. 07:12 ends in hour 7 and
    // 09:10 begins after hour 8; 09:20 ends in hour 9 and 13:00 begins after hour 10. So neither
    // of the later runs extends a bar.
    EXPECT_EQ(view.DetailTexts(), (std::vector<std::wstring>{L"00:00-07:12共计时长:7小时12分",
                                                             L"09:10-09:20共计时长:0小时10分",
                                                             L"13:00-14:00共计时长:1小时0分"}));
}

TEST_F(DayViewTest, IntervalsWrittenInAnyFormReadAsTheDocumentReadsThem) {
    // Each element's times as the document's own attribute reading gives them,
    // whatever the form: quotes of either kind, blanks around "=", entities, a
    // name given twice (the first counts), other attributes and order.
    const char* elements[] = {
        "<r begintime=\"09:10:00\" endtime=\"09:20:00\"/>",
        "<r endtime='10:20:00' id=\"x\" begintime='10:00:00'/>",
        "<r begintime = \"11:00:00\" endtime=\"11:30:00\" />",
        "<r begintime=\"12&#x3a;00:00\" endtime=\"12:40&#58;00\"/>",
        "<r begintime=\"13:00:00\" begintime=\"13:05:00\" endtime=\"13:50:00\"/>",
        "<r BeginTime=\"14:00:00\" endtime=\"14:10:00\"/>",
        "<r begintime=\"15:00:00\"></r>",
    };
    // Builds one app that holds all seven elements, after the shared declaration.
    std::string day = std::string(testing::kDeclaration) + "<applist><app id=\"7\">";
    for (const char* element : elements)
        day += element;
    day += "</app></applist>";
    tree.WriteDay("default", "20240104", day);
    const std::wstring path =
        tree.AppData() + L"\\vantor\\appTrajectory\\default\\AppTrajectory20240104.xml";
    std::vector<DayApp> apps;
    ASSERT_TRUE(ReadDayFile(path, apps));
    // The expected times come from the document's own attribute reading of the same file.
    Vantor::XmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(path.c_str()));
    std::vector<DayApp> expected;
    ASSERT_TRUE(ReadDayApps(doc, expected));
    ASSERT_EQ(apps.size(), 1u);
    // Every element gives an interval, even one that lacks a time.
    ASSERT_EQ(apps[0].intervals.size(), std::size(elements));
    for (size_t i = 0; i < std::size(elements); ++i) {
        SCOPED_TRACE(elements[i]);
        EXPECT_EQ(apps[0].intervals[i].begin, expected[0].intervals[i].begin);
        EXPECT_EQ(apps[0].intervals[i].end, expected[0].intervals[i].end);
    }
    // The character references read as colons.
    EXPECT_EQ(apps[0].intervals[3].begin, L"12:00:00");
    // Of the two begin times, the first, 13:00:00, is kept.
    EXPECT_EQ(apps[0].intervals[4].begin, L"13:00:00");
    // The view reads the same: every interval with both times is drawn.
    size_t drawable = 0;
    // Only intervals with both times count. The last element has no end, and with no clock set its
    // run is not drawn.
    for (const DayInterval& interval : expected[0].intervals)
        drawable += !interval.begin.empty() && !interval.end.empty();
    view.LoadDay(path);
    // ShownApps holds one entry per interval accepted for drawing, so its size counts them.
    EXPECT_EQ(view.ShownApps().size(), drawable);
}

TEST_F(DayViewTest, DaysInTheWritersFormReadInOnePassAsTheDocumentReadsThem) {
    // Each day is read twice: by the reader (one pass when the day is in the
    // records writer's form, the document otherwise) and by the document
    // alone; both readings and both views must agree, whichever way was taken.
    const std::string decl = testing::kDeclaration;
    // The run that most cases wrap in an app with id 7.
    const std::string run = "<r begintime=\"09:00:00\" endtime=\"10:00:00\"/>";
    const std::string app = "<app id=\"7\">" + run + "</app>";
    struct Case {
        const char* what;
        std::string text;
        bool onePass;
    } cases[] = {
        {"as written", DayFile({{"7", {{"09:00:00", "10:00:00"}, {"11:00:00", nullptr}}},
                                {"8", {{"12:00:00", "12:30:00"}}},
                                {"7", {{"13:00:00", "14:00:00"}}}}),
         true},
        {"no declaration, any root name", "<days>" + app + "</days>", true},
        {"two declarations and blanks", decl + "<?y?>\t\n<a>" + app + "</a>\r\n", true},
        {"an empty root", decl + "<applist/>", true},
        {"an app without runs", "<a><app id=\"7\"/>" + app + "</a>", true},
        {"a run with an end tag", "<a><app id=\"7\"><r begintime='09:00:00' endtime='10:00:00'>"
                                  "</r></app></a>", true},
        {"names twice, other attributes, either quote",
         "<a x=\"1\"><app n=\"&amp;\" id='7' id=\"8\"><r endtime=\"10:00:00\" q='a\"b' "
         "begintime='09:00:00' begintime=\"08:00:00\"/></app></a>", true},
        {"'<', '>' and a run named app in other values",
         "<a><app id=\"7\"><app v=\"<>/\" begintime=\"09:00:00\" endtime=\"10:00:00\"/>"
         "</app></a>", true},
        {"an entity in a time", "<a><app id=\"7\"><r begintime=\"09&#58;00:00\" "
                                "endtime=\"10:00:00\"/></app></a>", false},
        {"an entity in an id", "<a><app id=\"&#55;\">" + run + "</app></a>", false},
        {"a comment", "<a><!-- c -->" + app + "</a>", false},
        {"blanks around =", "<a><app id = \"7\">" + run + "</app></a>", false},
        {"attributes not set apart", "<a><app id=\"7\"x=\"1\">" + run + "</app></a>", false},
        {"another element beside the apps", "<a><other/>" + app + "</a>", false},
        {"an App in capitals", "<a><App id=\"7\">" + run + "</App>" + app + "</a>", false},
        {"a run with content", "<a><app id=\"7\"><r begintime=\"09:00:00\" endtime=\"10:00:00\">"
                               "<x/></r></app></a>", false},
        {"text in an app", "<a><app id=\"7\">t" + run + "</app></a>", false},
        {"a name with a dash", "<a><app id=\"7\"><r-x begintime=\"09:00:00\" "
                               "endtime=\"10:00:00\"/></app></a>", false},
        {"an end tag with a blank", "<a><app id=\"7\">" + run + "</app ></a>", false},
        {"end tags that do not match", "<a><app id=\"7\">" + run + "</App></a>", false},
        {"cut short", "<a>" + app + "<app id=\"7\"><r begintime=\"11:00:00\"", false},
        {"a second root", "<a>" + app + "</a><b/>", false},
        {"a byte order mark", "\xEF\xBB\xBF<a>" + app + "</a>", false},
        {"CDATA", "<a><app id=\"7\"><![CDATA[x]]>" + run + "</app></a>", false},
    };
    const std::wstring path =
        tree.AppData() + L"\\vantor\\appTrajectory\\default\\AppTrajectory20240105.xml";
    // Every case overwrites the same day file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.WriteDay("default", "20240105", c.text);
        WrittenDay written;
        // Whether the one-pass reading takes the file depends only on its form. A false answer
        // must still leave ReadDayFile with the document's reading.
        EXPECT_EQ(written.Read(path), c.onePass);

        std::vector<DayApp> apps;
        // ReadDayFile reports success on every case here, malformed or not.
        EXPECT_TRUE(ReadDayFile(path, apps));
        Vantor::XmlDocument doc;
        std::vector<DayApp> expected;
        // A file the document cannot load is read by the loose reader, which the day reader must
        // match.
        if (doc.LoadFile(path.c_str()))
            ReadDayApps(doc, expected);
        else
            ReadLooseDayApps(doc, expected);
        ASSERT_EQ(apps.size(), expected.size());
        for (size_t i = 0; i < apps.size(); ++i) {
            EXPECT_EQ(apps[i].id, expected[i].id);
            ASSERT_EQ(apps[i].intervals.size(), expected[i].intervals.size());
            for (size_t k = 0; k < apps[i].intervals.size(); ++k) {
                EXPECT_EQ(apps[i].intervals[k].begin, expected[i].intervals[k].begin);
                EXPECT_EQ(apps[i].intervals[k].end, expected[i].intervals[k].end);
            }
        }

        view.LoadDay(path);
        // Copied, because the next build replaces the view's lists.
        const std::vector<std::wstring> texts = view.DetailTexts();
        const size_t shown = view.ShownApps().size();
        view.BuildDay(expected);
        // Reading the file and building from the document's apps must give the same texts and
        // counts.
        EXPECT_EQ(texts, view.DetailTexts());
        EXPECT_EQ(shown, view.ShownApps().size());
    }
}

TEST_F(DayViewTest, MalformedOrMissingDayFilesShowWhatCouldBeRead) {
    // The whole day holds two runs of app 7. The cut keeps 20 characters of the element found
    // after the first run's end.
    const std::string whole =
        DayFile({{"7", {{"09:00:00", "10:00:00"}, {"11:00:00", "12:00:00"}}}});
    // Cut inside the second run's element: the first run is still read.
    const std::string cut = whole.substr(0, whole.find("<apptrac", whole.find("10:00:00")) + 20);
    // The binary case states its length, 10, so the bytes after its leading NUL are kept.
    struct Case {
        const char* what;
        std::string bytes;
        size_t bars;
    } cases[] = {
        {"cut short", cut, 1},
        {"empty file", "", 0},
        {"no app", std::string(testing::kDeclaration) + "<applist/>\r\n", 0},
        {"another root name",
         "<days><app id=\"7\"><x begintime=\"09:00:00\" endtime=\"10:00:00\"/>"
         "</app></days>",
         1},
        {"binary", std::string("\0\xFF<\x01>&&<<", 10), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.WriteDay("default", "20240103", c.bytes);
        // Every case writes and loads the same file, and each load rebuilds the view whole.
        view.LoadDay(tree.AppData() +
                     L"\\vantor\\appTrajectory\\default\\AppTrajectory20240103.xml");
        // Only the cut file and the file with another root name keep a drawable run.
        EXPECT_EQ(view.Bars().size(), c.bars);
        EXPECT_EQ(ShowsNoRecords(), c.bars == 0);
    }
    // A file that does not exist shows no records.
    view.LoadDay(tree.AppData() + L"\\vantor\\appTrajectory\\default\\missing.xml");
    EXPECT_TRUE(ShowsNoRecords());
    view.LoadDay(L"");
    EXPECT_TRUE(ShowsNoRecords());
    // Each load clears the view, so only the picture is left in the list.
    EXPECT_EQ(list->GetCount(), 1);
}

}  // namespace
}  // namespace dayline
