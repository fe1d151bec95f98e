// BoundedQueue: meshcore's first-in first-out queue of owned pointers. A push
// is refused when the queue already holds more than `kLimit` entries (so it
// holds at most kLimit + 1); a refused entry is freed.
//
// Thread safety: every member may be called from any thread; the lock is held
// for one push or pop only.
// Ownership: the queue owns its entries until they are popped.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

namespace Vantor::Network {

template <class T>
class BoundedQueue {
public:
    static constexpr size_t kLimit = 4096;

    BoundedQueue() = default;
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // False when refused (the entry is freed); `size_out` gets the count seen.
    bool Push(std::unique_ptr<T> entry, size_t* size_out = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (size_out)
            *size_out = items_.size();
        if (!entry || items_.size() > kLimit)
            return false;
        items_.push_back(std::move(entry));
        return true;
    }

    std::unique_ptr<T> Pop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty())
            return nullptr;
        auto entry = std::move(items_.front());
        items_.pop_front();
        return entry;
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<T>> items_;
};

}  // namespace Vantor::Network
