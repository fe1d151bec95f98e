/*
 * Checks that a debug output hook receives both narrow strings and wide strings converted to
 * UTF-8, and skips a null string. It also checks that a file target writes each string as one
 * line, adding a newline only where one is missing, and that an empty target writes nothing.
 */
#include "platform/core/debug_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/tests/temp_dir.h"

namespace {

TEST(DebugOutput, HookCapturesAndFileTargetAppendsLines) {
    std::vector<std::string> seen;
    auto previous = vt::SetDebugOutputHook([&](std::string_view text) { seen.emplace_back(text); });
    OutputDebugStringA("narrow");
    OutputDebugStringW(L"wide \u4E2D");
    OutputDebugStringA(nullptr);
    // Restores the earlier hook so later tests see normal output.
    vt::SetDebugOutputHook(previous);
    EXPECT_EQ(seen, (std::vector<std::string>{"narrow", "wide \xE4\xB8\xAD"}));

    vt::testing::TempDir dir;
    vt::SetDebugOutputTarget(dir.Native("debug.log"));
    OutputDebugStringA("one");
    OutputDebugStringA("two\n");
    vt::SetDebugOutputTarget("");  // off: nothing written
    OutputDebugStringA("three");
    vt::ResetDebugOutputTarget();
    EXPECT_EQ(dir.Read("debug.log"), "one\ntwo\n");
}

}  // namespace
