// Cross-process presence and ownership of named objects, shared by named
// mutexes and file mappings. Internal to the platform.
//
// Each named object has a lock file in vt::RuntimeFolder(). Every process that
// holds a handle to the object holds a shared open-file-description lock on
// byte 1 of that file; the kernel drops it when the process dies, so "the
// object exists" is exactly "some process holds a handle", as on Windows.
// Joining and leaving are serialised by an exclusive lock on byte 2, so that a
// creator and the last leaver never race. A named mutex is owned by holding an
// exclusive lock on byte 0, and byte 16 of the file records whether an owner
// is inside (so the next owner learns that the previous one died holding it).
//
// Thread safety: one NamedPresence is used under its owner's lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace vt {

class NamedPresence {
public:
    // Joins the object `kind`/`name`. With `create` false, fails with
    // ERROR_FILE_NOT_FOUND when no process holds it. `*existed` tells whether
    // another holder was present. `on_first` runs (serialised with every other
    // join and leave of the name) when the caller is the first holder; it
    // returns false (last error set) to fail the join. Null on failure.
    static std::unique_ptr<NamedPresence> Join(std::string_view kind, std::wstring_view name,
                                               bool create, bool* existed,
                                               const std::function<bool()>& on_first);
    ~NamedPresence();

    // Leaves the object; `on_last` runs when no other holder remains.
    void Leave(const std::function<void()>& on_last);

    // Ownership of a named mutex: WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT.
    DWORD TryOwn();
    void Disown();
    // Whether TryOwn would succeed now (nothing is taken).
    bool CanOwn();

private:
    explicit NamedPresence(int fd) : fd_(fd) {}
    int fd_;
    bool left_ = false;
};

}  // namespace vt
