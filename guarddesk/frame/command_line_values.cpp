/*
 * Hands out two process-wide strings, each allocated once and never destroyed.
 */
#include "guarddesk/frame/command_line_values.h"

std::wstring& CommandLineValue1() {
    static std::wstring* value = new std::wstring();
    return *value;
}

std::wstring& CommandLineValue2() {
    static std::wstring* value = new std::wstring();
    return *value;
}
