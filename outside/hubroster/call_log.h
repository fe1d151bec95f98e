// The call record of the stand-in manager: one UTF-8 line per call into the manager or one of
// its named objects, appended to the file that the environment variable HUBROSTER_CALL_LOG
// names (nothing is written without it). Tests and demos read it to see what a program asked
// of the manager. Secrets (tokens, credentials) are never written.
//
// `Guarded` runs one call into foreign code (a component, a handler): an exception of the
// family or of the standard library is logged with `LogError` and does not leave the manager.
//
// Thread-safe: lines from several threads are written whole.
#pragma once

#include <exception>
#include <string>

#include "public/base/exception.h"

namespace hubroster {

void RecordCall(const std::wstring& line);

void LogCaught(const wchar_t* where, Vantor::Exception& e);
void LogCaught(const wchar_t* where, const std::exception& e);

// True when `call` returned normally.
template <class Call>
bool Guarded(const wchar_t* where, Call&& call) {
    try {
        call();
        return true;
    } catch (Vantor::Exception& e) {
        LogCaught(where, e);
    } catch (const std::exception& e) {
        LogCaught(where, e);
    }
    return false;
}

}  // namespace hubroster
