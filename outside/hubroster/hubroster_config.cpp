/*
 * Reads the manager's XML configuration into a HubrosterConfig. Both entry points load text into
 * an XmlDocument and run the one reader. The reader walks the children of the first hubroster
 * element: component, update, apps and users children each fill their part, and any other child is
 * skipped. A later update, apps or users element in the same file replaces what an earlier one of
 * the same tag set.
 */
#include "outside/hubroster/hubroster_config.h"

#include "public/base/component.h"
#include "public/xml/xml_document.h"

namespace hubroster {
namespace {

// The attributes a scripted user may carry.
constexpr const wchar_t* kUserFields[] = {
    L"id",      L"active",    L"loggedin",    L"accesstoken", L"refreshtoken", L"account",
    L"gender",  L"openid",    L"displayname", L"realname",    L"role",         L"grade",
    L"classid", L"classname", L"schoolid",    L"schoolname",  L"headpicture",  L"credentialmd5"};

// Splits on commas, semicolons, spaces and tabs and drops empty words, so "X;Y , Z" gives X, Y, Z.
// The space appended to the text makes the last word flush through the separator branch.
std::vector<std::wstring> SplitClasses(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::wstring word;
    for (wchar_t c : text + L" ") {
        if (c == L',' || c == L';' || c == L' ' || c == L'\t') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// Empty text gives nullopt, which the manager's Apply treats as not set.
std::optional<std::wstring> Optional(const std::wstring& value) {
    if (value.empty())
        return std::nullopt;
    return value;
}

HubrosterConfig Read(Vantor::XmlDocument& doc) {
    HubrosterConfig config;
    doc.ResetPos();
    // Without a hubroster element the result is empty, even if component elements appear under
    // another root.
    if (!doc.FindElement(L"hubroster"))
        return config;
    while (doc.FindChildElement()) {
        std::wstring tag = doc.GetChildTagName();
        if (tag == L"component") {
            ComponentEntry entry;
            entry.library = doc.GetChildAttribute(L"library");
            std::wstring guid = doc.GetChildAttribute(L"guid");
            // A missing guid means IID_IComponent. A guid that does not parse drops the whole
            // entry through continue.
            if (guid.empty())
                entry.guid = IID_IComponent;
            else if (!Vantor::ParseGuid(guid, &entry.guid))
                continue;
            entry.publishName = doc.GetChildAttribute(L"publish");
            entry.blockClasses = SplitClasses(doc.GetChildAttribute(L"blocks"));
            // An entry without a library is dropped.
            if (!entry.library.empty())
                config.components.push_back(std::move(entry));
        } else if (tag == L"update") {
            UpdateEntry update;
            update.program = doc.GetChildAttribute(L"program");
            update.arguments = doc.GetChildAttribute(L"arguments");
            config.update = std::move(update);
        } else if (tag == L"apps") {
            // All three settings are assigned for each apps element, so a later apps element
            // without an attribute resets that setting to nullopt.
            config.catalogue = Optional(doc.GetChildAttribute(L"catalogue"));
            config.usersRoot = Optional(doc.GetChildAttribute(L"users"));
            config.appHost = Optional(doc.GetChildAttribute(L"apphost"));
        } else if (tag == L"users") {
            UsersEntry users;
            users.current = Optional(doc.GetChildAttribute(L"current"));
            users.remembered = Optional(doc.GetChildAttribute(L"remembered"));
            users.login = Optional(doc.GetChildAttribute(L"login"));
            // EnterElement makes users the current parent, so FindChildElement walks its user
            // children. LeaveElement returns to the hubroster children, so the outer loop carries
            // on after users.
            doc.EnterElement();
            while (doc.FindChildElement(L"user")) {
                UserEntry user;
                for (const wchar_t* name : kUserFields) {
                    std::wstring value = doc.GetChildAttribute(name);
                    // Only attribute names in kUserFields are kept, and empty values are skipped,
                    // so Field returns "" both for an absent attribute and for an empty one.
                    if (!value.empty())
                        user.fields[name] = value;
                }
                // A user without an id is dropped.
                if (!user.Field(L"id").empty())
                    users.users.push_back(std::move(user));
            }
            doc.LeaveElement();
            config.users = std::move(users);
        }
    }
    return config;
}

}  // namespace

std::wstring UserEntry::Field(const std::wstring& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::wstring() : it->second;
}

std::optional<HubrosterConfig> ReadHubrosterConfig(const std::wstring& path) {
    Vantor::XmlDocument doc;
    std::wstring text;
    // A file that cannot be read gives nullopt, and the loader forgets it so it can retry later. A
    // file that is read but malformed still gives whatever Read finds.
    if (!Vantor::XmlDocument::ReadTextFile(path.c_str(), text, nullptr, nullptr))
        return std::nullopt;
    doc.SetText(text.c_str());
    doc.Parse();
    return Read(doc);
}

HubrosterConfig ParseHubrosterConfig(const std::wstring& text) {
    Vantor::XmlDocument doc;
    doc.SetText(text.c_str());
    doc.Parse();
    return Read(doc);
}

}  // namespace hubroster
