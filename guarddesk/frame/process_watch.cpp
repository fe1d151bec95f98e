/*
 * Builds an unnamed job object and a completion port bound to it, then makes the current process
 * join the job. A thread waits on the port and turns each process-exit report into a synchronous
 * message to the main window. The job, port and window are all read from the shared context. The
 * window field is never set here.
 */
#include "guarddesk/frame/process_watch.h"

#include "guarddesk/frame/main_window_messages.h"
#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/proc/job.h"
#include "platform/proc/process.h"
#include "platform/proc/thread.h"
#include "platform/user/message.h"
#include "public/base/logger.h"

void StartProcessWatch(ProcessWatchContext* context) {
    context->job = CreateJobObjectW(nullptr, nullptr);
    if (context->job == nullptr)
        Vantor::LogError(L"CreateJobObject failed! errorcode=%d", GetLastError());
    context->port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (context->port == nullptr)
        Vantor::LogError(L"CreateIoCompletionPort failed! errorcode=%d", GetLastError());
    // A null completion key is used; only the message and the overlapped value are read later.
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{nullptr, context->port};
    if (!SetInformationJobObject(context->job, JobObjectAssociateCompletionPortInformation,
                                 &association, sizeof association))
        Vantor::LogError(L"SetInformationJobObject failed! errorcode=%d", GetLastError());
    HANDLE thread = CreateThread(nullptr, 0, ProcessWatchThread, context, 0, nullptr);
    (void)thread;  // runs until the process ends; its handle is not kept
    // Joining comes last. Processes started after this inherit the job and report their exits;
    // earlier ones do not.
    if (!AssignProcessToJobObject(context->job, GetCurrentProcess()))
        Vantor::LogError(L"AssignProcessToJobObject failed! errorcode=%d", GetLastError());
}

DWORD ProcessWatchThread(LPVOID parameter) {
    auto* context = static_cast<ProcessWatchContext*>(parameter);
    for (;;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        if (!GetQueuedCompletionStatus(context->port, &message, &key, &overlapped, INFINITE)) {
            // Without a port there is nothing to wait for; a failed wait on a
            // port is simply repeated.
            if (context->port == nullptr)
                return 0;
            continue;
        }
        if (message == JOB_OBJECT_MSG_EXIT_PROCESS ||
            message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
            // For exit reports, the job places the process id in the overlapped pointer field;
            // here it is narrowed to 32 bits.
            uint32_t processId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(overlapped));
            // SendMessageW blocks until the UI thread has handled the message, so the address of
            // this local id stays valid for the handler.
            SendMessageW(context->window, guarddesk::WM_SD_PROCESS_EXITED, 0,
                         reinterpret_cast<LPARAM>(&processId));
        }
    }
}
