// Named mutexes and file mappings seen from a second process.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/last_error.h"
#include "platform/proc/file_mapping.h"
#include "platform/proc/sync.h"
#include "platform/proc/tests/probe_util.h"

namespace {

std::wstring UniqueName(const wchar_t* base) {
    return base + std::to_wstring(getpid());
}

TEST(NamedMutex, SeenFromAnotherProcessAndReleasedWhenItsOwnerDies) {
    probe::ScratchDir dir;
    probe::Fifo fifo(dir / "fifo");
    const std::wstring name = L"Global\\vt-test-mutex-" + UniqueName(L"");
    PROCESS_INFORMATION owner =
        probe::Start(L"mutex " + vt::QuoteArgument(name) + L" " + fifo.wpath());
    ASSERT_EQ(fifo.ReadLine(), "created");

    // "Local\" and "Global\" reach the same object.
    const std::wstring local = L"Local\\" + name.substr(7);
    HANDLE m = CreateMutexW(nullptr, TRUE, local.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // the initial ownership was ignored

    TerminateProcess(owner.hProcess, 1);
    WaitForSingleObject(owner.hProcess, INFINITE);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // a normal release is not abandonment
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);

    // With every holder gone the name is free again.
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    m = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(again);
    CloseHandle(m);
    probe::Close(owner);
}

TEST(FileMapping, WrittenByOneProcessReadByAnother) {
    probe::ScratchDir dir;
    probe::Fifo fifo(dir / "fifo");
    const std::wstring name = L"Global\\vt-test-section-" + UniqueName(L"");
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    PROCESS_INFORMATION writer =
        probe::Start(L"map-write " + vt::QuoteArgument(name) + L" " + fifo.wpath());
    ASSERT_EQ(fifo.ReadLine(), "ready");
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(mapping, nullptr);
    const auto* view =
        static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    uint16_t port = 0;
    memcpy(&port, view + 650, sizeof port);
    EXPECT_EQ(port, 0x1F90);
    EXPECT_EQ(memcmp(view, "probe", 5), 0);

    // A second creator gets the existing section, whatever size it asks for.
    HANDLE same =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(same);

    // The writer's death does not take the section from a remaining holder...
    TerminateProcess(writer.hProcess, 0);
    WaitForSingleObject(writer.hProcess, INFINITE);
    HANDLE still = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_NE(still, nullptr);
    CloseHandle(still);
    // ...and a view keeps it after its handle is closed.
    CloseHandle(mapping);
    EXPECT_EQ(view[0], 'p');
    EXPECT_TRUE(UnmapViewOfFile(view));
    // The last holder gone, the name is free.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    probe::Close(writer);
}

TEST(FileMapping, RefusesBadArguments) {
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE anonymous =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(MapViewOfFile(anonymous, FILE_MAP_READ, 0, 100, 0), nullptr);   // not page-aligned
    EXPECT_EQ(MapViewOfFile(anonymous, FILE_MAP_READ, 0, 0, 8193), nullptr);  // beyond the end
    auto* view = static_cast<char*>(MapViewOfFile(anonymous, FILE_MAP_ALL_ACCESS, 0, 4096, 0));
    ASSERT_NE(view, nullptr);
    view[4095] = 1;
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    CloseHandle(anonymous);
}

}  // namespace
