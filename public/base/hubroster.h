// The component manager's interface as the system calls it. The manager itself lives outside
// the system (its library "Hubroster.dll" is bound with `GetHubroster`).
//
// Contract: names are wide texts; `RegisterObject` takes no reference; `FindObject` lends its
// pointer (callers QueryInterface it and release only what that returns). No caller reads a
// result of the first four operations. Thread safety is the manager's own.
#pragma once

#include <string>

#include "public/base/component.h"

namespace Vantor {

class IHubroster : public IUnknown {
public:
    virtual void LoadConfig(const std::wstring& path) = 0;
    virtual void Shutdown() = 0;
    virtual void RegisterObject(const std::wstring& name, void* object) = 0;
    virtual void UnregisterObject(const std::wstring& name) = 0;
    virtual void* FindObject(const std::wstring& name) = 0;

protected:
    ~IHubroster() = default;
};

}  // namespace Vantor
