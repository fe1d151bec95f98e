/*
 * Keeps the per-user app lists as XML files. AppListPath maps a user id to a file, ReadAppList
 * parses that file into ordered (category, apps) pairs, the AppList methods edit that copy in
 * memory, and WriteAppList serialises it and swaps it in. An edit is thus read, change, write;
 * nothing here locks the file between those steps.
 */
#include "outside/hubroster/app_lists.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/paths.h"
#include "public/base/text.h"
#include "public/xml/xml_document.h"

namespace hubroster {
namespace {

bool IsDecimal(const std::wstring& text) {
    // Only ASCII digits, at most 20 of them: "42" passes, while "-1", "4 2" and "../x" fail.
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::wstring Attribute(const std::wstring& value) {
    // Quotes are escaped too, so an id that holds a quote cannot end the attribute early.
    return Vantor::XmlDocument::EscapeText(value.c_str(), Vantor::kEscapeQuotes);
}

}  // namespace

bool AppList::Contains(const std::wstring& appId) const {
    return std::any_of(categories.begin(), categories.end(), [&](const auto& c) {
        return std::find(c.second.begin(), c.second.end(), appId) != c.second.end();
    });
}

bool AppList::Remove(const std::wstring& appId) {
    bool removed = false;
    for (auto& [id, apps] : categories) {
        auto end = std::remove(apps.begin(), apps.end(), appId);
        // end differs from apps.end() only when something was removed. Every copy in every
        // category goes, and emptied categories stay.
        removed = removed || end != apps.end();
        apps.erase(end, apps.end());
    }
    return removed;
}

bool AppList::Add(const std::wstring& appId, const std::wstring& categoryId) {
    // The check spans all categories, so an app added here sits in at most one category.
    if (Contains(appId))
        return false;
    auto it = std::find_if(categories.begin(), categories.end(),
                           [&](const auto& c) { return c.first == categoryId; });
    if (it == categories.end())
        it = categories.insert(categories.end(), {categoryId, {}});
    it->second.push_back(appId);
    return true;
}

void AppList::Reorder(const std::vector<std::wstring>& appIds) {
    // The first category's id survives, or "1" for an empty list, and all other categories are
    // dropped. Duplicates keep their first place: {"a", "b", "a"} becomes {"a", "b"}.
    std::wstring first = categories.empty() ? L"1" : categories.front().first;
    categories.clear();
    std::vector<std::wstring> ordered;
    for (const auto& id : appIds) {
        if (std::find(ordered.begin(), ordered.end(), id) == ordered.end())
            ordered.push_back(id);
    }
    categories.push_back({first, ordered});
}

std::wstring AppListPath(const std::wstring& usersRoot, const std::wstring& userId, int list) {
    std::wstring folder;
    // "" and "0" share the default folder. Example: ("/u", "42", 2) gives "/u/42/schoolapp.xml",
    // and any list number other than 2 gives applist.xml.
    if (userId.empty() || userId == L"0")
        folder = L"default";
    else if (IsDecimal(userId))
        folder = userId;
    else
        return {};
    return usersRoot + L"/" + folder + (list == 2 ? L"/schoolapp.xml" : L"/applist.xml");
}

AppList ReadAppList(const std::wstring& path) {
    AppList list;
    Vantor::XmlDocument doc;
    if (!doc.LoadFile(path.c_str()) || !doc.FindElement())
        return list;
    while (doc.FindChildElement()) {
        // Every child of the root becomes a category, whatever its tag; an empty id is kept as it
        // stands.
        list.categories.push_back({doc.GetChildAttribute(L"id"), {}});
        doc.EnterElement();
        while (doc.FindChildElement()) {
            std::wstring id = doc.GetChildAttribute(L"id");
            // Apps without an id are skipped.
            if (!id.empty())
                list.categories.back().second.push_back(id);
        }
        // Leaving the element returns to the root's children for the next category.
        doc.LeaveElement();
    }
    return list;
}

bool WriteAppList(const std::wstring& path, const AppList& list) {
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<applist>\r\n";
    for (const auto& [category, apps] : list.categories) {
        text += L"<category id=\"" + Attribute(category) + L"\">\r\n";
        for (const auto& app : apps)
            text += L"<app id=\"" + Attribute(app) + L"\"/>\r\n";
        text += L"</category>\r\n";
    }
    text += L"</applist>\r\n";

    namespace fs = std::filesystem;
    fs::path target = vt::NativePath(std::wstring_view(path));
    std::error_code ec;
    // Errors here are ignored; a folder that could not be made then shows up as a failed write
    // below.
    fs::create_directories(target.parent_path(), ec);
    fs::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The text is written as UTF-8 to match the declaration in its first line.
        out << Vantor::WideToUtf8(text);
        if (!out.flush())
            return false;
    }
    // The block above has closed the stream before this rename, which replaces any existing list;
    // the rename's error decides the result.
    fs::rename(temporary, target, ec);
    return !ec;
}

}  // namespace hubroster
