/*
 * Walks through starting a process under a duplicated primary token with an environment block
 * built from it. A probe child reports one environment variable through a FIFO, showing that the
 * child's environment came from the block. The final step checks that starting the process with a
 * null token fails.
 */
#include "platform/proc/token.h"

#include <gtest/gtest.h>

#include "platform/core/sysinfo.h"
#include "platform/proc/tests/probe_util.h"

namespace {

// The console-user start as the shell makes it: token, session, environment
// block, then the start with that block.
TEST(ProcessAsUser, StartsWithTheGivenEnvironmentBlock) {
    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own));
    HANDLE primary = nullptr;
    ASSERT_TRUE(DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityIdentification,
                                 TokenPrimary, &primary));
    DWORD session = WTSGetActiveConsoleSessionId();
    // Moves the duplicate into the active console session. The read-back below checks that the
    // session value was stored.
    ASSERT_TRUE(SetTokenInformation(primary, TokenSessionId, &session, sizeof session));
    DWORD read_back = 0;
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(primary, TokenSessionId, &read_back, sizeof read_back, &size));
    EXPECT_EQ(read_back, session);

    // The variable exists only while the block is built. If the child reports it, the value must
    // have come from the snapshot in the block, not from the parent's environment at start time.
    setenv("VT_TOKEN_TEST", "from-the-block", 1);
    LPVOID block = nullptr;
    ASSERT_TRUE(CreateEnvironmentBlock(&block, primary, FALSE));
    unsetenv("VT_TOKEN_TEST");

    probe::ScratchDir dir;
    probe::Fifo fifo(dir / "fifo");
    // The probe's say-env mode writes the named variable's value as one line to the FIFO.
    std::wstring line =
        vt::QuoteArgument(probe::Path()) + L" say-env " + fifo.wpath() + L" VT_TOKEN_TEST";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = const_cast<LPWSTR>(L"winsta0\\default");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessAsUserW(primary, nullptr, line.data(), nullptr, nullptr, FALSE,
                                     CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS, block,
                                     nullptr, &si, &pi));
    // Reading blocks until the child has written its line.
    EXPECT_EQ(fifo.ReadLine(), "from-the-block");
    WaitForSingleObject(pi.hProcess, INFINITE);
    probe::Close(pi);
    DestroyEnvironmentBlock(block);
    CloseHandle(primary);
    CloseHandle(own);
    // All handles are closed by now, and a null token is not a token, so the start is refused.
    EXPECT_FALSE(CreateProcessAsUserW(nullptr, nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &si, &pi));
}

}  // namespace
