/*
 * Turns a started app's id and kind into taskbar entries by trying fixed titles and list files in
 * an order that depends on the kind. The anonymous helper reads one list and keeps each element
 * whose given attribute equals the wanted value, building a title and a picture from each match.
 * Each branch of the public function chains these reads so that an empty result moves on to the
 * next list, while an unreadable list stops the search.
 */
#include "guarddesk/taskbar/taskbar_entries.h"

#include <optional>

namespace guarddesk {
namespace {

// Every entry whose `key` equals `value`; nullopt when the list cannot be read.
std::optional<std::vector<TaskbarEntry>> Matches(AppListKind kind, const std::wstring& path,
                                                 const std::wstring& iconFolder, const wchar_t* key,
                                                 const std::wstring& value,
                                                 const wchar_t* titleKey) {
    // Nullopt and an empty vector mean different things: nullopt is an unreadable list and makes
    // callers stop, while an empty vector lets them try the next list.
    auto list = ReadAppList(kind, path);
    if (!list)
        return std::nullopt;
    std::vector<TaskbarEntry> entries;
    for (const ListEntry& entry : *list) {
        // Comparison is exact text equality, so id "07" does not match "7".
        if (entry.Get(key) == value)
            entries.push_back(
                {entry.Get(titleKey), IconPicture(iconFolder, entry.Get(L"icon"), false)});
    }
    return entries;
}

}  // namespace

std::vector<TaskbarEntry> TaskbarEntriesForApp(const ListFolders& folders,
                                               const std::wstring& appId, const std::wstring& kind,
                                               const std::wstring& extraText) {
    const std::wstring localIcons = IconFolderPath(IconFolder::Local, folders);
    // Only the local kind with id "1" reaches the contest list, where the "name" attribute is
    // matched against extraText and the title comes from "wndname"; id "1" with kind "remote" goes
    // to the catalogue branch instead.
    if (appId == L"1" && kind == L"local") {
        return Matches(AppListKind::Contest, ListPath(AppListKind::Contest, folders), localIcons,
                       L"name", extraText, L"wndname")
            .value_or(std::vector<TaskbarEntry>{});
    }
    if (kind == L"remote") {
        auto found = Matches(AppListKind::Catalogue, ListPath(AppListKind::Catalogue, folders),
                             IconFolderPath(IconFolder::AppData, folders), L"id", appId, L"name");
        // An unreadable catalogue returns nothing without trying the installation list.
        if (!found)
            return {};
        if (!found->empty())
            return *found;
        return Matches(AppListKind::Installation, ListPath(AppListKind::Installation, folders),
                       IconFolderPath(IconFolder::App, folders), L"id", appId, L"name")
            .value_or(std::vector<TaskbarEntry>{});
    }
    if (kind == L"local") {
        // The built-in ids are checked before the local list is read, so a local-list entry with
        // id 139 is never used.
        if (appId == L"139")
            return {{L"报听写", localIcons + L"btx.jpg"}};
        if (appId == L"1392")
            return {{L"电子教室教师端", localIcons + L"dzjs.png"}};
        auto found = Matches(AppListKind::Local, ListPath(AppListKind::Local, folders), localIcons,
                             L"id", appId, L"name");
        if (!found)
            return {};
        if (!found->empty())
            return *found;
        return Matches(AppListKind::Type, ListPath(AppListKind::Type, folders), localIcons, L"id",
                       appId, L"name")
            .value_or(std::vector<TaskbarEntry>{});
    }
    // Kind comparisons are case-sensitive, so "Remote" and "ie" both end here with no entries.
    return {};
}

}  // namespace guarddesk
