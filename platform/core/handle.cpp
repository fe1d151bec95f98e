/*
 * Keeps the process-wide handle table. MakeHandle stores a shared KernelObject under a fresh
 * value, LookupHandle hands back a shared reference, and CloseHandle removes the entry. Values
 * start at 4 and step by 4, so they never equal the pseudo-handle values -1 and -2. One mutex
 * guards both the counter and the map.
 */
#include "platform/core/handle.h"

#include <mutex>
#include <unordered_map>

#include "platform/core/last_error.h"

namespace vt {
namespace {

constexpr uintptr_t kCurrentProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t kCurrentThread = static_cast<uintptr_t>(-2);

struct HandleTable {
    std::mutex mutex;
    // Values only grow, so a closed handle never names a later object.
    uintptr_t next = 4;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& Table() {
    // Never destroyed: handles may be closed from static destructors of other
    // translation units.
    static auto* table = new HandleTable;
    return *table;
}

bool IsPseudoHandle(HANDLE handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    return value == kCurrentProcess || value == kCurrentThread;
}

}  // namespace

KernelObject::~KernelObject() = default;

void SetLastErrorInvalidHandle() {
    SetLastError(ERROR_INVALID_HANDLE);
}

HANDLE MakeHandle(std::shared_ptr<KernelObject> object) {
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Handle values go 4, 8, 12 and so on, and a null object is refused above, so nullptr is only
    // ever the failure value.
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    auto& table = Table();
    {
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it != table.objects.end()) {
            // A copy of the shared pointer, so the object survives a concurrent CloseHandle until
            // the caller drops it.
            return it->second;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace vt

BOOL CloseHandle(HANDLE handle) {
    // The current-process and current-thread values are never in the table, so closing them
    // succeeds and does nothing.
    if (vt::IsPseudoHandle(handle)) {
        return TRUE;
    }
    std::shared_ptr<vt::KernelObject> doomed;
    {
        auto& table = vt::Table();
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        doomed = std::move(it->second);
        table.objects.erase(it);
    }
    // The object's destructor runs outside the lock: it may close other handles.
    return TRUE;
}
