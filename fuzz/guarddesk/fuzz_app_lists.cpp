// What guarddesk reads from files and from the app service: the first byte's low
// bit picks the reading.
//  0: the rest as an app list file (UTF-8), read as the kind of list the byte's
//     next bits name (its position in kKinds) in both reading modes, with the icon
//     pictures its entries name; then the school edition's entries are filed into
//     the same text read as the catalogue, and the catalogue must then hold them.
//  1: the rest as the app service's sync answer; its app ids are compared with a
//     local list the way the sync does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "guarddesk/applist/app_detail.h"
#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/applist/catalogue_writer.h"
#include "guarddesk/sync/sync_requests.h"
#include "platform/core/text.h"
#include "public/base/component.h"
#include "public/xml/xml_document.h"

namespace {

using guarddesk::AppListKind;
using guarddesk::ListEntry;
using guarddesk::ReadMode;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

constexpr AppListKind kKinds[] = {
    AppListKind::Catalogue,  AppListKind::UserList, AppListKind::SchoolList,
    AppListKind::Installation, AppListKind::Local,  AppListKind::Contest,
    AppListKind::Type,       AppListKind::SchoolType, AppListKind::SchoolEdition,
    AppListKind::Seed,
};

// An icon picture stays inside its folder whatever the value says.
void CheckIcon(const std::wstring& value) {
    const std::wstring folder = L"C:\\icons\\";
    for (bool slashes : {false, true}) {
        const std::wstring picture = guarddesk::IconPicture(folder, value, slashes);
        if (picture.empty())
            continue;
        Check(guarddesk::IsSafeIconValue(value));
        Check(picture.compare(0, folder.size(), folder) == 0);
        const std::wstring rest = picture.substr(folder.size());
        Check(rest.find(L':') == std::wstring::npos);
        Check(rest.empty() || (rest[0] != L'\\' && rest[0] != L'/'));
        size_t start = 0;
        for (size_t i = 0; i <= rest.size(); ++i) {
            if (i < rest.size() && rest[i] != L'\\' && rest[i] != L'/')
                continue;
            Check(rest.compare(start, i - start, L"..") != 0);
            start = i + 1;
        }
    }
}

void ReadList(AppListKind kind, const std::wstring& text) {
    const auto lookup = guarddesk::ReadAppListText(kind, text, ReadMode::Lookup);
    const auto strict = guarddesk::ReadAppListText(kind, text, ReadMode::Strict);
    // Strict reading asks for more names: it never finds more.
    Check(lookup.has_value() == strict.has_value());
    if (!lookup)
        return;
    Check(strict->size() <= lookup->size());
    for (const ListEntry& entry : *lookup) {
        CheckIcon(entry.Get(L"icon"));
        guarddesk::NeedLoginTag(entry.Get(L"needlogin"));
        guarddesk::NumericIdMatches(entry.Get(L"id"), 7);
        guarddesk::UserFolderName(entry.Get(L"id"), true);
    }
}

// The school edition's list build: its entries filed into the catalogue.
void FileIntoCatalogue(const std::wstring& text) {
    const auto school = guarddesk::ReadAppListText(AppListKind::SchoolEdition, text);
    if (!school || school->empty())
        return;
    Vantor::XmlDocument catalogue;
    catalogue.SetText(text.c_str());
    if (!catalogue.Parse())
        return;
    std::vector<std::wstring> filed;
    for (size_t i = 0; i < school->size() && i < 3; ++i) {
        Vantor::ComObject<Vantor::AppDetail> detail;
        detail.Fill((*school)[i]);
        if (!guarddesk::AddAppToCatalogDocument(catalogue, &detail))
            return;
        filed.push_back(detail.id);
    }
    const auto after = guarddesk::ReadAppListText(AppListKind::Catalogue, catalogue.GetText());
    Check(after.has_value());
    for (const std::wstring& id : filed) {
        bool found = false;
        for (const ListEntry& entry : *after)
            found = found || entry.Get(L"id") == id;
        Check(found);
    }
}

void ReadAnswer(const std::string& body) {
    const auto served = guarddesk::ParseAppIds(body);
    if (!served)
        return;
    const std::vector<std::wstring> local = {L"1001", L"1002", L"", L"x"};
    const auto added = guarddesk::IdsMissingFrom(*served, local);
    const auto removed = guarddesk::IdsMissingFrom(local, *served);
    Check(added.size() <= served->size() && removed.size() <= local.size());
    for (const std::wstring& id : *served)
        guarddesk::IsDecimalId(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        ReadAnswer(bytes);
        return 0;
    }
    std::wstring text = vt::Utf8ToWideString(bytes);
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos)
        text.resize(nul);
    ReadList(kKinds[(data[0] >> 1) % std::size(kKinds)], text);
    FileIntoCatalogue(text);
    return 0;
}
