/*
 * Emulates access tokens as kernel objects that hold only a session id. Every new token starts in
 * session 1, the value WTSGetActiveConsoleSessionId reports, and a duplicate copies its source's
 * session. Reading or writing token information works only for the session class.
 * CreateEnvironmentBlock snapshots the current process environment as a wide block with entries
 * separated by null characters, leaving out two internal variables. CreateProcessAsUserW checks
 * that the token is valid and then starts the process exactly as CreateProcessW would, ignoring
 * the token's contents.
 */
#include "platform/proc/token.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/environment.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"
#include "platform/proc/process_internal.h"

namespace vt {
namespace {

constexpr DWORD kConsoleSession = 1;

class TokenObject final : public KernelObject {
public:
    // The mutex lets one thread set the session while another reads it.
    explicit TokenObject(DWORD session) : session_(session) {}
    DWORD session() {
        std::lock_guard<std::mutex> lock(mutex_);
        return session_;
    }
    void set_session(DWORD session) {
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = session;
    }

private:
    std::mutex mutex_;
    DWORD session_;
};

// The token behind a handle when the information class is the one offered.
std::shared_ptr<TokenObject> SessionToken(HANDLE token, TOKEN_INFORMATION_CLASS info_class) {
    // An unknown handle gives null. A valid token with an information class other than
    // TokenSessionId gives null with ERROR_NOT_SUPPORTED.
    auto object = HandleObject<TokenObject>(token);
    if (object && info_class != TokenSessionId) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return object;
}

}  // namespace
}  // namespace vt

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Any process handle with a known process id is accepted. The access mask is ignored.
    if (process != GetCurrentProcess() && vt::ProcessIdOf(process) < 0) {
        return FALSE;
    }
    *token = vt::MakeHandle(std::make_shared<vt::TokenObject>(vt::kConsoleSession));
    return *token != nullptr;
}

BOOL DuplicateTokenEx(HANDLE existing, DWORD, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL,
                      TOKEN_TYPE, HANDLE* duplicate) {
    // The source token is checked before the output pointer. Access, attributes, impersonation
    // level and token type are all ignored.
    auto token = vt::HandleObject<vt::TokenObject>(existing);
    if (!token) {
        return FALSE;
    }
    if (duplicate == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *duplicate = vt::MakeHandle(std::make_shared<vt::TokenObject>(token->session()));
    return *duplicate != nullptr;
}

BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS info_class, LPVOID info,
                         DWORD size) {
    auto object = vt::SessionToken(token, info_class);
    if (!object) {
        return FALSE;
    }
    // The buffer must hold at least one DWORD. Any bytes beyond it are ignored.
    if (info == nullptr || size < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD session = 0;
    // memcpy reads the DWORD without assuming the caller's buffer is aligned.
    memcpy(&session, info, sizeof session);
    object->set_session(session);
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS info_class, LPVOID info, DWORD size,
                         DWORD* returned) {
    auto object = vt::SessionToken(token, info_class);
    if (!object) {
        return FALSE;
    }
    if (returned != nullptr) {
        *returned = sizeof(DWORD);
    }
    if (info == nullptr || size < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD session = object->session();
    memcpy(info, &session, sizeof session);
    return TRUE;
}

DWORD WTSGetActiveConsoleSessionId() {
    return vt::kConsoleSession;
}

BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL) {
    if (environment == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null token is accepted and yields the same block as any valid token.
    if (token != nullptr && !vt::HandleObject<vt::TokenObject>(token)) {
        return FALSE;
    }
    std::wstring block;
    for (const std::string& entry : vt::EnvironmentEntries()) {
        // Entries for kCommandLineVariable and kInJobVariable are left out of the block.
        if (entry.starts_with(std::string(vt::kCommandLineVariable) + "=") ||
            entry.starts_with(std::string(vt::kInJobVariable) + "=")) {
            continue;
        }
        block += vt::Utf8ToWideString(entry);
        block += L'\0';
    }
    // The extra null ends the block. Entries A=1 and B=2 give A=1\0B=2\0\0, and the extra slot
    // written below adds one more null.
    block += L'\0';
    // The block is allocated with malloc because DestroyEnvironmentBlock releases it with free.
    auto* memory = static_cast<wchar_t*>(malloc((block.size() + 1) * sizeof(wchar_t)));
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    wmemcpy(memory, block.data(), block.size());
    memory[block.size()] = 0;
    *environment = memory;
    return TRUE;
}

BOOL DestroyEnvironmentBlock(LPVOID environment) {
    // free accepts null, so destroying a null block also returns TRUE.
    free(environment);
    return TRUE;
}

BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR application_name, LPWSTR command_line,
                          LPSECURITY_ATTRIBUTES process_attributes,
                          LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                          DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                          LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information) {
    // The token is only validated. The child runs as the current user, with every other argument
    // passed on unchanged.
    if (!vt::HandleObject<vt::TokenObject>(token)) {
        return FALSE;
    }
    return CreateProcessW(application_name, command_line, process_attributes, thread_attributes,
                          inherit_handles, creation_flags, environment, current_directory,
                          startup_info, process_information);
}
