// The outside app host ("Pagehost.exe" beside guarddesk): guarddesk and the component manager
// start it as
//
//   Pagehost.exe -type:KIND -id:ID -userid:USER
//
// to show one of the installation's app pages in a web window of class
// "VT_BKLAPP_Pagehost_KIND_ID" (the class the desktop finds, brings forward and quits app windows
// by), titled with the page's <title>. The page of an id is
// "<program folder>\apppages\KIND\ID\index.html"; the app store (local 3) is the installation's
// store page "config\appstore\index.html". The page's `window.external` is the component
// manager's "JSServiceManager". A second start for a window that is already open brings that
// window forward instead.
//
// KIND and ID name a folder, so only letters, digits, '-' and '_' are taken; anything else, a
// missing option or a missing page ends the program with exit code 1 and a line on the standard
// error that names the reason.
//
// Thread safety: one thread. Ownership: `RunAppHost` owns its window.
#pragma once

#include <optional>
#include <string>

namespace apphost {

struct AppHostArgs {
    std::wstring kind, id, userId;
};

// The three options of the command line (any order; word 0 is the program), or nothing when one
// is missing or KIND or ID is not a plain name.
std::optional<AppHostArgs> ParseAppHostArgs(const std::wstring& commandLine);

// The page file of KIND and ID below the program folder (no trailing separator).
std::wstring AppPagePath(const std::wstring& programFolder, const AppHostArgs& args);

// The window class of the app window: "VT_BKLAPP_Pagehost_" KIND "_" ID.
std::wstring AppWindowClass(const AppHostArgs& args);

// The text of the page's <title> element (UTF-8 file), entities left as they stand; empty when the
// file has none.
std::wstring PageTitle(const std::wstring& pagePath);

// The address the window opens: the page's file URL with the query "userid=USER",
// "&service=ADDRESS" when the installation names its app service ([update] SynchroApp of
// "..\app\update.ini" beside the program, `AppService`), and "&name=NAME" when the component
// manager knows the user's display name, each percent-encoded. The demo's feedback page sends to
// that service; its home page greets the pupil by name.
std::wstring PageAddress(const std::wstring& pagePath, const std::wstring& userId,
                         const std::wstring& service, const std::wstring& name = {});
std::wstring AppService(const std::wstring& programFolder);

// The program; gives the exit code.
int RunAppHost(const std::wstring& commandLine, const std::wstring& programFolder);

}  // namespace apphost
