// Setbook: the stand-in configuration manager. One object per `CreateObject(IID_ISetbook)`
// keeps one INI file through the platform's profile calls (case-insensitive sections and keys,
// written back in the encoding found, replaced atomically).
//
// Contract: `Load` names the file (relative paths below the program folder, never the current
// folder) and tells whether it exists; reads give the default until a file is named; writes go
// to the file at once. Thread safety: an object may be used from several threads (the file
// name is guarded; the profile calls are the platform's). The caller owns the one reference.
#pragma once

#include <string>

#include "public/base/component.h"

namespace Vantor {

class ISetbook : public IUnknown {
public:
    virtual bool Load(const std::wstring& path) = 0;  // 3
    virtual std::wstring GetPath() = 0;               // 4
    virtual int GetInt(const std::wstring& section, const std::wstring& key,
                       int defaultValue) = 0;  // 5
    virtual bool SetInt(const std::wstring& section, const std::wstring& key,
                        int value) = 0;  // 6
    virtual bool GetString(std::wstring& out, const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultValue) = 0;                      // 7
    virtual bool HasKey(const std::wstring& section, const std::wstring& key) = 0;     // 8
    virtual bool RemoveKey(const std::wstring& section, const std::wstring& key) = 0;  // 9
    virtual bool RemoveSection(const std::wstring& section) = 0;                       // 10
    virtual bool SetString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& value) = 0;  // 11

protected:
    ~ISetbook() = default;
};

}  // namespace Vantor
