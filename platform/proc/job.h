// Job objects and I/O completion ports, as far as the system uses them: a job
// that reports the end of every process in it to a completion port.
//
// Emulation: once a process is in a job, this process becomes a child
// subreaper, so the descendants of the job's processes are handed to us when
// their parents end. Every process started by CreateProcessW outside a job
// leads its own process group; the processes of a job carry VANTOR_IN_JOB in
// their environment and keep what they start in their own group. So the
// central reaper (process.h) collects exactly the job's descendants (waitid
// by group) and never a child that other code in this process started and
// waits for. Each end is posted to the job's port as
// JOB_OBJECT_MSG_EXIT_PROCESS (7, a normal exit or TerminateProcess) or
// JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS (8, ended by a signal), with the pid in
// the overlapped slot; a start by CreateProcessW as JOB_OBJECT_MSG_NEW_PROCESS
// (6); the job becoming empty as JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO (4).
//
// When the current process joins a job (AssignProcessToJobObject with
// GetCurrentProcess()), every process it starts afterwards is in the job;
// processes it started before are not. Limits are not offered.
//
// A process of the job that collects a child itself (it waits for what it
// started) tells the job's owner over a datagram socket in the runtime folder,
// which VANTOR_IN_JOB names, before the child is collected; the owner posts
// that end like its own. So every descendant is reported whichever process
// collects it (a rare race may report one end twice, never none).
//
// Not seen: a descendant that changes its process group (setsid), a
// descendant collected by a parent that is not built on this platform (a
// foreign program that waits for its own children), and the descendants of
// a child assigned to the job after its start.
//
// Thread safety: all functions may be called from any thread.
// Ownership: jobs and ports are closed with CloseHandle; the reaper keeps a
// job alive while it has processes.
#pragma once

#include "platform/core/win_types.h"
#include "platform/proc/sync.h"

constexpr DWORD JOB_OBJECT_MSG_END_OF_JOB_TIME = 1;
constexpr DWORD JOB_OBJECT_MSG_END_OF_PROCESS_TIME = 2;
constexpr DWORD JOB_OBJECT_MSG_ACTIVE_PROCESS_LIMIT = 3;
constexpr DWORD JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO = 4;
constexpr DWORD JOB_OBJECT_MSG_NEW_PROCESS = 6;
constexpr DWORD JOB_OBJECT_MSG_EXIT_PROCESS = 7;
constexpr DWORD JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS = 8;

enum JOBOBJECTINFOCLASS {
    JobObjectBasicLimitInformation = 2,
    JobObjectAssociateCompletionPortInformation = 7,
    JobObjectExtendedLimitInformation = 9,
};

struct JOBOBJECT_ASSOCIATE_COMPLETION_PORT {
    void* CompletionKey;
    HANDLE CompletionPort;
};

HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES sa, LPCWSTR name);
// Only JobObjectAssociateCompletionPortInformation; other classes give FALSE
// with ERROR_NOT_SUPPORTED.
BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info, DWORD size);
// `process`: GetCurrentProcess() or a handle from CreateProcessW/OpenProcess of
// a child of this process. A process is in one job at most (ERROR_ACCESS_DENIED).
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);

// Only new ports (`file` INVALID_HANDLE_VALUE, `existing_port` null);
// associating files is not offered (ERROR_NOT_SUPPORTED).
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR key, DWORD threads);
// Waits on the platform clock; FALSE with WAIT_TIMEOUT as last error (and
// *overlapped null) when nothing came in time.
BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, LPOVERLAPPED* overlapped,
                               DWORD milliseconds);
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, LPOVERLAPPED overlapped);
