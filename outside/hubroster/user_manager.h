// "UserManager": scripted users for tests and demos. The configuration names the users with
// their profiles, the current user, the remembered user and who logs in when the login dialog
// is "shown". A configuration that names nobody for it has no account service behind it: the
// login then tells the pupil so in a message box over the dialog's parent and gives nobody.
// `LoginWithCredentials` accepts a user whose configured "credentialmd5" is the MD5 of the second
// value; credentials are never stored or recorded in the clear.
//
// Thread safety: any thread. User and profile objects are owned by the manager and lent until
// `Clear` (the manager's shutdown); a user configured twice keeps its first objects.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "outside/hubroster/hubroster_config.h"
#include "public/base/hubroster_services.h"

namespace hubroster {

class CurrentUser;
class UserProfile;

class UserManager : public Vantor::IUserManager {
public:
    UserManager() = default;
    virtual ~UserManager();

    bool Login(HWND parent, Vantor::IUserProfile** profile) override;
    void Logout() override;
    void GetCurrentUser(Vantor::ICurrentUser** user) override;
    void GetUserProfile(std::wstring userId, Vantor::IUserProfile** profile) override;
    void Reserved7() override {}
    void CurrentUserId(std::wstring* userId) override;
    void Reserved9() override {}
    void GetRememberedUser(Vantor::ICurrentUser** user) override;
    void SetLoginState(int state) override;
    bool LoginWithCredentials(const std::wstring& value1, const std::wstring& value2,
                              Vantor::IUserProfile** profile) override;

    void Configure(const UsersEntry& users);
    void Clear();

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    struct Account {
        CurrentUser* user = nullptr;
        UserProfile* profile = nullptr;
        std::wstring credentialMd5;
    };
    // Makes `id` the logged-in current user; its profile or null. Lock held.
    Vantor::IUserProfile* LogInLocked(const std::wstring& id);

    std::mutex mutex_;
    std::map<std::wstring, Account> accounts_;
    std::wstring current_;
    std::wstring remembered_;
    std::wstring dialogAnswer_;
};

}  // namespace hubroster
