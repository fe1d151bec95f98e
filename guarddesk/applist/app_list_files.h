// The app list files guarddesk reads: where each kind lies, which root, category level and
// entry elements it has, which attributes its entries carry, and the small rules every tile
// maker shares (login flag, icon picture path, id comparisons, user folders).
//
// Contract:
// - Readers never report errors. A file that is missing, unreadable or not well formed with
//   one root reads as "unreadable" (nullopt); a readable file whose root or entries do not have
//   the names the reader asks for reads as an empty list.
// - Icon values are outside input: a value that could leave its icon folder (quotes, "..",
//   a leading separator, a drive or a control character) gives no picture (empty path).
// - User ids become path components only when they are decimal digits; any other id gives an
//   empty path, and readers of an empty path find nothing.
// - Everything here is pure and safe from any thread.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace guarddesk {

// The two folders the lists hang off: the user's application-data folder (no trailing
// backslash) and the program's instance folder (`<exe dir>`, ending in a backslash).
struct ListFolders {
    std::wstring appData;
    std::wstring exeDir;

    // The running program's folders (`GetAppDataDir`, the DuiLib instance path), unless a
    // test has put others in their place (testing_hooks.h). Any thread.
    static ListFolders Current();
};

enum class AppListKind {
    Catalogue,      // %APPDATA%\vantor\app\applist.xml
    UserList,       // %APPDATA%\vantor\user\<id>\applist.xml ("default" for nobody)
    SchoolList,     // %APPDATA%\vantor\user\<id>\schoolapp.xml
    Installation,   // <exe dir>..\app\applist.xml
    Local,          // <exe dir>..\local\applist.xml
    Contest,        // <exe dir>..\local\dozedurodar.xml
    Type,           // <exe dir>..\local\guarddesktype.xml
    SchoolType,     // <exe dir>..\local\nctypestu.xml (role "1") / nctypetch.xml (role "2")
    SchoolEdition,  // <exe dir>..\local\ncapplist.xml
    Seed,           // copied only: ..\local\userapp.xml and the user-list seeds
};

// Where an entry's icon lies.
enum class IconFolder { None, AppData, App, Local };

struct ListFormat {
    AppListKind kind;
    const wchar_t* root;   // the root name writers use and strict readers require
    bool rootRequired;     // ordinary readers also require it
    bool categories;       // entries sit under `category` children of the root
    const wchar_t* entry;  // element name strict readers require (null: any)
    IconFolder icons;
    // Attributes an entry carries (the catalogue's writer order for the catalogue).
    std::vector<const wchar_t*> attributes;
};

const ListFormat& FormatOf(AppListKind kind);

// One entry of a list in document order, with the attributes its format names (a missing
// attribute reads as "").
struct ListEntry {
    std::wstring categoryId;
    std::wstring categoryName;
    // Names are the format's own (static) texts.
    std::vector<std::pair<const wchar_t*, std::wstring>> attributes;

    // "" for a name the format does not carry.
    const std::wstring& Get(const wchar_t* name) const;
};

enum class ReadMode {
    Lookup,  // any root (unless the format requires one), any entry name
    Strict,  // the format's root and entry names are required
};

// nullopt: unreadable or not well formed. Empty: readable but no entries of the asked form.
std::optional<std::vector<ListEntry>> ReadAppList(AppListKind kind, const std::wstring& path,
                                                  ReadMode mode = ReadMode::Lookup);
// The same with only the attributes `names` (static texts, in the format's order) read; the
// others read as "".
std::optional<std::vector<ListEntry>> ReadAppList(AppListKind kind, const std::wstring& path,
                                                  ReadMode mode,
                                                  std::initializer_list<const wchar_t*> names);
// The same over the text of a list (what the file's bytes read as).
std::optional<std::vector<ListEntry>> ReadAppListText(AppListKind kind, const std::wstring& text,
                                                      ReadMode mode = ReadMode::Lookup);

// Paths (empty when a user id is refused). `role` picks the school type list.
std::wstring ListPath(AppListKind kind, const ListFolders& folders, const std::wstring& userId = {},
                      const std::wstring& role = {});
// The seed lists, as the first-run copies name them.
std::wstring SeedListPath(const ListFolders& folders, const wchar_t* fileName);
std::wstring IconFolderPath(IconFolder folder, const ListFolders& folders);

// "true" in any letter case or exactly "1" -> "1", else "0".
std::wstring NeedLoginTag(const std::wstring& value);
// The icon folder followed by the value ("/" turned into "\" when asked); empty when the
// value could reach outside the folder.
std::wstring IconPicture(const std::wstring& folder, const std::wstring& value,
                         bool slashToBackslash);
bool IsSafeIconValue(const std::wstring& value);

// A non-empty text of the digits 0-9 only.
bool IsDecimalId(const std::wstring& id);
// The download and refresh commands' id match: the list's id must be decimal digits (so an
// empty or non-numeric id, and the add tile, never match) and read as `appId`.
bool NumericIdMatches(const std::wstring& listId, int appId);
// The user folder name for a list path: "default" for "" and "0" when `nobodyIsDefault`,
// the id itself when decimal, empty (refused) otherwise.
std::wstring UserFolderName(const std::wstring& userId, bool nobodyIsDefault);

}  // namespace guarddesk
