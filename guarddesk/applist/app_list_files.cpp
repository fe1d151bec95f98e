/*
 * Maps each list kind to a format record (root and entry names, whether entries sit under
 * categories, icon folder, attribute names) and to a file path, then reads list files through an
 * XML document subclass that pulls out only those attributes. FormatOf picks the record,
 * ReadListFile or ReadAppListText loads or parses the document, ReadEntries walks the root, any
 * category children and their entry children, and ReadChildEntry fills each entry. Small helpers
 * normalize the login flag, vet icon values before they join a folder, and let only digit-only
 * user ids become path components.
 */
#include "guarddesk/applist/app_list_files.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "guarddesk/frame/testing_hooks.h"
#include "platform/duilib/paint_manager.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"
#include "public/xml/xml_chars.h"
#include "public/xml/xml_document.h"

namespace guarddesk {
namespace {

// Kept in the order the catalogue's entries carry their attributes, so ReadChildEntry can move its
// scan point past each one instead of scanning the whole start tag again.
constexpr const wchar_t* kCatalogueAttributes[] = {
    L"id",        L"name",       L"icon",     L"type",      L"uri",
    L"version",   L"updatetime", L"exe",      L"height",    L"width",
    L"maxbutton", L"minbutton",  L"sizeable", L"needlogin", L"allowunintall"};

// One record per kind. Seed must stay the last element, because FormatOf falls back to the final
// record for an unknown kind. Seed's null root makes every reader return nullopt for it.
const ListFormat kFormats[] = {
    {AppListKind::Catalogue,
     L"applist",
     false,
     true,
     L"app",
     IconFolder::AppData,
     {std::begin(kCatalogueAttributes), std::end(kCatalogueAttributes)}},
    {AppListKind::UserList, L"applist", true, true, L"app", IconFolder::AppData, {L"id"}},
    {AppListKind::SchoolList, L"applist", false, true, nullptr, IconFolder::AppData, {L"id"}},
    {AppListKind::Installation,
     L"applist",
     false,
     true,
     nullptr,
     IconFolder::App,
     {L"id", L"name", L"icon", L"needlogin", L"show"}},
    {AppListKind::Local,
     L"applist",
     true,
     false,
     nullptr,
     IconFolder::Local,
     {L"id", L"name", L"icon"}},
    {AppListKind::Contest,
     L"dozedurodarlist",
     true,
     false,
     nullptr,
     IconFolder::Local,
     {L"name", L"wndname", L"icon"}},
    {AppListKind::Type,
     L"apptype",
     true,
     false,
     nullptr,
     IconFolder::Local,
     {L"id", L"name", L"icon", L"needlogin"}},
    {AppListKind::SchoolType,
     L"apptype",
     true,
     false,
     nullptr,
     IconFolder::App,
     {L"id", L"name", L"icon", L"needlogin"}},
    {AppListKind::SchoolEdition,
     L"applist",
     false,
     true,
     nullptr,
     IconFolder::App,
     {L"id", L"name", L"icon", L"type", L"uri", L"exe", L"version", L"description", L"height",
      L"width", L"maxbutton", L"minbutton", L"sizeable", L"hash", L"categordid", L"categordname",
      L"refnum", L"needlogin", L"allowunintall"}},
    {AppListKind::Seed, nullptr, false, false, nullptr, IconFolder::None, {}},
};

// A list document that reads an entry's attributes in one walk over its start tag when
// they stand in the format's order, as the writers put them.
class ListDocument : public Vantor::XmlDocument {
public:
    // The attributes `format` names of the selected child, each as GetChildAttribute
    // reads it (the first of a repeated name; "" when missing).
    ListEntry ReadChildEntry(const ListFormat& format) const;
};

// Every name in the format gets exactly one pair, in the format's order, whether or not the tag
// has it, so callers can rely on the full set being present.
ListEntry ListDocument::ReadChildEntry(const ListFormat& format) const {
    ListEntry entry;
    entry.attributes.reserve(format.attributes.size());
    const int position = GetChildPosition();
    // With no valid selected child the names are still listed, each with an empty value, so Get
    // behaves the same as for an entry that lacks them.
    if (GetNodeType() != 1 || !ValidPosition(position)) {
        for (const wchar_t* name : format.attributes)
            entry.attributes.emplace_back(name, std::wstring());
        return entry;
    }
    const std::wstring& text = GetText();
    const int start = static_cast<int>(Pos(position).start);
    // The last character of the start tag, clamped to the text size so a truncated text cannot
    // push the scan past its end.
    const int end =
        std::min(start + GetStartTagLength(position) - 1, static_cast<int>(text.size()));
    // Skips the '<'. ScanName then passes over the element name, so the first attribute scan
    // begins after it.
    int nameStart = start + 1;
    // Each scan starts at `resume`: every attribute before it carries one of the names
    // already read (the format's names differ from one another), so the next name's
    // first occurrence, if any, lies after it. An attribute the format does not name
    // (or names later) stops `resume` from moving past it.
    int resume = std::min(ScanName(nameStart), end);
    for (const wchar_t* name : format.attributes) {
        AttributeSpot spot;
        const int after = ScanAttributes(resume, end, name, spot);
        std::wstring value;
        if (spot.found) {
            // An attribute written without a value reads as its own name, so a bare `sizeable`
            // gives "sizeable".
            value = spot.hasValue
                        ? Decoder().Decode(text.data() + spot.valueStart, spot.valueLength)
                        : Decoder().Decode(text.data() + spot.nameStart, spot.nameLength);
            // The scan point moves only when nothing but blanks lies between it and the found
            // name. For order id, name and the tag `<app id="7" x="1" name="s">`, id moves it past
            // `id="7"`. Name is found past `x`, so the point stays after id and the next name is
            // scanned from there, which keeps `x` from being skipped.
            bool adjoining = true;
            for (int i = resume; i < spot.nameStart && adjoining; ++i)
                adjoining = Vantor::xml_detail::IsBlank(text[i]);
            if (adjoining)
                resume = after;
        }
        entry.attributes.emplace_back(name, std::move(value));
    }
    return entry;
}

}  // namespace

// A test override wins outright. Otherwise appData stays empty when the platform reports no
// folder.
ListFolders ListFolders::Current() {
    if (std::optional<ListFolders> replaced = testing_hooks::ListFoldersOverride())
        return *replaced;
    ListFolders folders;
    if (const wchar_t* appData = Vantor::GetAppDataDir())
        folders.appData = appData;
    folders.exeDir = DuiLib::CPaintManagerUI::GetInstancePath().GetData();
    return folders;
}

// Linear search over the small table. An unmatched kind gets the Seed record, whose null root
// makes readers refuse.
const ListFormat& FormatOf(AppListKind kind) {
    for (const ListFormat& format : kFormats) {
        if (format.kind == kind)
            return format;
    }
    return kFormats[std::size(kFormats) - 1];
}

// Names are matched by text, not by pointer, and the first match wins. A missing name returns a
// reference to one shared empty string.
const std::wstring& ListEntry::Get(const wchar_t* name) const {
    for (const auto& [key, value] : attributes) {
        if (std::wcscmp(key, name) == 0)
            return value;
    }
    static const std::wstring kNone;
    return kNone;
}

namespace {

// The entries of a parsed list document.
std::vector<ListEntry> ReadEntries(ListDocument& doc, const ListFormat& format, ReadMode mode) {
    std::vector<ListEntry> entries;
    const bool strict = mode == ReadMode::Strict;
    // A null name lets FindElement accept any root. Lookup mode passes null unless the format sets
    // rootRequired.
    const wchar_t* root = (strict || format.rootRequired) ? format.root : nullptr;
    if (!doc.FindElement(root))
        return entries;
    const wchar_t* entryName = strict ? format.entry : nullptr;
    // Without categories, the entries are the root's direct children, read in document order.
    if (!format.categories) {
        while (doc.FindChildElement(entryName))
            entries.push_back(doc.ReadChildEntry(format));
        return entries;
    }
    // With categories, only entries inside a `category` child are read. A child of the root that
    // is not a category is skipped.
    while (doc.FindChildElement(L"category")) {
        // Read before EnterElement, while the category itself is still the selected child.
        const std::wstring categoryId = doc.GetChildAttribute(L"id");
        const std::wstring categoryName = doc.GetChildAttribute(L"name");
        doc.EnterElement();
        while (doc.FindChildElement(entryName)) {
            ListEntry entry = doc.ReadChildEntry(format);
            entry.categoryId = categoryId;
            entry.categoryName = categoryName;
            entries.push_back(std::move(entry));
        }
        // Must pair with EnterElement so the next FindChildElement looks at the root's children
        // again.
        doc.LeaveElement();
    }
    return entries;
}

}  // namespace

namespace {

std::optional<std::vector<ListEntry>> ReadListFile(const ListFormat& format,
                                                   const std::wstring& path, ReadMode mode) {
    // Refuses without touching the disk when the path is empty (a refused user id) or the format
    // has no root (Seed).
    if (path.empty() || format.root == nullptr)
        return std::nullopt;
    ListDocument doc;
    if (!doc.LoadFile(path.c_str()))
        return std::nullopt;
    return ReadEntries(doc, format, mode);
}

}  // namespace

std::optional<std::vector<ListEntry>> ReadAppList(AppListKind kind, const std::wstring& path,
                                                  ReadMode mode) {
    return ReadListFile(FormatOf(kind), path, mode);
}

std::optional<std::vector<ListEntry>> ReadAppList(AppListKind kind, const std::wstring& path,
                                                  ReadMode mode,
                                                  std::initializer_list<const wchar_t*> names) {
    // A copy, so the shared table keeps its full list. For the resume scan to advance, `names`
    // must follow the format's order.
    ListFormat format = FormatOf(kind);
    format.attributes.assign(names.begin(), names.end());
    return ReadListFile(format, path, mode);
}

std::optional<std::vector<ListEntry>> ReadAppListText(AppListKind kind, const std::wstring& text,
                                                      ReadMode mode) {
    const ListFormat& format = FormatOf(kind);
    if (format.root == nullptr)
        return std::nullopt;
    ListDocument doc;
    // Parse failure reads as unreadable, the same as a file that fails to load.
    doc.SetText(text.c_str());
    if (!doc.Parse())
        return std::nullopt;
    return ReadEntries(doc, format, mode);
}

std::wstring UserFolderName(const std::wstring& userId, bool nobodyIsDefault) {
    // "0012" passes through unchanged. "12a" or "-1" gives an empty name, and with it an empty
    // path.
    if (nobodyIsDefault && (userId.empty() || userId == L"0"))
        return L"default";
    return IsDecimalId(userId) ? userId : std::wstring();
}

std::wstring ListPath(AppListKind kind, const ListFolders& folders, const std::wstring& userId,
                      const std::wstring& role) {
    switch (kind) {
        case AppListKind::Catalogue:
            // appData has no trailing backslash, so each path adds one. exeDir ends in one, so
            // "..\\" is appended directly.
            return folders.appData + L"\\vantor\\app\\applist.xml";
        case AppListKind::UserList: {
            const std::wstring folder = UserFolderName(userId, true);
            return folder.empty()
                       ? std::wstring()
                       : folders.appData + L"\\vantor\\user\\" + folder + L"\\applist.xml";
        }
        case AppListKind::SchoolList: {
            const std::wstring folder = UserFolderName(userId, false);
            return folder.empty()
                       ? std::wstring()
                       : folders.appData + L"\\vantor\\user\\" + folder + L"\\schoolapp.xml";
        }
        case AppListKind::Installation:
            return folders.exeDir + L"..\\app\\applist.xml";
        case AppListKind::Local:
            return folders.exeDir + L"..\\local\\applist.xml";
        case AppListKind::Contest:
            return folders.exeDir + L"..\\local\\dozedurodar.xml";
        case AppListKind::Type:
            return folders.exeDir + L"..\\local\\guarddesktype.xml";
        case AppListKind::SchoolType:
            // Any other role names no file: the strip stays empty without a read.
            if (role == L"1")
                return folders.exeDir + L"..\\local\\nctypestu.xml";
            if (role == L"2")
                return folders.exeDir + L"..\\local\\nctypetch.xml";
            return {};
        case AppListKind::SchoolEdition:
            return folders.exeDir + L"..\\local\\ncapplist.xml";
        case AppListKind::Seed:
            return {};
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::wstring SeedListPath(const ListFolders& folders, const wchar_t* fileName) {
    const std::wstring name = fileName;
    // Only these two seed names live under app. Every other seed name goes under local.
    if (name == L"applist_MyDefault.xml" || name == L"applist_mine.xml")
        return folders.exeDir + L"..\\app\\" + name;
    return folders.exeDir + L"..\\local\\" + name;
}

std::wstring IconFolderPath(IconFolder folder, const ListFolders& folders) {
    switch (folder) {
        case IconFolder::AppData:
            return folders.appData + L"\\vantor\\app\\icon\\";
        case IconFolder::App:
            return folders.exeDir + L"..\\app\\icon\\";
        case IconFolder::Local:
            return folders.exeDir + L"..\\local\\app\\icon\\";
        case IconFolder::None:
            break;
    }
    return {};
}

std::wstring NeedLoginTag(const std::wstring& value) {
    if (value == L"1")
        return L"1";
    // Any length other than 4 rules out "true", so " 1" or "yes" gives "0".
    if (value.size() != 4)
        return L"0";
    static const wchar_t kTrue[] = L"true";
    for (size_t i = 0; i < 4; ++i) {
        if (static_cast<wchar_t>(std::towlower(value[i])) != kTrue[i])
            return L"0";
    }
    return L"1";
}

bool IsSafeIconValue(const std::wstring& value) {
    // A leading separator would make the value a rooted path.
    if (!value.empty() && (value[0] == L'/' || value[0] == L'\\'))
        return false;
    size_t componentStart = 0;
    // The loop runs one past the end with a '/' sentinel, so the last component also gets the ".."
    // check. For "a/..", i=4 ends the component "..", and the value is refused. Colons block drive
    // letters, quotes and control characters are also refused.
    for (size_t i = 0; i <= value.size(); ++i) {
        const wchar_t c = i < value.size() ? value[i] : L'/';
        if (c == L'\'' || c == L'"' || c == L':' || c < 0x20 || c == 0x7f)
            return false;
        if (c == L'/' || c == L'\\') {
            // Matches only a component that is exactly "..". ".", "..a" and empty components pass.
            if (value.compare(componentStart, i - componentStart, L"..") == 0)
                return false;
            componentStart = i + 1;
        }
    }
    return true;
}

std::wstring IconPicture(const std::wstring& folder, const std::wstring& value,
                         bool slashToBackslash) {
    if (!IsSafeIconValue(value))
        return {};
    std::wstring icon = value;
    // Converted after the check, which already treats both separators alike.
    if (slashToBackslash) {
        for (wchar_t& c : icon) {
            if (c == L'/')
                c = L'\\';
        }
    }
    return folder + icon;
}

bool IsDecimalId(const std::wstring& id) {
    if (id.empty())
        return false;
    for (wchar_t c : id) {
        // ASCII digits only. Signs and spaces are refused, and leading zeros are accepted.
        if (c < L'0' || c > L'9')
            return false;
    }
    return true;
}

bool NumericIdMatches(const std::wstring& listId, int appId) {
    // The digit check comes first, so "" and "7a" never match. "007" matches 7.
    return IsDecimalId(listId) && Vantor::ReadLeadingInt(listId) == appId;
}

}  // namespace guarddesk
