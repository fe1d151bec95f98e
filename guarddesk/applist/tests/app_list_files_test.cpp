// The list kinds read from real files: where each lies, which root and levels it needs, what
// its entries carry; and the shared rules (login flag, icon values, ids, user folders).
#include "guarddesk/applist/app_list_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarddesk/applist/tests/list_fixture.h"
#include "public/xml/xml_document.h"

namespace guarddesk {
namespace {

using testing::ListFixture;

struct KindCase {
    const char* what;
    AppListKind kind;
    std::wstring userId;
    std::wstring role;
    const char* file;  // where the kind's path must land, relative to the fixture root
    const char* xml;
    ReadMode mode;
    // "id|name" of each entry read (the contest list has no id: "name|wndname").
    std::vector<std::wstring> expected;
};

// Turns each entry into one string, so a whole read is checked by one EXPECT_EQ. A missing
// attribute reads as "", so "3|" is an entry with id 3 and no name. Contest entries are keyed on
// name and wndname because they carry no id.
std::vector<std::wstring> Summaries(AppListKind kind, const std::vector<ListEntry>& entries) {
    std::vector<std::wstring> out;
    for (const ListEntry& e : entries) {
        if (kind == AppListKind::Contest)
            out.push_back(e.Get(L"name") + L"|" + e.Get(L"wndname"));
        else
            out.push_back(e.Get(L"id") + L"|" + e.Get(L"name"));
    }
    return out;
}

// Two categories around the non-category root child `other`, whose app 99 must never be read. The
// `game` entry in category 1 is kept by Lookup and dropped by Strict, so the first two rows tell
// the modes apart.
const char kTwoCategories[] =
    "<applist><category id=\"1\" name=\"a\"><app id=\"7\" name=\"seven\"/>"
    "<game id=\"8\" name=\"eight\"/></category><other><app id=\"99\"/></other>"
    "<category id=\"2\"><app id=\"9\" name=\"nine\"/></category></applist>";

// Each row writes its XML at the file it names and then reads from the path ListPath builds. If
// the path lands anywhere else there is no file, and the read gives no value.
TEST(AppListFiles, EachKindReadsItsFileRootAndLevels) {
    // Root rules vary by kind: UserList, Type and Local need the roots applist, apptype and
    // applist, while the catalogue, school and installation lists take any root. Local, contest
    // and type lists have no category level. UserList maps user "0" to the default folder.
    // SchoolType picks its file by role, "1" for pupils and "2" for teachers.
    const std::vector<KindCase> cases = {
        {"catalogue: categories, any entry name, other root children ignored",
         AppListKind::Catalogue,
         L"",
         L"",
         ListFixture::kCatalogue,
         kTwoCategories,
         ReadMode::Lookup,
         {L"7|seven", L"8|eight", L"9|nine"}},
        {"catalogue, strict: only `app` entries",
         AppListKind::Catalogue,
         L"",
         L"",
         ListFixture::kCatalogue,
         kTwoCategories,
         ReadMode::Strict,
         {L"7|seven", L"9|nine"}},
        {"catalogue under another root: lookups still read it",
         AppListKind::Catalogue,
         L"",
         L"",
         ListFixture::kCatalogue,
         "<apps><category><app id=\"5\" name=\"x\"/></category></apps>",
         ReadMode::Lookup,
         {L"5|x"}},
        {"catalogue under another root: strict readers find nothing",
         AppListKind::Catalogue,
         L"",
         L"",
         ListFixture::kCatalogue,
         "<apps><category><app id=\"5\" name=\"x\"/></category></apps>",
         ReadMode::Strict,
         {}},
        {"user list of user 12",
         AppListKind::UserList,
         L"12",
         L"",
         "appdata/vantor/user/12/applist.xml",
         "<applist><category id=\"1\"><app id=\"3\"/><app id=\"1\"/></category></applist>",
         ReadMode::Strict,
         {L"3|", L"1|"}},
        {"user list of nobody is the default user's",
         AppListKind::UserList,
         L"0",
         L"",
         "appdata/vantor/user/default/applist.xml",
         "<applist><category><app id=\"4\"/></category></applist>",
         ReadMode::Strict,
         {L"4|"}},
        {"user list must have the root applist",
         AppListKind::UserList,
         L"",
         L"",
         "appdata/vantor/user/default/applist.xml",
         "<list><category><app id=\"4\"/></category></list>",
         ReadMode::Lookup,
         {}},
        {"school list: any root, any entry name",
         AppListKind::SchoolList,
         L"12",
         L"",
         "appdata/vantor/user/12/schoolapp.xml",
         "<x><category><a id=\"30\"/><b id=\"31\"/></category></x>",
         ReadMode::Lookup,
         {L"30|", L"31|"}},
        {"installation list",
         AppListKind::Installation,
         L"",
         L"",
         ListFixture::kInstallation,
         "<r><category><app id=\"1\" name=\"one\" show=\"0\"/></category></r>",
         ReadMode::Lookup,
         {L"1|one"}},
        {"local list: no category level",
         AppListKind::Local,
         L"",
         L"",
         ListFixture::kLocal,
         "<applist><app id=\"5\" name=\"five\"/><x id=\"6\" name=\"six\"/></applist>",
         ReadMode::Lookup,
         {L"5|five", L"6|six"}},
        {"local list under another root reads as empty",
         AppListKind::Local,
         L"",
         L"",
         ListFixture::kLocal,
         "<list><app id=\"5\" name=\"five\"/></list>",
         ReadMode::Lookup,
         {}},
        {"contest list",
         AppListKind::Contest,
         L"",
         L"",
         ListFixture::kContest,
         "<dozedurodarlist><w name=\"cls\" wndname=\"Quiz\"/></dozedurodarlist>",
         ReadMode::Lookup,
         {L"cls|Quiz"}},
        {"type list",
         AppListKind::Type,
         L"",
         L"",
         ListFixture::kType,
         "<apptype><t id=\"20\" name=\"maths\"/></apptype>",
         ReadMode::Lookup,
         {L"20|maths"}},
        {"type list must have the root apptype",
         AppListKind::Type,
         L"",
         L"",
         ListFixture::kType,
         "<applist><t id=\"20\" name=\"maths\"/></applist>",
         ReadMode::Lookup,
         {}},
        {"school type list of pupils",
         AppListKind::SchoolType,
         L"",
         L"1",
         "bin/local/nctypestu.xml",
         "<apptype><t id=\"21\" name=\"s\"/></apptype>",
         ReadMode::Lookup,
         {L"21|s"}},
        {"school type list of teachers",
         AppListKind::SchoolType,
         L"",
         L"2",
         "bin/local/nctypetch.xml",
         "<apptype><t id=\"22\" name=\"t\"/></apptype>",
         ReadMode::Lookup,
         {L"22|t"}},
        {"school-edition list",
         AppListKind::SchoolEdition,
         L"",
         L"",
         "bin/local/ncapplist.xml",
         "<r><category name=\"c\"><a id=\"40\" name=\"forty\"/></category></r>",
         ReadMode::Lookup,
         {L"40|forty"}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each row keeps one row's file from being read by another; several
        // rows write the same catalogue path.
        ListFixture fixture;
        fixture.Write(c.file, c.xml);
        const std::wstring path = ListPath(c.kind, fixture.folders(), c.userId, c.role);
        // An empty path means ListPath refused its inputs; every row here expects a usable path.
        ASSERT_FALSE(path.empty());
        auto entries = ReadAppList(c.kind, path, c.mode);
        // A readable file under the wrong root still has a value, an empty list, as the "find
        // nothing" rows expect; only unreadable text gives no value.
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(Summaries(c.kind, *entries), c.expected);
    }
}

TEST(AppListFiles, UnreadableOrIllFormedFilesAreNotLists) {
    ListFixture fixture;
    // No file has been written yet, so this first read checks a missing file.
    const std::wstring path = ListPath(AppListKind::Catalogue, fixture.folders());
    EXPECT_FALSE(ReadAppList(AppListKind::Catalogue, path).has_value());
    // Empty text, an unclosed element, two top-level elements and non-XML each give no value,
    // unlike a well-formed file under a wrong root.
    for (const char* xml : {"", "<applist><category>", "<a/><b/>", "not xml"}) {
        SCOPED_TRACE(xml);
        // Each write replaces the whole file at the same path, so every string is read alone.
        fixture.Write(ListFixture::kCatalogue, xml);
        EXPECT_FALSE(ReadAppList(AppListKind::Catalogue, path).has_value());
    }
    // A byte-order mark before the root is harmless.
    fixture.Write(ListFixture::kCatalogue,
                  "\xEF\xBB\xBF<applist><category><app id=\"1\"/></category></applist>");
    auto entries = ReadAppList(AppListKind::Catalogue, path);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 1u);
}

TEST(AppListFiles, AttributesAreDecodedAndCategoriesKept) {
    ListFixture fixture;
    fixture.Write(ListFixture::kCatalogue,
                  "<applist><category id=\"c1\" name=\"Games\"><app id=\"1\" "
                  "name=\"a &amp; b &#x4E2D;\" needlogin/></category></applist>");
    auto entries =
        ReadAppList(AppListKind::Catalogue, ListPath(AppListKind::Catalogue, fixture.folders()));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    const ListEntry& e = entries->front();
    // An entry carries its category's id and name itself, so callers need not track the enclosing
    // category.
    EXPECT_EQ(e.categoryId, L"c1");
    EXPECT_EQ(e.categoryName, L"Games");
    // Entity and numeric character references are decoded: &amp; becomes & and &#x4E2D; becomes 中.
    EXPECT_EQ(e.Get(L"name"), L"a & b 中");
    EXPECT_EQ(e.Get(L"needlogin"), L"needlogin");  // written without a value
    EXPECT_EQ(e.Get(L"icon"), L"");
}

// An entry reads each attribute as the document's own lookup does, whatever order the
// attributes stand in: the first of a repeated name, a bare name as its own value,
// "" for a missing one.
TEST(AppListFiles, EntryAttributesInAnyOrderReadAsTheirFirstOccurrence) {
    const wchar_t* const tags[] = {
        L"<app id=\"1\" name=\"n\" icon=\"i.png\"/>",         // the format's order
        L"<app icon=\"i.png\" name=\"n\" id=\"1\"/>",         // reversed
        L"<app id=\"1\" x=\"y\" name=\"n\" icon=\"i\"/>",     // a stranger between
        L"<app id=\"1\" icon=\"a\" name=\"n\" icon=\"b\"/>",  // a later name early, then again
        L"<app id=\"1\" name=\"a\" id=\"2\" name=\"b\"/>",    // repeated in order
        L"<app name=\"a\" id=\"1\" name=\"b\" icon=\"c\"/>",  // repeated around an earlier name
        L"<app id='1'\r\n\tname = n2 icon/>",                 // quotes, blanks, bare values
        L"<app id=\"1\" flag name=\"n\"/>",                   // a bare stranger between
        L"<app icon=\"i\"/>",                                 // only the last name
        L"<app/>",
    };
    for (const wchar_t* tag : tags) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(tag)));
        const std::wstring text = std::wstring(L"<applist>") + tag + L"</applist>";
        // Text is read without a file. Local is used because it has no category level, so the app
        // is the root's direct child.
        auto entries = ReadAppListText(AppListKind::Local, text);
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 1u);
        // The reference reading: parse, find the root, find its first child, then ask that child
        // for each attribute.
        Vantor::XmlDocument doc;
        doc.SetText(text.c_str());
        ASSERT_TRUE(doc.Parse());
        ASSERT_TRUE(doc.FindElement());
        ASSERT_TRUE(doc.FindChildElement());
        // Every attribute name the Local format declares is compared, so the two readers must
        // agree even for names absent from the tag.
        for (const wchar_t* name : FormatOf(AppListKind::Local).attributes)
            EXPECT_EQ(entries->front().Get(name), doc.GetChildAttribute(name)) << name;
    }
}

TEST(AppListFiles, UserIdsBecomePathsOnlyAsDecimalDigits) {
    // The second folder is not used by these two kinds. The subpath is joined with backslashes
    // whatever separators the folder itself uses.
    ListFolders folders{L"/home/u/.config", L"/opt/bin/"};
    struct Case {
        std::wstring userId;
        std::wstring userList;  // empty: refused
        std::wstring schoolList;
    } cases[] = {
        {L"1001", L"/home/u/.config\\vantor\\user\\1001\\applist.xml",
         L"/home/u/.config\\vantor\\user\\1001\\schoolapp.xml"},
        {L"0", L"/home/u/.config\\vantor\\user\\default\\applist.xml",
         L"/home/u/.config\\vantor\\user\\0\\schoolapp.xml"},
        {L"", L"/home/u/.config\\vantor\\user\\default\\applist.xml", L""},
        {L"..", L"", L""},
        {L"..\\..\\x", L"", L""},
        {L"12/../../13", L"", L""},
        {L"default", L"", L""},
        {L" 12", L"", L""},
        {L"-1", L"", L""},
    };
    // "0" and "" both mean the default user for UserList, but SchoolList keeps "0" as folder 0 and
    // refuses "". Any non-digit character refuses both kinds: dots, slashes, a blank, a sign, or
    // the word default.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.userId.begin(), c.userId.end()));
        EXPECT_EQ(ListPath(AppListKind::UserList, folders, c.userId), c.userList);
        EXPECT_EQ(ListPath(AppListKind::SchoolList, folders, c.userId), c.schoolList);
    }
    // Role "3" is neither pupils ("1") nor teachers ("2"), so there is no school type path.
    // Reading that empty path gives no value.
    EXPECT_EQ(ListPath(AppListKind::SchoolType, folders, {}, L"3"), L"");
    EXPECT_FALSE(ReadAppList(AppListKind::SchoolType, L"").has_value());
}

TEST(AppListFiles, NeedLoginTag) {
    // Only "true" in any letter case, or exactly "1", gives "1". "01", a leading blank, "", "yes"
    // and "truee" all give "0".
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"true", L"1"}, {L"TRUE", L"1"}, {L"tRuE", L"1"}, {L"1", L"1"},   {L"01", L"0"},
        {L" 1", L"0"},   {L"0", L"0"},    {L"", L"0"},     {L"yes", L"0"}, {L"truee", L"0"},
    };
    for (const auto& [value, tag] : cases)
        EXPECT_EQ(NeedLoginTag(value), tag) << std::string(value.begin(), value.end());
}

TEST(AppListFiles, IconValuesStayInsideTheirFolder) {
    // The third argument chooses whether "/" in the value becomes "\" before it is appended to the
    // folder.
    const std::wstring folder = L"/data\\vantor\\app\\icon\\";
    struct Case {
        std::wstring value;
        std::wstring replaced;  // with "/" -> "\"; empty: no picture
        std::wstring unchanged;
    } cases[] = {
        {L"a.png", folder + L"a.png", folder + L"a.png"},
        {L"sub/a.png", folder + L"sub\\a.png", folder + L"sub/a.png"},
        {L"", folder, folder},
        {L"a..b.png", folder + L"a..b.png", folder + L"a..b.png"},
        {L"../x.png", L"", L""},
        {L"sub\\..\\..\\x.png", L"", L""},
        {L"sub/..", L"", L""},
        {L"/etc/passwd", L"", L""},
        {L"\\x.png", L"", L""},
        {L"C:\\x.png", L"", L""},
        {L"a' dest='0,0,1,1.png", L"", L""},
        {L"a\".png", L"", L""},
        {L"a\n.png", L"", L""},
    };
    // A ".." segment, a leading slash or backslash, a drive letter, a quote or a newline refuses
    // the value with "". "a..b.png" is kept because ".." is not a whole segment there. An empty
    // value yields the folder itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        EXPECT_EQ(IconPicture(folder, c.value, true), c.replaced);
        EXPECT_EQ(IconPicture(folder, c.value, false), c.unchanged);
    }
}

TEST(AppListFiles, NumericIdMatches) {
    // The text must be decimal digits only and is compared by value, so "007" matches 7. A
    // trailing letter or a leading blank fails.
    EXPECT_TRUE(NumericIdMatches(L"007", 7));
    EXPECT_TRUE(NumericIdMatches(L"7", 7));
    EXPECT_FALSE(NumericIdMatches(L"7a", 7));
    EXPECT_FALSE(NumericIdMatches(L" 7", 7));
    // Id 0 from a bad command never hits an empty id, a name or the add tile.
    EXPECT_FALSE(NumericIdMatches(L"", 0));
    EXPECT_FALSE(NumericIdMatches(L"PLUS", 0));
    EXPECT_FALSE(NumericIdMatches(L"abc", 0));
    // Only digit text whose value is zero matches 0.
    EXPECT_TRUE(NumericIdMatches(L"0", 0));
}

}  // namespace
}  // namespace guarddesk
