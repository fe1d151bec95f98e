// LockedHook: a hook or presenter that a test or the display layer installs
// and any thread reads. Get copies the value out under the lock, so the value
// never runs under it; Exchange puts a new one in and gives the old one back.
// Private to platform/user.
//
// Keep each one in storage made on first use and never destroyed: the display
// layer installs its presenters while the program's statics are being made,
// and other threads may still read them while they are destroyed.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <mutex>
#include <utility>

namespace vt::user {

template <typename T>
class LockedHook {
public:
    T Get() const {
        std::lock_guard<std::mutex> lock(mu_);
        return value_;
    }
    T Exchange(T value) {
        std::lock_guard<std::mutex> lock(mu_);
        std::swap(value_, value);
        return value;
    }

private:
    mutable std::mutex mu_;
    T value_{};
};

}  // namespace vt::user
