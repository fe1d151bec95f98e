/*
 * Keeps a fixed roster of configured users and answers the user-manager interface from it.
 * `Configure` turns each configured entry into an `Account`: a `CurrentUser` holding the login
 * flags, a `UserProfile` holding the profile texts, and the stored credential digest. The map, the
 * current id, the remembered id and the scripted dialog answer all share one mutex. Both login
 * paths go through `LogInLocked`, which moves the logged-in flags from the old current user to the
 * new one. `Clear` takes the map out under the lock and releases its objects afterwards, and the
 * destructor runs `Clear`.
 */
#include "outside/hubroster/user_manager.h"

#include <atomic>

#include "outside/hubroster/call_log.h"
#include "platform/user/message_box.h"
#include "public/base/md5.h"
#include "public/base/text.h"

namespace hubroster {

// The login state of one user. The flags are atomics so that callers holding a lent pointer can
// read them while the manager writes them under its mutex.
class CurrentUser : public Vantor::ICurrentUser {
public:
    CurrentUser(std::wstring id, int active, int loggedIn)
        : id_(std::move(id)), active_(active), loggedIn_(loggedIn) {}
    virtual ~CurrentUser() = default;

    std::wstring GetUserId() override { return id_; }
    int IsActive() override { return active_.load(); }
    int IsLoggedIn() override { return loggedIn_.load(); }

    // Active and logged-in always change together here, so a user logged in through the manager
    // also reads as active, and a logged-out user reads as inactive.
    void SetLoggedIn(bool on) {
        active_ = on ? 1 : 0;
        loggedIn_ = on ? 1 : 0;
    }

    // Answers only the base interface id, handing out the object as its ICurrentUser. Any other id
    // gives E_NOINTERFACE and leaves `out` untouched.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (!IsEqualGUID(iid, IID_IVantorUnknown))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::ICurrentUser*>(this);
        return S_OK;
    }

private:
    const std::wstring id_;
    std::atomic<int> active_;
    std::atomic<int> loggedIn_;
};

// A read-only view of one configured entry. Each getter looks up its named field in the copied
// entry on every call.
class UserProfile : public Vantor::IUserProfile {
public:
    explicit UserProfile(const UserEntry& entry) : entry_(entry) {}
    virtual ~UserProfile() = default;

    std::wstring GetUserId() override { return entry_.Field(L"id"); }
    std::wstring GetAccessToken() override { return entry_.Field(L"accesstoken"); }
    std::wstring GetRefreshToken() override { return entry_.Field(L"refreshtoken"); }
    std::wstring GetAccount() override { return entry_.Field(L"account"); }
    std::wstring GetGender() override { return entry_.Field(L"gender"); }
    std::wstring GetOpenId() override { return entry_.Field(L"openid"); }
    std::wstring GetDisplayName() override { return entry_.Field(L"displayname"); }
    std::wstring GetRealName() override { return entry_.Field(L"realname"); }
    std::wstring GetRole() override { return entry_.Field(L"role"); }
    std::wstring GetGrade() override { return entry_.Field(L"grade"); }
    std::wstring GetClassId() override { return entry_.Field(L"classid"); }
    std::wstring GetClassName() override { return entry_.Field(L"classname"); }
    std::wstring GetSchoolId() override { return entry_.Field(L"schoolid"); }
    std::wstring GetSchoolName() override { return entry_.Field(L"schoolname"); }
    std::wstring GetHeadPicture() override { return entry_.Field(L"headpicture"); }

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (!IsEqualGUID(iid, IID_IVantorUnknown))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IUserProfile*>(this);
        return S_OK;
    }

private:
    const UserEntry entry_;
};

namespace {
// Writes the result only when the caller passed somewhere to write it, so a null out-pointer is
// accepted.
template <class T>
void SetOut(T** out, T* value) {
    if (out != nullptr)
        *out = value;
}
}  // namespace

UserManager::~UserManager() {
    Clear();
}

// Ids already in the map are skipped, so an id configured twice, within one call or across calls,
// keeps the first entry's objects and digest. The "active" and "loggedin" flags are on only for
// the exact text "1". The current, remembered and dialog ids are overwritten only when the
// configuration carries them, and they are taken as given without changing any user's flags.
void UserManager::Configure(const UsersEntry& users) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : users.users) {
        std::wstring id = entry.Field(L"id");
        if (accounts_.count(id) != 0)
            continue;
        Account account;
        account.user = new Vantor::ComObject<CurrentUser>(id, entry.Field(L"active") == L"1",
                                                          entry.Field(L"loggedin") == L"1");
        account.profile = new Vantor::ComObject<UserProfile>(entry);
        account.credentialMd5 = entry.Field(L"credentialmd5");
        accounts_.emplace(id, account);
    }
    if (users.current)
        current_ = *users.current;
    if (users.remembered)
        remembered_ = *users.remembered;
    if (users.login)
        dialogAnswer_ = *users.login;
}

void UserManager::Clear() {
    // The map is swapped into a local under the lock, and Release is called only after the lock is
    // dropped, so releasing the objects never happens while the mutex is held. The remembered id
    // and the dialog answer are kept.
    std::map<std::wstring, Account> accounts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accounts.swap(accounts_);
        current_.clear();
    }
    for (auto& [id, account] : accounts) {
        account.user->Release();
        account.profile->Release();
    }
}

// An unknown id changes nothing and gives null. Otherwise a different previous current user is
// logged out first. For example, with current "a" and a login of "b", a's flags go to 0, b's go to
// 1 and current becomes "b". The caller must hold `mutex_`.
Vantor::IUserProfile* UserManager::LogInLocked(const std::wstring& id) {
    auto it = accounts_.find(id);
    if (it == accounts_.end())
        return nullptr;
    if (!current_.empty() && current_ != id) {
        if (auto old = accounts_.find(current_); old != accounts_.end())
            old->second.user->SetLoggedIn(false);
    }
    current_ = id;
    it->second.user->SetLoggedIn(true);
    return it->second.profile;
}

bool UserManager::Login(HWND parent, Vantor::IUserProfile** profile) {
    RecordCall(L"UserManager.Login");
    Vantor::IUserProfile* found = nullptr;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answered = !dialogAnswer_.empty();
        found = answered ? LogInLocked(dialogAnswer_) : nullptr;
    }
    // When a dialog answer is configured but names no known account, the caller gets null and
    // false, and no message is shown.
    SetOut(profile, found);
    // No account service stands behind this manager: the pupil is told so, rather than waiting
    // for a login that never comes.
    if (!answered)
        MessageBoxW(parent, L"这台电脑上没有账号服务，现在不能登录。桌面上的应用不登录也可以用。",
                    L"登录", MB_OK | MB_ICONINFORMATION);
    return found != nullptr;
}

void UserManager::Logout() {
    RecordCall(L"UserManager.Logout");
    std::lock_guard<std::mutex> lock(mutex_);
    // With no current user, or a current id that has no account, only the id is cleared.
    if (auto it = accounts_.find(current_); it != accounts_.end())
        it->second.user->SetLoggedIn(false);
    current_.clear();
}

void UserManager::GetCurrentUser(Vantor::ICurrentUser** user) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(current_);
    // The pointer is lent and stays valid until `Clear`.
    SetOut<Vantor::ICurrentUser>(user, it == accounts_.end() ? nullptr : it->second.user);
}

void UserManager::GetUserProfile(std::wstring userId, Vantor::IUserProfile** profile) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(userId);
    SetOut<Vantor::IUserProfile>(profile, it == accounts_.end() ? nullptr : it->second.profile);
}

void UserManager::CurrentUserId(std::wstring* userId) {
    RecordCall(L"UserManager.CurrentUserId " + (userId != nullptr ? *userId : L"(null)"));
}

void UserManager::GetRememberedUser(Vantor::ICurrentUser** user) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(remembered_);
    SetOut<Vantor::ICurrentUser>(user, it == accounts_.end() ? nullptr : it->second.user);
}

void UserManager::SetLoginState(int state) {
    RecordCall(L"UserManager.SetLoginState " + std::to_wstring(state));
}

bool UserManager::LoginWithCredentials(const std::wstring& value1, const std::wstring& value2,
                                       Vantor::IUserProfile** profile) {
    RecordCall(L"UserManager.LoginWithCredentials " + value1);
    // The digest is computed before the lock is taken. Only the digest is compared; the second
    // value is neither stored nor recorded.
    std::wstring digest;
    Vantor::Md5HexOfText(digest, value2.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    Vantor::IUserProfile* found = nullptr;
    auto it = accounts_.find(value1);
    // An account configured without "credentialmd5" never accepts credentials. An unknown id or a
    // digest mismatch gives null and false, and the current user stays unchanged.
    if (it != accounts_.end() && !it->second.credentialMd5.empty() &&
        it->second.credentialMd5 == digest)
        found = LogInLocked(value1);
    SetOut(profile, found);
    return found != nullptr;
}

// Both the base id and the user-manager id get the same IUserManager pointer.
HRESULT UserManager::InternalQueryInterface(const GUID& iid, void** out) {
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IUserManager)) {
        *out = static_cast<Vantor::IUserManager*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace hubroster
