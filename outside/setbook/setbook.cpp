/*
 * Keeps one settings-file path and serves typed reads and writes of its sections and keys through
 * the Win32 private-profile calls. Load resolves the path through hubroster::InProgramFolder and
 * records it even when the file is absent, so later writes create the file; until a path is
 * recorded, reads give their defaults and writes fail. The mutex guards only the path: each call
 * copies it under the lock, then touches the file without holding it. Integers are stored as
 * decimal text through SetString, and both removals are writes with null arguments.
 */
#include "public/base/setbook.h"

#include <mutex>
#include <vector>

#include "outside/hubroster/program_folder.h"
#include "platform/core/file.h"
#include "platform/core/ini.h"

namespace {

class Setbook : public Vantor::ISetbook {
public:
    Setbook() = default;
    virtual ~Setbook() = default;

    bool Load(const std::wstring& path) override {
        std::wstring full = hubroster::InProgramFolder(path);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            path_ = full;
        }
        // The path is kept whether or not the file exists; the result only reports existence.
        return GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::wstring GetPath() override { return Path(); }

    int GetInt(const std::wstring& section, const std::wstring& key, int defaultValue) override {
        std::wstring path = Path();
        if (path.empty())
            return defaultValue;
        // The profile call returns UINT, cast back to int here.
        return static_cast<int>(
            GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue, path.c_str()));
    }
    bool SetInt(const std::wstring& section, const std::wstring& key, int value) override {
        return SetString(section, key, std::to_wstring(value));
    }

    bool GetString(std::wstring& out, const std::wstring& section, const std::wstring& key,
                   const std::wstring& defaultValue) override {
        std::wstring path = Path();
        out = defaultValue;
        if (path.empty())
            return false;
        // Grown until the value fits: the profile call cuts long values to the buffer.
        for (DWORD size = 512;; size *= 2) {
            std::vector<wchar_t> buffer(size);
            DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(),
                                               buffer.data(), size, path.c_str());
            // A 3000-character value fills the 512, 1024 and 2048 buffers, each returning size -
            // 1, and fits at 4096 with n = 3000; from 16777216 characters on, whatever came back
            // is kept even if cut.
            if (n < size - 1 || size >= (1u << 24)) {
                out.assign(buffer.data(), n);
                return true;
            }
        }
    }
    bool HasKey(const std::wstring& section, const std::wstring& key) override {
        // A value cannot hold a line break, so this default never comes back from the file.
        std::wstring value;
        GetString(value, section, key, L"\n");
        return value != L"\n";
    }
    bool RemoveKey(const std::wstring& section, const std::wstring& key) override {
        // A null value makes the profile call delete the key.
        return Write(section.c_str(), key.c_str(), nullptr);
    }
    bool RemoveSection(const std::wstring& section) override {
        // A null key makes the profile call delete the whole section.
        return Write(section.c_str(), nullptr, nullptr);
    }
    bool SetString(const std::wstring& section, const std::wstring& key,
                   const std::wstring& value) override {
        return Write(section.c_str(), key.c_str(), value.c_str());
    }

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_ISetbook)) {
            *out = static_cast<Vantor::ISetbook*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    std::wstring Path() {
        std::lock_guard<std::mutex> lock(mutex_);
        return path_;
    }
    // Shared by SetString, RemoveKey and RemoveSection; without a recorded path it fails before
    // touching any file.
    bool Write(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
        std::wstring path = Path();
        if (path.empty())
            return false;
        return WritePrivateProfileStringW(section, key, value, path.c_str()) != FALSE;
    }

    std::mutex mutex_;
    std::wstring path_;
};

}  // namespace

extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<Setbook, Vantor::ISetbook>(iid, IID_ISetbook, out);
}
