// The process-wide kernel-object handle table.
//
// A HANDLE names a `vt::KernelObject` held by shared ownership: the table keeps
// one reference per handle, `CloseHandle` drops it, and code that works on the
// object takes its own `std::shared_ptr` through `vt::HandleObject<T>`, so an
// object stays alive while a call uses it even if another thread closes the
// handle. Each platform folder derives its own object kinds (files, processes,
// events, ...) from `KernelObject` and checks the kind by `dynamic_cast`.
//
// Handle values are multiples of 4 starting at 4, never reused while open,
// and never equal to INVALID_HANDLE_VALUE or the pseudo-handles of the current
// process (-1) and thread (-2). All functions are thread-safe.
#pragma once

#include <memory>

#include "platform/core/win_types.h"

namespace vt {

class KernelObject {
public:
    virtual ~KernelObject();
};

// Registers an object and returns its new handle (never null). A null object
// yields a null handle with ERROR_INVALID_PARAMETER.
HANDLE MakeHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null (last error ERROR_INVALID_HANDLE) for a
// closed, unknown or pseudo handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

void SetLastErrorInvalidHandle();

// The object behind a handle when it is of kind T, else null with
// ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> HandleObject(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
    if (!object) {
        SetLastErrorInvalidHandle();
    }
    return object;
}

}  // namespace vt

// Drops the table's reference. FALSE with ERROR_INVALID_HANDLE for an unknown
// handle; TRUE for the pseudo-handles (as Windows does).
BOOL CloseHandle(HANDLE handle);
