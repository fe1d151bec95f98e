// The stand-in manager's own configuration format, read with `XmlDocument`:
//
//   <hubroster>
//     <component library="quizblock.dll" guid="{540AC71E-...}" publish="Quizblock"
//                blocks="QuizPanel, ContestPanel"/>
//     <update program="updater.exe" arguments="-silent"/>
//     <apps catalogue="%APPDATA%\vantor\app\applist.xml" users="%APPDATA%\vantor\user"
//           apphost="Pagehost.exe"/>
//     <users current="1001" remembered="1001" login="1001">
//       <user id="1001" active="1" loggedin="1" displayname="Pupil" accesstoken="..."
//             openid="..." role="2" schoolid="77" headpicture="..." credentialmd5="..."/>
//     </users>
//   </hubroster>
//
// A component with `blocks` is a UI block made on first need for one of those layout classes;
// any other component is made when the file is loaded. `guid` defaults to `IID_IComponent`.
// Relative library and program paths are resolved against the program folder by the loader.
// Unknown elements and attributes are ignored; a malformed file gives what could be read.
//
// Plain data; not thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "public/base/guid.h"

namespace hubroster {

struct ComponentEntry {
    std::wstring library;
    GUID guid{};
    std::wstring publishName;
    std::vector<std::wstring> blockClasses;
};

struct UpdateEntry {
    std::wstring program;
    std::wstring arguments;
};

struct UserEntry {
    // Attribute name -> value, as written ("id", "displayname", "accesstoken", ...).
    std::map<std::wstring, std::wstring> fields;
    std::wstring Field(const std::wstring& name) const;
};

struct UsersEntry {
    std::optional<std::wstring> current;
    std::optional<std::wstring> remembered;
    std::optional<std::wstring> login;
    std::vector<UserEntry> users;
};

struct HubrosterConfig {
    std::vector<ComponentEntry> components;
    std::optional<UpdateEntry> update;
    std::optional<std::wstring> catalogue;
    std::optional<std::wstring> usersRoot;
    std::optional<std::wstring> appHost;
    std::optional<UsersEntry> users;
};

// Nothing when the file cannot be read.
std::optional<HubrosterConfig> ReadHubrosterConfig(const std::wstring& path);
// The same from XML text (tests).
HubrosterConfig ParseHubrosterConfig(const std::wstring& text);

}  // namespace hubroster
