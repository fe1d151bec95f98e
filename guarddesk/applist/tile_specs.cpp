/*
 * Turns the app-list files into ordered tile descriptions, one builder per shelf. Each builder
 * reads its lists through ReadAppList and converts every kept entry with FromEntry. FromEntry
 * supplies the prefixed name, the app name, an icon resolved under a chosen folder and a login
 * tag, and PageOf numbers pages by position among kept tiles. The own-app and school builders join
 * a user's list against the catalogue: own-app by exact id in user order, school by membership in
 * catalogue order. The download and refresh builders instead match ids numerically. The functions
 * share no state, and an unreadable list yields empty or nullopt.
 */
#include "guarddesk/applist/tile_specs.h"

#include <algorithm>
#include <map>

namespace guarddesk {
namespace {

// Integer division by position, so index 5 with 2 a page gives page 2. A perPage of zero or less
// puts everything on page 0 instead of dividing by zero.
int PageOf(int index, int perPage) {
    return perPage > 0 ? index / perPage : 0;
}

// The name is the prefix plus the id as written, so "007" gives TOPOPT_007. slashToBackslash is
// passed straight to IconPicture, which can refuse the icon and leave the picture empty.
TileSpec FromEntry(const ListEntry& entry, const wchar_t* prefix, const std::wstring& iconFolder,
                   bool slashToBackslash) {
    TileSpec tile;
    tile.appId = entry.Get(L"id");
    tile.tileName = prefix + tile.appId;
    tile.text = entry.Get(L"name");
    tile.picture = IconPicture(iconFolder, entry.Get(L"icon"), slashToBackslash);
    tile.tagText = NeedLoginTag(entry.Get(L"needlogin"));
    return tile;
}

// Uses a strict read of the catalogue and returns the first entry in document order whose id reads
// as appId. A catalogue with another root therefore yields nullopt.
std::optional<ListEntry> FirstNumericMatch(const ListFolders& folders, int appId) {
    auto catalogue = ReadAppList(AppListKind::Catalogue, ListPath(AppListKind::Catalogue, folders),
                                 ReadMode::Strict);
    if (!catalogue)
        return std::nullopt;
    for (const ListEntry& entry : *catalogue) {
        if (NumericIdMatches(entry.Get(L"id"), appId))
            return entry;
    }
    return std::nullopt;
}

}  // namespace

std::vector<TileSpec> OwnAppTiles(const ListFolders& folders, const std::wstring& userListPath,
                                  int perPage) {
    std::vector<TileSpec> tiles;
    // Only what FromEntry reads is taken from the catalogue's entries.
    auto catalogue = ReadAppList(AppListKind::Catalogue, ListPath(AppListKind::Catalogue, folders),
                                 ReadMode::Lookup, {L"id", L"name", L"icon", L"needlogin"});
    auto userList = ReadAppList(AppListKind::UserList, userListPath, ReadMode::Strict);
    if (!catalogue || !userList)
        return tiles;
    std::map<std::wstring, const ListEntry*> byId;
    for (const ListEntry& entry : *catalogue)
        byId.emplace(entry.Get(L"id"), &entry);  // the first entry of an id wins
    const std::wstring icons = IconFolderPath(IconFolder::AppData, folders);
    for (const ListEntry& app : *userList) {
        auto found = byId.find(app.Get(L"id"));
        if (found == byId.end())
            continue;
        TileSpec tile = FromEntry(*found->second, kOwnTilePrefix, icons, true);
        // The page comes from the count of tiles already kept, so skipped ids leave no gaps on a
        // page.
        tile.page = PageOf(static_cast<int>(tiles.size()), perPage);
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::vector<TileSpec> CommonPageTiles(const ListFolders& folders, int perPage) {
    std::vector<TileSpec> tiles;
    auto list =
        ReadAppList(AppListKind::Installation, ListPath(AppListKind::Installation, folders));
    if (!list)
        return tiles;
    const std::wstring icons = IconFolderPath(IconFolder::App, folders);
    for (const ListEntry& entry : *list) {
        // Only the exact text "0" hides an entry; "00" and "false" stay shown.
        if (entry.Get(L"show") == L"0")
            continue;
        TileSpec tile = FromEntry(entry, kCommonTilePrefix, icons, true);
        tile.page = PageOf(static_cast<int>(tiles.size()), perPage);
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::vector<TileSpec> TypeStripTiles(const ListFolders& folders, bool schoolEdition,
                                     const std::wstring& role) {
    std::vector<TileSpec> tiles;
    const AppListKind kind = schoolEdition ? AppListKind::SchoolType : AppListKind::Type;
    // The role chooses the file only through ListPath; an unknown role gives no readable list and
    // so no tiles.
    auto list = ReadAppList(kind, ListPath(kind, folders, {}, role));
    if (!list)
        return tiles;
    // The icon folder comes from the list kind's format, so the type and school-type strips
    // resolve icons under different folders.
    const std::wstring icons = IconFolderPath(FormatOf(kind).icons, folders);
    for (const ListEntry& entry : *list) {
        TileSpec tile = FromEntry(entry, kTypeTilePrefix, icons, false);
        // The type strip hands the list's value on as it stands; the item reads it as a
        // decimal number.
        tile.tagText = entry.Get(L"needlogin");
        // No page is set, so every type-strip tile stays on page 0.
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::optional<std::vector<TileSpec>> SchoolPageTiles(const ListFolders& folders,
                                                     const std::wstring& userId, int perPage) {
    // The school list is read first. Returning nullopt instead of an empty list lets the caller
    // leave the shelf as it is.
    auto school =
        ReadAppList(AppListKind::SchoolList, ListPath(AppListKind::SchoolList, folders, userId));
    if (!school)
        return std::nullopt;
    auto catalogue = ReadAppList(AppListKind::Catalogue, ListPath(AppListKind::Catalogue, folders));
    if (!catalogue)
        return std::nullopt;
    // Catalogue entries are tested by a linear search of these ids, so a duplicate catalogue id
    // yields one tile per occurrence.
    std::vector<std::wstring> ids;
    for (const ListEntry& entry : *school)
        ids.push_back(entry.Get(L"id"));
    std::vector<TileSpec> tiles;
    const std::wstring icons = IconFolderPath(IconFolder::AppData, folders);
    for (const ListEntry& entry : *catalogue) {
        if (std::find(ids.begin(), ids.end(), entry.Get(L"id")) == ids.end())
            continue;
        TileSpec tile = FromEntry(entry, kSchoolTilePrefix, icons, false);
        tile.page = PageOf(static_cast<int>(tiles.size()), perPage);
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::optional<TileSpec> DownloadingTile(const ListFolders& folders, int appId) {
    auto entry = FirstNumericMatch(folders, appId);
    if (!entry)
        return std::nullopt;
    // No icon folder is given because the picture is replaced just below with the loading image.
    TileSpec tile = FromEntry(*entry, kOwnTilePrefix, {}, false);
    tile.picture = folders.exeDir + L"..\\app\\icon\\loading\\loading1.png";
    return tile;
}

std::optional<std::wstring> DownloadedPicture(const ListFolders& folders, int appId) {
    auto entry = FirstNumericMatch(folders, appId);
    if (!entry)
        return std::nullopt;
    // Same lookup as DownloadingTile, but the picture is the entry's own icon with backslashes, or
    // an empty string when IconPicture refuses it.
    return IconPicture(IconFolderPath(IconFolder::AppData, folders), entry->Get(L"icon"), true);
}

std::vector<TileSpec> RefreshedTiles(const ListFolders& folders, int appId) {
    std::vector<TileSpec> tiles;
    // Uses the default read, unlike FirstNumericMatch, which is why a catalogue with another root
    // still refreshes. No page is set on these tiles.
    auto catalogue = ReadAppList(AppListKind::Catalogue, ListPath(AppListKind::Catalogue, folders));
    if (!catalogue)
        return tiles;
    const std::wstring icons = IconFolderPath(IconFolder::AppData, folders);
    for (const ListEntry& entry : *catalogue) {
        if (NumericIdMatches(entry.Get(L"id"), appId))
            tiles.push_back(FromEntry(entry, kOwnTilePrefix, icons, true));
    }
    return tiles;
}

int PlusTilePage(int pageCount, int lastPageTiles, int capacity) {
    if (pageCount <= 0)
        return 0;
    // For example, two pages with 34 of 35 tiles on the last gives page 1, while 35 tiles gives
    // page 2.
    return lastPageTiles < capacity ? pageCount - 1 : pageCount;
}

bool IsIdNotListed(const std::vector<std::wstring>& fixedIds, const std::wstring& appId) {
    // Exact text comparison; an empty fixedIds lists nothing, so any id returns true.
    return std::find(fixedIds.begin(), fixedIds.end(), appId) == fixedIds.end();
}

}  // namespace guarddesk
