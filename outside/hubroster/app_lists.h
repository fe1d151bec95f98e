// The per-user app lists that the "AppManager" object keeps for the desktop: root `applist`,
// `category` elements with an `id`, `app` elements with an `id`, in tile order. Lists live in
// "<users root>/<user id>/applist.xml" (own apps) and ".../schoolapp.xml" (school apps); the
// user "0" or "" is "default". User ids are decimal texts: any other id names no list, so a
// caller's text can never lead the manager outside the users' folder.
//
// Writes replace the file atomically (a temporary file renamed over it). Not thread-safe: the
// app manager serialises its edits.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hubroster {

struct AppList {
    // (category id, app ids) in document order.
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> categories;

    bool Contains(const std::wstring& appId) const;
    bool Remove(const std::wstring& appId);
    // Appends to the category (made when missing); false when the app is already listed.
    bool Add(const std::wstring& appId, const std::wstring& categoryId);
    // The list becomes exactly these ids, in this order, in its first category.
    void Reorder(const std::vector<std::wstring>& appIds);
};

// Empty when the user id is not a decimal text.
std::wstring AppListPath(const std::wstring& usersRoot, const std::wstring& userId, int list);
// An unreadable or missing file reads as an empty list.
AppList ReadAppList(const std::wstring& path);
bool WriteAppList(const std::wstring& path, const AppList& list);

}  // namespace hubroster
