// The component itself: binding to the wrapper, creation and lookup, opening
// the two databases, the transaction pass-through and shared row helpers.
#include "folkbase/folkbase.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "folkbase/schema.h"
#include "folkbase/store_text.h"
#include "platform/core/paths.h"
#include "public/base/logger.h"

namespace Vantor::Parlo {

namespace {

// A user id names one folder under the data folder; anything that could leave
// it (separators, drive colons, "." and "..") is refused.
bool IsPlainPathComponent(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..")
        return false;
    return name.find_first_of(std::wstring(L"\\/:\0", 4)) == std::wstring::npos;
}

IRowvault* CreateWrapperObject(const ComponentLibrary& library) {
    void* object = nullptr;
    if (!library.entry() || library.CreateObject(IID_IRowvault, &object) < 0)
        return nullptr;
    return static_cast<IRowvault*>(object);
}

}  // namespace

Folkbase::Folkbase()
    : library_(std::make_unique<ComponentLibrary>()),
      password_(DatabasePassword()),
      userKey_(std::getenv(kDatabasePasswordVariable) == nullptr) {
    library_->Load(L"rowvault.dll");
    systemDb_ = CreateWrapperObject(*library_);
    userDb_ = CreateWrapperObject(*library_);
}

Folkbase::Folkbase(IRowvault* systemDb, IRowvault* userDb, std::optional<std::wstring> password)
    : systemDb_(systemDb), userDb_(userDb), password_(std::move(password)) {}

Folkbase::~Folkbase() {
    if (userDb_)
        userDb_->Release();
    if (systemDb_)
        systemDb_->Release();
    library_.reset();
}

HRESULT Folkbase::InternalQueryInterface(const GUID& iid, void** out) {
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IFolkbase)) {
        *out = static_cast<IFolkbase*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

void Folkbase::Initialize(IHubroster*, void*) {}
void Folkbase::Uninitialize(IHubroster*) {}

bool Folkbase::OpenSystemDb(const std::wstring& folder) {
    if (!systemDb_ || !systemDb_->SetFolder(folder))
        return false;
    dataFolder_ = folder;
    if (dataFolder_.empty() || dataFolder_.back() != L'\\')
        dataFolder_ += L'\\';
    if (!OpenDatabase(systemDb_, dataFolder_, L"vtsys.db"))
        return false;
    if (!EnsureTable(systemDb_, L"tb_login_info"))
        return false;
    return EnsureTable(systemDb_, L"tb_apps_info");
}

bool Folkbase::OpenUserDb(const std::wstring& subFolder) {
    userFolder_ = subFolder;
    if (!userDb_ || !IsPlainPathComponent(subFolder))
        return false;
    if (!userDb_->SetFolder(dataFolder_ + subFolder))
        return false;
    return OpenDatabase(userDb_, dataFolder_ + subFolder + L'\\', L"vtuser.db");
}

// With the user's own key, a file written before the user had one (unencrypted) still opens as
// it is: nothing in it is lost. A password the host set is the only one tried.
//
// A file that is there but does not open is never touched: a lost key leaves the data readable
// once the key is back, so the log says what the key was and how to get the data back.
bool Folkbase::OpenDatabase(IRowvault* db, const std::wstring& folder, const wchar_t* file) {
    const std::string path = vt::NativePath(folder + file);
    std::error_code error;
    const bool existed = std::filesystem::file_size(path, error) > 0 && !error;
    if (password_ && db->Open(file, *password_))
        return true;
    if (password_ && userKey_ && !password_->empty() && db->Open(file, L"")) {
        LogError(L"%hs is not encrypted; it is used as it is", path.c_str());
        return true;
    }
    if (!existed)
        return false;
    if (!password_) {
        LogError(L"%hs is not opened: the user store has no database key it can use (%hs); the "
                 L"file is left as it is",
                 path.c_str(), DatabaseKeyPath().c_str());
    } else if (userKey_) {
        LogError(L"%hs does not open with the user store's database key %hs: the file was "
                 L"written with another key (one that was lost or replaced since) or is damaged. "
                 L"The file is left as it is; put back the database.key it was written with, and "
                 L"the login.key beside it that seals it, to open it again",
                 path.c_str(), DatabaseKeyPath().c_str());
    } else {
        LogError(L"%hs does not open with the database password the host set (%hs): the "
                 L"file was written with another one or is damaged. The file is left as it is; "
                 L"set the password it was written with to open it again",
                 path.c_str(), kDatabasePasswordVariable);
    }
    return false;
}

bool Folkbase::BeginUserTransaction() {
    return userDb_ && userDb_->BeginTransaction();
}

bool Folkbase::EndUserTransaction(bool commit) {
    return userDb_ && userDb_->EndTransaction(commit);
}

bool Folkbase::QueryRows(IRowvault* db, const std::wstring& sql, std::vector<RowvaultRow>& rows) {
    const size_t before = rows.size();
    return db && db->Query(sql, rows) && rows.size() > before;
}

int Folkbase::CountUserRows(const std::wstring& sql) {
    return userDb_ ? userDb_->QueryInt(sql) : -1;
}

bool Folkbase::InsertRowsInTransaction(const wchar_t* table, const std::vector<RowvaultRow>& rows) {
    if (!userDb_ || !userDb_->BeginTransaction())
        return false;
    for (const auto& row : rows)
        if (!row.empty())
            userDb_->Insert(table, row);
    return userDb_->EndTransaction(true);
}

}  // namespace Vantor::Parlo
