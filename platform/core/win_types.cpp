/*
 * Checks at compile time the type sizes these declarations assume.
 */
#include "platform/core/win_types.h"

static_assert(sizeof(wchar_t) == 4,
              "the platform needs a 32-bit wchar_t: never build with -fshort-wchar");
static_assert(sizeof(DWORD) == 4 && sizeof(WORD) == 2 && sizeof(LONGLONG) == 8);
