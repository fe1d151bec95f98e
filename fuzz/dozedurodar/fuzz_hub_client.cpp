// What the hub client reads from its own files and from the open platform; the
// first byte picks the reading, the rest is the file or the reply:
//  0: the configuration file; 1: a user file (each then written and read back);
//  2: the token reply (of a password sign-in or a renewal); 3: the user-info reply.
// A reply that is not taken leaves the record as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dozedurodar/login.h"
#include "platform/core/text.h"

namespace {

using Vantor::Hub::CLogin;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const Vantor::Hub::HubPaths& Paths() {
    static const Vantor::Hub::HubPaths paths = [] {
        char pattern[] = "/tmp/fuzz-hub-XXXXXX";
        const std::string root = mkdtemp(pattern);
        Vantor::Hub::HubPaths p;
        p.appData = vt::Utf8ToWideString(root);
        p.programDir = vt::Utf8ToWideString(root);
        p.keyFile = root + "/user.key";
        return p;
    }();
    return paths;
}

// Two records for the whole run (each reads the configuration folder when made),
// emptied before each input.
CLogin& Record(int which) {
    static CLogin* records[2] = {new CLogin(Vantor::Hub::HubSettings{}, Paths()),
                                 new CLogin(Vantor::Hub::HubSettings{}, Paths())};
    CLogin& login = *records[which];
    for (std::wstring* field :
         {&login.account, &login.access_token, &login.expires_in, &login.refresh_token,
          &login.token_type, &login.openid, &login.realName, &login.sex, &login.userRole,
          &login.avatar, &login.classInfo, &login.schoolInfo, &login.strUserIcon})
        field->clear();
    login.reply.clear();
    login.state = -1;
    login.autoLogin = -1;
    return login;
}

std::vector<std::wstring> Fields(const CLogin& login) {
    return {login.account,  login.access_token, login.expires_in, login.refresh_token,
            login.token_type, login.openid,    login.realName,   login.sex,
            login.userRole, login.avatar,      login.classInfo,  login.schoolInfo,
            login.strUserIcon};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int mode = data[0] & 3;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::wstring text = vt::Utf8ToWideString(bytes);
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos)
        text.resize(nul);

    CLogin& login = Record(0);
    switch (mode) {
        case 0: {
            login.ReadLoginConfig(text);
            Check(login.state == 0 || login.state == 1);
            CLogin& again = Record(1);
            again.ReadLoginConfig(login.ConfigFileText());
            Check(again.account == login.account && again.state == login.state);
            break;
        }
        case 1: {
            login.account = L"1001";
            login.ReadUserInfo(text);
            CLogin& again = Record(1);
            again.account = login.account;
            again.ReadUserInfo(login.UserFileText());
            Check(Fields(again) == Fields(login));
            break;
        }
        case 2: {
            login.access_token = L"old";
            const std::vector<std::wstring> before = Fields(login);
            const int32_t code = login.TakeTokenReply(bytes);
            Check(code >= 0 && code <= 2);
            if (code != 1)
                Check(Fields(login) == before);
            login.FormatRefreshGrantUrl();
            login.FormatUserInfoUrl();
            break;
        }
        default: {
            login.account = L"typed";
            const std::vector<std::wstring> before = Fields(login);
            const int32_t code = login.TakeUserInfoReply(bytes);
            Check(code == 1 || code == 2);
            if (code != 1)
                Check(Fields(login) == before);
            break;
        }
    }
    return 0;
}
