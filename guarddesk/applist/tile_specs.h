// What each app list becomes on the app view's shelves: ordered tile descriptions (name,
// picture, text, login tag, page) that the view only turns into controls, and the one rule for
// where the add tile ("PLUS") goes.
//
// Contract: pure functions over the list files (app_list_files.h); they never report errors,
// a list that cannot be read gives no tiles. Tile names are a 7-character shelf prefix and the
// app id as read. Safe from any thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "guarddesk/applist/app_list_files.h"

namespace guarddesk {

inline constexpr wchar_t kOwnTilePrefix[] = L"TOPOPT_";
inline constexpr wchar_t kCommonTilePrefix[] = L"COMOPT_";
inline constexpr wchar_t kSchoolTilePrefix[] = L"SCHOPT_";
inline constexpr wchar_t kTypeTilePrefix[] = L"TYPOPT_";
// The length of every shelf prefix above; the app id follows it.
inline constexpr size_t kTilePrefixLength = 7;
static_assert(std::size(kOwnTilePrefix) == kTilePrefixLength + 1 &&
              std::size(kCommonTilePrefix) == kTilePrefixLength + 1 &&
              std::size(kSchoolTilePrefix) == kTilePrefixLength + 1 &&
              std::size(kTypeTilePrefix) == kTilePrefixLength + 1);
inline constexpr wchar_t kPlusTileName[] = L"PLUS";
inline constexpr wchar_t kPlusPicture[] = L"button\\add1.png";
inline constexpr wchar_t kPlusText[] = L"添加";

struct TileSpec {
    std::wstring tileName;
    std::wstring picture;  // full path; empty when the list's icon value was refused
    std::wstring text;     // the app name
    std::wstring tagText;  // the login flag ("1"/"0"); the type strip's raw "needlogin" value
    std::wstring appId;    // as the list writes it
    int page = 0;
};

// Own-app pages: the user's list (root `applist`, `category`, `app`) in document order,
// looked up by exact id in the catalogue (first entry of an id wins); ids the catalogue lacks
// give no tile. Pages hold `perPage` tiles.
std::vector<TileSpec> OwnAppTiles(const ListFolders& folders, const std::wstring& userListPath,
                                  int perPage);
// Common pages: the installation list without "show"="0" entries.
std::vector<TileSpec> CommonPageTiles(const ListFolders& folders, int perPage);
// The type strip: outside the school edition the type list, in it the role's list ("1", "2";
// any other role gives none).
std::vector<TileSpec> TypeStripTiles(const ListFolders& folders, bool schoolEdition,
                                     const std::wstring& role);
// School pages: catalogue entries (catalogue order, duplicates kept) whose id the user's
// school list names. nullopt when either file cannot be read (the shelf is not rebuilt).
std::optional<std::vector<TileSpec>> SchoolPageTiles(const ListFolders& folders,
                                                     const std::wstring& userId, int perPage);
// The pending tile of a download: the first catalogue `app` (root `applist`) whose id reads
// as `appId`, with the loading picture.
std::optional<TileSpec> DownloadingTile(const ListFolders& folders, int appId);
// The finished download's picture: same lookup, the entry's own icon.
std::optional<std::wstring> DownloadedPicture(const ListFolders& folders, int appId);
// Every catalogue entry (any root) whose id reads as `appId`, in order; the tile name keeps
// the own-app prefix so a refreshed tile still launches and drags.
std::vector<TileSpec> RefreshedTiles(const ListFolders& folders, int appId);

// The page that gets the add tile: the last page while it has room for one more tile
// (fewer than `capacity` tiles), else a new page; page 0 when there is none.
int PlusTilePage(int pageCount, int lastPageTiles, int capacity);

// Tile editing: false when the id is one of the fixed ids (exact text), else true.
bool IsIdNotListed(const std::vector<std::wstring>& fixedIds, const std::wstring& appId);

}  // namespace guarddesk
