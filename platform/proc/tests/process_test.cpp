#include "platform/proc/process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/core/debug_output.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/proc/tests/open_descriptors.h"
#include "platform/proc/tests/probe_util.h"

namespace {

struct SplitCase {
    const wchar_t* line;
    std::vector<std::wstring> args;
};

TEST(CommandLine, SplitsByTheWindowsRules) {
    const SplitCase cases[] = {
        {L"prog a b  c", {L"prog", L"a", L"b", L"c"}},
        {L"\"C:\\Program Files\\x.exe\" /s", {L"C:\\Program Files\\x.exe", L"/s"}},
        // The program name keeps backslashes and ends at its closing quote.
        {L"C:\\a\\b.exe\\ x", {L"C:\\a\\b.exe\\", L"x"}},
        {L"p \"a b\" c", {L"p", L"a b", L"c"}},
        {L"p a\\\\b", {L"p", L"a\\\\b"}},        // backslashes alone are literal
        {L"p a\\\"b", {L"p", L"a\"b"}},          // \" is a quote
        {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},  // \\" halves, then quotes
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},    // \\\" : one backslash and a quote
        {L"p \"trailing\\\\\"", {L"p", L"trailing\\"}},
        {L"p \"\" x", {L"p", L"", L"x"}},
        // "" inside quotes is a literal quote and ends the quoted part, so the
        // next quote opens another.
        {L"p \"a\"\"b\" c", {L"p", L"a\"b c"}},
        {L"p \"a\"\"b c", {L"p", L"a\"b", L"c"}},
        {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
        {L"p\t\"中文 路径\" 参数", {L"p", L"中文 路径", L"参数"}},
        {L"p   ", {L"p"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vt::SplitCommandLine(c.line), c.args) << vt::WideToUtf8String(c.line);
    }
}

TEST(CommandLine, QuotingRoundTripsAnyArgument) {
    const std::vector<std::wstring> args = {L"C:\\Program Files\\p.exe",
                                            L"",
                                            L"plain",
                                            L"two words",
                                            L"quote\"inside",
                                            L"back\\slash",
                                            L"ends with\\",
                                            L"\\\\\"",
                                            L"tab\there",
                                            L"中文",
                                            L"a\\\\ b\\"};
    EXPECT_EQ(vt::SplitCommandLine(vt::JoinCommandLine(args)), args);

    // Every mix of the characters that matter, from a fixed seed.
    const wchar_t alphabet[] = {L'a', L' ', L'\t', L'"', L'\\', L'中'};
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::wstring> random = {L"prog"};
        for (uint32_t n = next() % 4; n > 0; --n) {
            std::wstring arg;
            for (uint32_t len = next() % 7; len > 0; --len) {
                arg += alphabet[next() % 6];
            }
            random.push_back(arg);
        }
        ASSERT_EQ(vt::SplitCommandLine(vt::JoinCommandLine(random)), random)
            << vt::WideToUtf8String(vt::JoinCommandLine(random));
    }
}

TEST(CommandLine, ToArgvGivesOneBlockFreedWithLocalFree) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(L"app.exe \"x y\" z", &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(argv[1], L"x y");
    EXPECT_EQ(argv[3], nullptr);
    EXPECT_EQ(LocalFree(argv), nullptr);

    // An empty line gives the program's own path.
    argv = CommandLineToArgvW(L"", &count);
    ASSERT_EQ(count, 1);
    EXPECT_NE(std::wstring(argv[0]).find(L"platform_proc_tests"), std::wstring::npos);
    LocalFree(argv);
    EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
}

// Runs the probe with `words` after its path; returns what it reported:
// its command line, then its arguments.
std::vector<std::wstring> Report(const std::wstring& line, const probe::ScratchDir& dir) {
    const std::string report = dir / "report";
    setenv("PROBE_REPORT", report.c_str(), 1);
    std::wstring writable = line;
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi);
    unsetenv("PROBE_REPORT");
    if (!ok) {
        return {};
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    probe::Close(pi);
    std::ifstream in(report, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::vector<std::wstring> fields;
    std::string field;
    for (char c : bytes.str()) {
        if (c == 0) {
            fields.push_back(vt::Utf8ToWideString(field));
            field.clear();
        } else {
            field += c;
        }
    }
    return fields;
}

TEST(CreateProcess, ChildSeesItsArgumentsAndTheExactLine) {
    probe::ScratchDir dir;
    // A copy of the probe in a folder with a blank, to be named "x.EXE" with
    // another case, as Windows code writes it.
    const std::string folder = dir / "with blank";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(PROC_PROBE_PATH, folder + "/Probe");
    const std::wstring copy = vt::Utf8ToWideString(folder) + L"\\probe.EXE";
    const std::wstring quoted = L"\"" + copy + L"\"";
    const SplitCase cases[] = {
        {L" a b", {L"a", L"b"}},
        {L" \"a b\"  c", {L"a b", L"c"}},
        {L" a\\\\\"b c\" d\\\\e", {L"a\\b c", L"d\\\\e"}},
        {L" \"say \\\"hi\\\"\" \"\"", {L"say \"hi\"", L""}},
        {L" 中文 \"带 空格\"", {L"中文", L"带 空格"}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        const std::wstring line = quoted + c.line;
        std::vector<std::wstring> expected = {line};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Report(line, dir), expected) << vt::WideToUtf8String(line);
    }
}

TEST(CreateProcess, ALineInheritedThroughAnotherProgramIsNotTaken) {
    // sh passes our VANTOR_CMDLINE on to the probe it starts; the probe must
    // not take the shell's line for its own.
    probe::ScratchDir dir;
    const std::wstring line = L"/bin/sh -c \"'" + probe::Path() + L"' one 'two words'\"";
    const std::vector<std::wstring> expected = {
        vt::QuoteArgument(probe::Path()) + L" one \"two words\"", L"one", L"two words"};
    EXPECT_EQ(Report(line, dir), expected);
}

TEST(CreateProcess, MissingProgramFailsWithFileNotFound) {
    wchar_t line[] = L"/nonexistent/folder/nothing.exe arg";
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(
        CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(pi.hProcess, nullptr);
    // A bare name is looked for along PATH and the program folder.
    EXPECT_EQ(vt::ResolveProgram(L"sh.exe", true), "/usr/bin/sh");
    EXPECT_EQ(vt::ResolveProgram(L"no-such-program-here", true), "");
}

using proctest::OpenDescriptors;

bool HasZombieChildren() {
    DIR* dir = opendir("/proc");
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t paren = text.rfind(')');
        if (paren == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(paren + 2));
        char state;
        long ppid;
        rest >> state >> ppid;
        found = found || (state == 'Z' && ppid == getpid());
    }
    closedir(dir);
    return found;
}

TEST(CreateProcess, LeaksNeitherDescriptorsNorZombies) {
    probe::ScratchDir dir;
    // A descriptor left inheritable by other code must not reach the child.
    const int leaky = open("/dev/null", O_RDONLY);
    probe::Fifo fifo(dir / "fifo");
    PROCESS_INFORMATION pi = probe::Start(L"fds " + fifo.wpath());
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_EQ(fifo.ReadLine(), "3");  // 0-2 only
    WaitForSingleObject(pi.hProcess, INFINITE);
    probe::Close(pi);

    const int before = OpenDescriptors();
    std::vector<HANDLE> waits;
    for (int i = 0; i < 50; ++i) {
        PROCESS_INFORMATION p = probe::Start(L"exit " + std::to_wstring(i));
        ASSERT_NE(p.hProcess, nullptr);
        CloseHandle(p.hThread);
        if (i % 2 == 0) {
            CloseHandle(p.hProcess);  // nobody waits for these
        } else {
            waits.push_back(p.hProcess);
        }
    }
    for (size_t i = 0; i < waits.size(); ++i) {
        ASSERT_EQ(WaitForSingleObject(waits[i], INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(waits[i], &code);
        EXPECT_EQ(code, 2 * i + 1);
        CloseHandle(waits[i]);
    }
    vt::WaitForChildren();
    EXPECT_FALSE(HasZombieChildren());
    // Fifty starts would leave fifty descriptors behind if any leaked; other
    // parts of the test program may close one of theirs meanwhile.
    EXPECT_LE(OpenDescriptors(), before);
    close(leaky);
}

TEST(CreateProcess, TerminateAndExitCodes) {
    PROCESS_INFORMATION pi = probe::Start(L"block");
    ASSERT_NE(pi.hProcess, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
    EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 42u);
    // Windows refuses to terminate a process that has ended.
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    probe::Close(pi);
}

TEST(OpenProcess, ReachesAProcessWeDidNotStart) {
    // A process of another parent: forked here, outside the platform, and
    // waited for with waitpid, which the reaper must leave to us.
    const pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(h, 0));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    CloseHandle(h);

    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ShellExecute, RunsProgramsWithParametersAndRefusesUnknownVerbs) {
    probe::ScratchDir dir;
    probe::Fifo fifo(dir / "fifo");
    const std::wstring params = L"say " + fifo.wpath() + L" hello";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";  // cannot elevate: runs as we are
    const std::wstring file = probe::Path();
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    std::string debugOutput;
    auto previous = vt::SetDebugOutputHook([&](std::string_view text) { debugOutput += text; });
    const BOOL started = ShellExecuteExW(&info);
    vt::SetDebugOutputHook(previous);
    ASSERT_TRUE(started);
    // The fallback from "runas" names the program, never its parameters.
    EXPECT_NE(debugOutput.find(vt::WideToUtf8String(file)), std::string::npos) << debugOutput;
    EXPECT_EQ(debugOutput.find("hello"), std::string::npos) << debugOutput;
    EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
    EXPECT_EQ(fifo.ReadLine(), "hello");
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);

    EXPECT_EQ(reinterpret_cast<intptr_t>(
                  ShellExecuteW(nullptr, L"open", L"/no/such/program.exe", nullptr, nullptr, 1)),
              2);
    EXPECT_EQ(reinterpret_cast<intptr_t>(
                  ShellExecuteW(nullptr, L"print", file.c_str(), nullptr, nullptr, 1)),
              31);
}

}  // namespace

namespace {

// A SIGCHLD handler would interrupt slow system calls all over a program;
// only a job (whose orphans must be caught) needs one.
TEST(ReaperDeathTest, StartsWithoutAJobInstallNoSignalHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PROCESS_INFORMATION pi = probe::Start(L"exit 0");
            WaitForSingleObject(pi.hProcess, INFINITE);
            struct sigaction sa {};
            sigaction(SIGCHLD, nullptr, &sa);
            _exit(sa.sa_handler == SIG_DFL ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
