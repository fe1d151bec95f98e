/*
 * Checks that FAILED and SUCCEEDED classify result codes by sign, and that E_INVALIDARG has its
 * exact 32-bit value.
 */
#include "platform/core/win_types.h"

#include <gtest/gtest.h>

TEST(WinTypes, ResultCodesKeepTheirSign) {
    EXPECT_TRUE(FAILED(E_NOINTERFACE));
    EXPECT_TRUE(FAILED(E_OUTOFMEMORY));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
}
