/*
 * Tests the handle table and the per-thread last error. Counted increments a caller's counter when
 * it is destroyed, so the tests can see exactly when the table releases an object; Other is a
 * second KernelObject kind for type-checked lookups. The last test checks that a value set with
 * SetLastError is not seen by another thread, and samples the errno-to-Windows error mapping.
 */
#include "platform/core/handle.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/core/last_error.h"

namespace {

struct Counted : vt::KernelObject {
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
};
struct Other : vt::KernelObject {};

TEST(Handles, LookupByKindCloseOnceAndNoReuse) {
    int destroyed = 0;
    HANDLE handle = vt::MakeHandle(std::make_shared<Counted>(&destroyed));
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_NE(vt::HandleObject<Counted>(handle), nullptr);
    SetLastError(0);
    // A lookup for the wrong kind returns nullptr and sets ERROR_INVALID_HANDLE, even though the
    // handle is valid.
    EXPECT_EQ(vt::HandleObject<Other>(handle), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A caller's reference keeps the object alive past CloseHandle.
    auto held = vt::HandleObject<Counted>(handle);
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(destroyed, 0);
    held.reset();
    EXPECT_EQ(destroyed, 1);
    // A second close fails, and the later lookup returns nullptr, so the closed value stays dead.
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(vt::HandleObject<Counted>(handle), nullptr);

    HANDLE next = vt::MakeHandle(std::make_shared<Other>());
    EXPECT_NE(next, handle);
    CloseHandle(next);
    EXPECT_EQ(vt::MakeHandle(nullptr), nullptr);
    // -1 is the current-process pseudo-handle, so closing it succeeds.
    EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))));  // pseudo-handle
}

TEST(LastError, IsPerThreadAndMapsErrno) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seen_by_other = 1;
    std::thread([&] { seen_by_other = GetLastError(); }).join();
    EXPECT_EQ(seen_by_other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(vt::ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(vt::ErrorFromErrno(EEXIST), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(vt::ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
    EXPECT_EQ(vt::ErrorFromErrno(EXDEV), ERROR_GEN_FAILURE);
}

}  // namespace
