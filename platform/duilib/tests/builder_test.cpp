// The dialog builder: files, zip archives, includes, fonts, window attributes,
// the callback for unknown classes and broken layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/duilib/UIlib.h"
#include "testing/zip_archive/zip_archive.h"

using namespace DuiLib;

namespace {

// Records, in order, every element class the builder hands to the callback. It answers only
// "PanelView", with a new vertical layout. Every other name gets null, and the test expects the
// builder to drop that element together with all its children.
class Callback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        asked.emplace_back(pstrClass);
        if (std::wstring(pstrClass) == L"PanelView") {
            auto* panel = new CVerticalLayoutUI;
            return panel;
        }
        return nullptr;
    }
    std::vector<std::wstring> asked;
};

// The skins folder named at build time, with a trailing slash added.
std::wstring SkinFolder() {
    return vt::Utf8ToWideString(DUILIB_TEST_SKINS) + L"/";
}

// Resource path and resource zip are set through static calls on CPaintManagerUI, so they are
// shared by every test. Each test starts from the skins folder with no archive, and TearDown
// clears the archive again so a zip set by one test cannot redirect the file reads of the next.
class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPaintManagerUI::SetResourcePath(SkinFolder().c_str());
        CPaintManagerUI::SetResourceZip(L"");
    }
    void TearDown() override { CPaintManagerUI::SetResourceZip(L""); }
};

// The callback is asked only for the two unknown classes, never for VerticalLayout or Button. Null
// for "Mystery" drops its Button "lost" as well. So the root keeps two children: "panel" and
// "after".
TEST_F(BuilderTest, UnknownClassesGoToTheCallbackAndNullSkipsTheSubtree) {
    Callback callback;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(
        builder.Create(L"<VerticalLayout name=\"root\">"
                       L"<PanelView name=\"panel\"><Button name=\"inside\"/></PanelView>"
                       L"<Mystery name=\"gone\"><Button name=\"lost\"/></Mystery>"
                       L"<Button name=\"after\"/></VerticalLayout>",
                       STRINGorID(0u), &callback));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(callback.asked, (std::vector<std::wstring>{L"PanelView", L"Mystery"}));
    // Used only for name lookups in the unattached tree.
    CPaintManagerUI pm;
    auto* panel = pm.FindSubControlByName(root.get(), L"panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(pm.FindSubControlByName(panel, L"inside"), nullptr);
    EXPECT_EQ(pm.FindSubControlByName(root.get(), L"gone"), nullptr);
    EXPECT_EQ(pm.FindSubControlByName(root.get(), L"lost"), nullptr);
    EXPECT_EQ(static_cast<CContainerUI*>(root.get())->GetCount(), 2);
}

// The fourth argument receives the Window attributes and fonts. Fonts keep their written order, so
// index 0 is the bold "Sans", and default="true" makes "Mono" the default font. The Include with
// count="2" builds part.xml twice in place of itself, which gives the root two children.
TEST_F(BuilderTest, WindowElementSetsTheManagerAndIncludesBuildInPlace) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<Window size=\"320,200\" caption=\"0,0,0,32\" sizebox=\"2,3,4,5\" roundcorner=\"6,7\" "
        L"mininfo=\"100,80\">"
        L"<Font name=\"Sans\" size=\"14\" bold=\"true\"/><Font name=\"Mono\" size=\"9\" "
        L"default=\"true\"/>"
        L"<VerticalLayout name=\"root\"><Include source=\"part.xml\" count=\"2\"/></VerticalLayout>"
        L"</Window>",
        STRINGorID(0u), nullptr, &pm);
    ASSERT_NE(root, nullptr);
    // Attaching lets FindControl below search the built tree by name.
    pm.AttachDialog(root);
    EXPECT_EQ(pm.GetInitSize().cx, 320);
    EXPECT_EQ(pm.GetCaptionRect().bottom, 32);
    EXPECT_EQ(pm.GetSizeBox().bottom, 5);
    EXPECT_EQ(pm.GetRoundCorner().cy, 7);
    EXPECT_EQ(pm.GetMinInfo().cx, 100);
    EXPECT_EQ(pm.GetWindowAttribute(L"caption"), L"0,0,0,32");
    ASSERT_EQ(pm.GetFontCount(), 2);
    EXPECT_TRUE(pm.GetFontInfo(0)->bBold);
    EXPECT_EQ(pm.GetDefaultFontInfo().sFontName, L"Mono");
    EXPECT_EQ(static_cast<CContainerUI*>(root)->GetCount(), 2);
    EXPECT_EQ(pm.FindControl(L"partlabel")->GetText(), L"included");
    pm.RemoveAllFonts();
    EXPECT_EQ(pm.GetFontCount(), 0);
}

// The temporary folder carries the process id, so concurrent test runs do not share an archive.
// The entry is stored as "xml/Adver.xml" and asked for as "XML\adver.xml". Both normalise to
// "xml/adver.xml": backslashes become slashes, capitals become lower case, and leading slashes are
// stripped.
TEST_F(BuilderTest, ReadsTheLayoutFromTheCurrentZipArchive) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("duilib_zip_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string zipPath = (dir / "skin.zip").string();
    // Extra bytes come before the XML declaration, and the label text is written in UTF-8. The
    // test expects that text back as the wide string it compares against.
    const char* layout =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<Window size=\"50,40\"><HorizontalLayout name=\"zipped\">"
        "<Label name=\"caption\" "
        "text=\"\xE5\xAD\xA6\xE4\xB9\xA0\"/></HorizontalLayout></Window>";
    ASSERT_TRUE(vt::testing::WriteZipArchive(zipPath, {{"xml/Adver.xml", layout}}));
    CPaintManagerUI::SetResourcePath(vt::Utf8ToWideString(dir.string()).c_str());
    CPaintManagerUI::SetResourceZip(L"skin.zip", false);
    EXPECT_EQ(CPaintManagerUI::GetResourceZip(), L"skin.zip");
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // Backslashes and letter case of the entry name do not matter.
    std::unique_ptr<CControlUI> root(
        builder.Create(L"XML\\adver.xml", STRINGorID(0u), nullptr, &pm));
    ASSERT_NE(root, nullptr) << std::string(builder.GetLastErrorMessage().begin(),
                                            builder.GetLastErrorMessage().end());
    EXPECT_EQ(root->GetName(), L"zipped");
    EXPECT_EQ(pm.FindSubControlByName(root.get(), L"caption")->GetText(), L"\u5B66\u4E60");
    // A name with no entry in the current archive gives a null root.
    EXPECT_EQ(CDialogBuilder().Create(L"missing.xml"), nullptr);
    std::filesystem::remove_all(dir);
}

// The archive's directory is kept between reads: what is read must still be what the archive
// on disk holds after it was rewritten in place, replaced or removed.
TEST_F(BuilderTest, ReadsFollowTheSkinArchiveOnDisk) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("duilib_zip_kept_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string zipPath = (dir / "skin.zip").string();
    CPaintManagerUI::SetResourcePath(vt::Utf8ToWideString(dir.string() + "/").c_str());
    CPaintManagerUI::SetResourceZip(L"skin.zip", false);
    // A failed read is mapped to "(none)", so found and missing entries compare as plain strings.
    auto read = [](const wchar_t* name) {
        std::string bytes;
        return CPaintManagerUI::LoadResourceFile(name, bytes) ? bytes : std::string("(none)");
    };

    // Of two entries that differ only in case and slashes the first one counts.
    ASSERT_TRUE(vt::testing::WriteZipArchive(
        zipPath, {{"img/a.png", "first"}, {"IMG\\A.PNG", "second"}, {"b.txt", "bee"}}));
    // "img/a.png" and "IMG\A.PNG" both normalise to "img/a.png". The directory is read with
    // emplace, which keeps the first entry of a name, so "first" wins.
    EXPECT_EQ(read(L"img\\a.png"), "first");
    EXPECT_EQ(read(L"B.TXT"), "bee");
    EXPECT_EQ(read(L"c.txt"), "(none)");

    // Rewritten in place with entries of the same sizes, then replaced by another file.
    std::filesystem::remove(zipPath);
    // The entry contents keep their lengths ("first" to "fresh", "bee" to "bat"). A size check
    // alone could therefore miss the change. Comparing the kept central directory with the bytes
    // now on disk sees the new checksums and reopens the archive.
    ASSERT_TRUE(vt::testing::WriteZipArchive(zipPath, {{"img/a.png", "fresh"}, {"b.txt", "bat"}}));
    EXPECT_EQ(read(L"img/a.png"), "fresh");
    EXPECT_EQ(read(L"b.txt"), "bat");
    const std::string other = (dir / "other.zip").string();
    ASSERT_TRUE(vt::testing::WriteZipArchive(other, {{"c.txt", "sea"}}));
    // The rename swaps in a different file with a different directory. The kept archive is dropped
    // and reopened, so "b.txt" is gone.
    std::filesystem::rename(other, zipPath);
    EXPECT_EQ(read(L"b.txt"), "(none)");
    EXPECT_EQ(read(L"c.txt"), "sea");

    // Rewritten in place, the same file and the same size, with other bytes.
    const std::string same = (dir / "same.zip").string();
    ASSERT_TRUE(vt::testing::WriteZipArchive(same, {{"c.txt", "sun"}}));
    // Equal file sizes leave only the directory bytes to tell the two archives apart. "sea" and
    // "sun" have the same length and differ only in content.
    ASSERT_EQ(std::filesystem::file_size(same), std::filesystem::file_size(zipPath));
    std::string bytes;
    {
        std::ifstream in(same, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Opening with in|out overwrites the existing file without truncating it. The file stays the
    // same, keeps its size and gets other bytes.
    std::fstream(zipPath, std::ios::in | std::ios::out | std::ios::binary) << bytes;
    EXPECT_EQ(read(L"c.txt"), "sun");

    // Once the file is removed, opening it fails and the kept archive is dropped, so nothing stale
    // is served.
    std::filesystem::remove(zipPath);
    EXPECT_EQ(read(L"c.txt"), "(none)");
    std::filesystem::remove_all(dir);
}

// The broken layouts are an unclosed Button, an unquoted attribute value, a character reference
// the builder must reject, and a Window with no control inside. Each must give null.
TEST_F(BuilderTest, BrokenOrMissingLayoutsGiveNull) {
    const wchar_t* broken[] = {
        L"<VerticalLayout><Button></VerticalLayout>",
        L"<VerticalLayout name=\"a\" name2=unquoted/>", L"<VerticalLayout text=\"&#xD800;\"/>",
        L"<Window></Window>",  // no control at all
    };
    for (const wchar_t* xml : broken) {
        CDialogBuilder builder;
        EXPECT_EQ(builder.Create(xml), nullptr) << std::string(xml, xml + wcslen(xml));
    }
    CDialogBuilder builder;
    EXPECT_EQ(builder.Create(L"no-such-file.xml"), nullptr);
    // A failed build leaves an error message for the caller.
    EXPECT_FALSE(builder.GetLastErrorMessage().empty());
    // Entities and character references are decoded in values.
    std::unique_ptr<CControlUI> ok(
        CDialogBuilder().Create(L"<Label text=\"a&amp;b&#x4E2D;&lt;\"/>"));
    ASSERT_NE(ok, nullptr);
    // "&amp;" and "&lt;" become '&' and '<', and the hex character reference becomes a single
    // character.
    EXPECT_EQ(ok->GetText(), L"a&b\u4E2D<");
}

// Each element name maps to a class name ending in "UI". The control also answers GetInterface
// with its element name. "PanelView" is not a known class, which is why the first test needs a
// callback for it.
TEST(KnownClasses, ReportTheClassNamesCallersCompare) {
    const std::pair<const wchar_t*, const wchar_t*> classes[] = {
        {L"Control", L"ControlUI"},
        {L"Container", L"ContainerUI"},
        {L"VerticalLayout", L"VerticalLayoutUI"},
        {L"HorizontalLayout", L"HorizontalLayoutUI"},
        {L"TabLayout", L"TabLayoutUI"},
        {L"Label", L"LabelUI"},
        {L"Text", L"TextUI"},
        {L"Button", L"ButtonUI"},
        {L"Option", L"OptionUI"},
        {L"Edit", L"EditUI"},
        {L"RichEdit", L"RichEditUI"},
        {L"Combo", L"ComboUI"},
        {L"ListLabelElement", L"ListLabelElementUI"},
        {L"ScrollBar", L"ScrollBarUI"},
        {L"Progress", L"ProgressUI"},
        {L"Slider", L"SliderUI"},
        {L"Animation", L"AnimationUI"},
    };
    for (const auto& [element, className] : classes) {
        std::unique_ptr<CControlUI> control(CDialogBuilder::CreateKnownControl(element));
        ASSERT_NE(control, nullptr) << element;
        EXPECT_EQ(std::wstring(control->GetClass()), className);
        // Every class answers to its interface name: the element name.
        EXPECT_EQ(control->GetInterface(element), control.get()) << element;
    }
    EXPECT_EQ(CDialogBuilder::CreateKnownControl(L"PanelView"), nullptr);
}

// main.xml is read from the skins folder set in SetUp. Its combo must build as ComboUI with empty
// text.
TEST_F(BuilderTest, ReadsSkinFilesFromTheResourceFolder) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create(L"main.xml", STRINGorID(0u), nullptr, &pm));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), L"root");
    EXPECT_EQ(std::wstring(pm.FindSubControlByName(root.get(), L"combo")->GetClass()), L"ComboUI");
    EXPECT_EQ(pm.FindSubControlByName(root.get(), L"combo")->GetText(), L"");
}

}  // namespace
