/*
 * Writes the call record and logs exceptions caught by Guarded: each line is appended as UTF-8
 * with a newline, serialised by one process-wide mutex.
 */
#include "outside/hubroster/call_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "public/base/logger.h"
#include "public/base/text.h"

namespace hubroster {

void RecordCall(const std::wstring& line) {
    const char* path = std::getenv("HUBROSTER_CALL_LOG");
    // The variable is read on every call, so setting or clearing it takes effect with the next
    // line.
    if (path == nullptr || *path == '\0')
        return;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // Opened per line so that a crash or an exit without clean-up loses nothing.
    if (FILE* file = std::fopen(path, "ab")) {
        std::string bytes = Vantor::WideToUtf8(line) + "\n";
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

void LogCaught(const wchar_t* where, Vantor::Exception& e) {
    Vantor::LogError(L"%s: %s(%d)\t%s(%d)", where, e.GetMessageText().c_str(), e.GetErrorCode(),
                     e.GetFile().c_str(), e.GetLine());
}

void LogCaught(const wchar_t* where, const std::exception& e) {
    Vantor::LogError(L"%s: %hs", where, e.what());
}

}  // namespace hubroster
