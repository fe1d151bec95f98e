// The catalogue operations of the school edition: lookups, and new entries written byte for
// byte as the golden file shows (attribute order, defaults, escaping, CR LF, no BOM).
#include "guarddesk/applist/catalogue_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "guarddesk/applist/app_detail.h"
#include "guarddesk/applist/tests/list_fixture.h"

namespace guarddesk {
namespace {

using testing::ListFixture;

std::string Golden(const std::string& name) {
    // Read in binary, so CR LF bytes are compared as they are stored. A missing file is reported
    // by name and yields "".
    std::ifstream in(std::string(APPLIST_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A declaration, CR LF line ends, and two categories, 1 and 2, each holding one app.
const std::string kSeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n"
    "<category id=\"1\" name=\"Reading\">\r\n<app id=\"7\" name=\"seven\"/>\r\n</category>\r\n"
    "<category id=\"2\" name=\"Maths\">\r\n<app id=\"8\" name=\"eight\"/>\r\n</category>\r\n"
    "</applist>\r\n";

// An app record made as the school edition's list build makes it.
Vantor::ComObject<Vantor::AppDetail>* Record(const std::wstring& id,
                                             const std::wstring& categoryId) {
    // Only id and categoryId are set; every other field keeps the record's default.
    auto* r = new Vantor::ComObject<Vantor::AppDetail>();
    r->id = id;
    r->categoryId = categoryId;
    return r;
}

TEST(CatalogueWriter, NewAppsGoIntoTheirCategoryOrANewOne) {
    ListFixture f;
    f.Write(ListFixture::kCatalogue, kSeed);
    const std::wstring path = f.Wide(ListFixture::kCatalogue);

    // Into the second category, after its entries, with every optional attribute.
    auto* full = Record(L"20", L"2");
    full->name = L"Fractions & <Decimals>";
    full->icon = L"m/20.png";
    full->type = L"web";
    full->uri = L"http://a/?x=1&y='2'";
    full->version = L"1.2";
    full->exe = L"f.exe";
    full->height = L"600";
    full->width = L"800";
    full->maxButton = L"1";
    full->minButton = L"1";
    full->sizeable = L"0";
    full->needLogin = L"true";
    full->allowUninstall = L"0";
    full->description = L"never written";
    full->hash = L"never written";
    full->refnum = 5;
    // The add reports true once the entry has been written.
    EXPECT_TRUE(AddAppToCatalog(full, path));
    full->Release();

    // A category the catalogue lacks; empty optional attributes left out, defaults written.
    auto* bare = Record(L"21", L"3");
    bare->categoryName = L"Music \"live\"";
    bare->name = L"Piano";
    bare->icon = L"p.png";
    EXPECT_TRUE(AddAppToCatalog(bare, path));
    bare->Release();

    // Both adds are checked together against the golden bytes, including the new category 3 the
    // second add creates.
    EXPECT_EQ(f.Read(ListFixture::kCatalogue), Golden("catalogue_after_add.xml"));
    EXPECT_TRUE(IsAppInCatalog(path, L"20"));
    EXPECT_TRUE(IsAppInCatalog(path, L"21"));
}

TEST(CatalogueWriter, ARootWithoutCategoriesGetsOneAsItsLastChild) {
    ListFixture f;
    // The root holds a `note` child and no category, so the new category must follow `note`.
    f.Write(ListFixture::kCatalogue, "<applist>\r\n<note/>\r\n</applist>\r\n");
    auto* r = Record(L"5", L"9");
    r->categoryName = L"Nine";
    EXPECT_TRUE(AddAppToCatalog(r, f.Wide(ListFixture::kCatalogue)));
    r->Release();
    // With nothing set, name, icon, type, uri, version and updatetime are written as "". needlogin
    // defaults to "0" and allowunintall to "1".
    EXPECT_EQ(f.Read(ListFixture::kCatalogue),
              "<applist>\r\n<note/>\r\n<category id=\"9\" name=\"Nine\">\r\n<app id=\"5\" "
              "name=\"\" icon=\"\" type=\"\" uri=\"\" version=\"\" updatetime=\"\" "
              "needlogin=\"0\" allowunintall=\"1\"/>\r\n</category>\r\n</applist>\r\n");
}

TEST(CatalogueWriter, OtherRootsAndUnreadableFilesAreNeverWritten) {
    ListFixture f;
    const std::wstring path = f.Wide(ListFixture::kCatalogue);
    auto* r = Record(L"5", L"1");
    // A missing file is reported as false and is not created.
    EXPECT_FALSE(AddAppToCatalog(r, path));  // no file
    EXPECT_FALSE(f.Exists(ListFixture::kCatalogue));
    // Under a wrong root, or with the root left unclosed, the add fails and the file's bytes stay
    // exactly as they were.
    for (const std::string& bytes :
         {std::string("<apps>\r\n<category id=\"1\"/>\r\n</apps>\r\n"), std::string("<applist>")}) {
        f.Write(ListFixture::kCatalogue, bytes);
        EXPECT_FALSE(AddAppToCatalog(r, path));
        EXPECT_EQ(f.Read(ListFixture::kCatalogue), bytes);
    }
    r->Release();
}

TEST(CatalogueWriter, LookupsCompareExactIdsUnderAnyRoot) {
    ListFixture f;
    const std::wstring path = f.Wide(ListFixture::kCatalogue);
    // With no file, every lookup is false.
    EXPECT_FALSE(IsAppInCatalog(path, L"7"));
    f.Write(ListFixture::kCatalogue,
            "<apps><x><app id=\"6\"/></x><category id=\"1\"/><category><a id=\"7\"/></category>"
            "<category><b id=\"7\"/></category></apps>");
    // Ids are matched as exact text, under any root and for any entry name, but only on entries
    // inside a category element.
    EXPECT_TRUE(IsAppInCatalog(path, L"7"));
    EXPECT_FALSE(IsAppInCatalog(path, L"07"));
    EXPECT_FALSE(IsAppInCatalog(path, L"6"));  // not under a category
    EXPECT_FALSE(IsAppInCatalog(path, L"1"));  // a category's own id
}

}  // namespace
}  // namespace guarddesk
