/*
 * Exercises the Windows-style file calls that the platform layer provides on a POSIX host,
 * checking both each result and the thread's last error against Windows behaviour. Each test
 * builds its files in a TempDir and names them in two ways: as Windows paths through dir.Windows,
 * with backslashes and any letter case, and as native paths through dir.Native, so outcomes can be
 * checked with POSIX or std::filesystem calls. FindAll drains a FindFirstFileW/FindNextFileW
 * search into a vector. Later tests cover vt::WriteFileAtomically, vt::ReplacementFile, pipe
 * handles built with vt::MakeHandle over a FileObject, and vt::WriteAll on raw descriptors,
 * including writers killed partway through by fork and SIGKILL.
 */
#include "platform/core/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/tests/temp_dir.h"

namespace {

using vt::testing::TempDir;

// Returns names in the order the search yields them, which the comparisons below match exactly. An
// empty vector means FindFirstFileW failed, and its last error is left for the caller to check.
std::vector<std::wstring> FindAll(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    // A search ends when FindNextFileW fails, so checking for ERROR_NO_MORE_FILES tells a normal
    // end apart from a failure partway through.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(Files, CreateWriteReadSeekAndSize) {
    TempDir dir;
    std::wstring path = dir.Windows("data.bin");
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A CREATE_ALWAYS that makes a new file sets the last error to ERROR_SUCCESS instead of
    // leaving it untouched; the reopen further down gets ERROR_ALREADY_EXISTS instead.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);
    // high starts at 7, so the check proves GetFileSize overwrote the upper 32 bits of the size
    // with 0.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 11u);
    EXPECT_EQ(high, 0u);
    // Seeking -5 from the end of the 11-byte file lands on offset 6, the start of "world", so the
    // next read returns exactly those 5 bytes.
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "world");
    ASSERT_TRUE(
        ReadFile(file, buffer, sizeof(buffer), &read, nullptr));  // end of file: TRUE, 0 bytes
    EXPECT_EQ(read, 0u);
    // A seek to before the start of the file returns INVALID_SET_FILE_POINTER and sets
    // ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // SetEndOfFile cuts the file at the current pointer, so the seek to 5 must come first; "hello
    // world" becomes "hello".
    SetFilePointer(file, 5, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(dir.Read("data.bin"), "hello");

    // CREATE_ALWAYS on an existing file empties it and says it existed.
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(file);
    EXPECT_EQ(dir.Read("data.bin"), "");
    // file was closed just above, so its value no longer names an object and the read fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// One row of the open-error table. name labels any failure message; path and disposition go to
// CreateFileW, and its last error must equal error.
struct OpenErrorCase {
    const char* name;
    std::wstring path;
    DWORD disposition;
    DWORD error;
};

TEST(Files, OpenErrorsUseWindowsNumbers) {
    TempDir dir;
    dir.Write("exists", "x");
    std::filesystem::create_directory(dir.Native("folder"));
    // The folder row fails because the open passes no backup-semantics flag. MAX_PATH 'a'
    // characters added to the temp path exceed the length limit, and disposition 9 is the row
    // named as a bad disposition.
    const OpenErrorCase cases[] = {
        {"missing file", dir.Windows("nope"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", dir.Windows("no\\nope"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"create new on existing", dir.Windows("exists"), CREATE_NEW, ERROR_FILE_EXISTS},
        {"folder without backup semantics", dir.Windows("folder"), OPEN_EXISTING,
         ERROR_ACCESS_DENIED},
        {"too long", dir.Windows(std::string(MAX_PATH, 'a')), CREATE_ALWAYS,
         ERROR_FILENAME_EXCED_RANGE},
        {"empty", L"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"bad disposition", dir.Windows("exists"), 9, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Clearing the last error first makes sure each expected code was set by this call and not
        // left over from an earlier row.
        SetLastError(0);
        HANDLE file =
            CreateFileW(c.path.c_str(), GENERIC_READ, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST(Files, AttributesFoldersDeleteCopyMove) {
    TempDir dir;
    EXPECT_TRUE(CreateDirectoryW(dir.Windows("sub").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(dir.Windows("sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // CreateDirectoryW makes only the last path component, so a missing parent a gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CreateDirectoryW(dir.Windows("a\\b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(dir.Windows("sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(dir.Windows("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    dir.Write("sub/a.txt", "A");
    // The upper-case spelling still finds the file written as sub/a.txt, because lookups ignore
    // case.
    EXPECT_EQ(GetFileAttributesW(dir.Windows("SUB\\A.TXT").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(RemoveDirectoryW(dir.Windows("sub").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);

    // Copy: fail-if-exists keeps the old file; copying onto itself is refused.
    dir.Write("b.txt", "B");
    // With bFailIfExists set to TRUE, the copy refuses an existing target and leaves its old
    // content "B" in place.
    EXPECT_FALSE(CopyFileW(dir.Windows("sub\\a.txt").c_str(), dir.Windows("b.txt").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(dir.Read("b.txt"), "B");
    EXPECT_TRUE(CopyFileW(dir.Windows("sub\\a.txt").c_str(), dir.Windows("b.txt").c_str(), FALSE));
    EXPECT_EQ(dir.Read("b.txt"), "A");
    // B.TXT names the same file as b.txt under case-insensitive lookup, so this is a copy onto
    // itself. It must fail and leave the content "A" intact.
    EXPECT_FALSE(CopyFileW(dir.Windows("b.txt").c_str(), dir.Windows("B.TXT").c_str(), FALSE));
    EXPECT_EQ(dir.Read("b.txt"), "A");

    // Move: refuses to replace unless asked.
    dir.Write("c.txt", "C");
    // Without MOVEFILE_REPLACE_EXISTING the move reports ERROR_ALREADY_EXISTS, which differs from
    // the ERROR_FILE_EXISTS that CopyFileW gives above.
    EXPECT_FALSE(MoveFileExW(dir.Windows("c.txt").c_str(), dir.Windows("b.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(dir.Windows("c.txt").c_str(), dir.Windows("b.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(dir.Read("b.txt"), "C");
    EXPECT_FALSE(std::filesystem::exists(dir.Native("c.txt")));

    // DeleteFileW refuses a folder with ERROR_ACCESS_DENIED. A folder goes through
    // RemoveDirectoryW, which succeeds at the end once sub is empty.
    EXPECT_FALSE(DeleteFileW(dir.Windows("sub").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(dir.Windows("sub\\a.txt").c_str()));
    EXPECT_FALSE(DeleteFileW(dir.Windows("sub\\a.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryW(dir.Windows("sub").c_str()));
}

TEST(Files, FindMatchesWildcardsWithoutCase) {
    TempDir dir;
    dir.Write("Alpha.txt", "");
    dir.Write("beta.TXT", "12345");
    dir.Write("gamma.log", "");
    std::filesystem::create_directory(dir.Native("sub"));
    // "*.*" also returns "." and "..", listed first, and "*.txt" matches beta.TXT because
    // wildcards match without regard to case.
    EXPECT_EQ(
        FindAll(dir.Windows("*.*")),
        (std::vector<std::wstring>{L".", L"..", L"Alpha.txt", L"beta.TXT", L"gamma.log", L"sub"}));
    EXPECT_EQ(FindAll(dir.Windows("*.txt")),
              (std::vector<std::wstring>{L"Alpha.txt", L"beta.TXT"}));
    EXPECT_EQ(FindAll(dir.Windows("?eta.*")), (std::vector<std::wstring>{L"beta.TXT"}));
    // A pattern without wildcards returns the entry under its stored spelling, "sub", not the
    // spelling that was asked for.
    EXPECT_EQ(FindAll(dir.Windows("SUB")), (std::vector<std::wstring>{L"sub"}));

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(dir.Windows("BETA.txt").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The search data carries the size of beta.TXT, 5 bytes, in its low 32 bits.
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(find);
    find = FindFirstFileW(dir.Windows("sub").c_str(), &data);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(find);

    // A pattern that matches nothing in an existing folder gives ERROR_FILE_NOT_FOUND, while a
    // missing folder gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(FindFirstFileW(dir.Windows("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(dir.Windows("missing\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, WriteFileAtomicallyReplacesWholeAndKeepsMode) {
    TempDir dir;
    dir.Write("settings.ini", "old");
    // Setting mode 0640 before the write lets the check afterwards show that the replacement keeps
    // the old file's permission bits.
    chmod(dir.Native("settings.ini").c_str(), 0640);
    ASSERT_TRUE(vt::WriteFileAtomically(dir.Windows("settings.ini"), "new content"));
    EXPECT_EQ(dir.Read("settings.ini"), "new content");
    struct stat st;
    stat(dir.Native("settings.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A symbolic link keeps pointing at the rewritten file.
    symlink(dir.Native("settings.ini").c_str(), dir.Native("link.ini").c_str());
    // Here the native path through the link is passed as a std::string_view. Afterwards the link
    // still exists and its target holds the new text, so the write followed the link instead of
    // replacing it.
    ASSERT_TRUE(vt::WriteFileAtomically(std::string_view(dir.Native("link.ini")), "via link"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Native("link.ini")));
    EXPECT_EQ(dir.Read("settings.ini"), "via link");

    std::string bytes;
    ASSERT_TRUE(vt::ReadWholeFile(dir.Windows("settings.ini"), bytes));
    EXPECT_EQ(bytes, "via link");
    // A write under a missing folder fails with ERROR_PATH_NOT_FOUND; reading a missing file with
    // ReadWholeFile fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(vt::WriteFileAtomically(dir.Windows("missing\\x.ini"), "x"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(vt::ReadWholeFile(dir.Windows("none"), bytes));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A link planted where a downloaded file goes is replaced, never written
// through, and a linked folder is refused; a file given up leaves nothing.
TEST(Files, AReplacementFileNeverWritesThroughALink) {
    TempDir dir;
    dir.Write("victim", "keep");
    // program starts as a symbolic link to victim. After the commit it must be a regular file, and
    // victim must still hold "keep".
    ASSERT_EQ(symlink(dir.Native("victim").c_str(), dir.Native("program").c_str()), 0);
    {
        vt::ReplacementFile file(dir.Native("program"));
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("first try"));
        // Clear throws away "first try", so only "new" is read back and committed.
        ASSERT_TRUE(file.Clear());
        ASSERT_TRUE(file.Write("new"));
        // The descriptor reads the 3 bytes just written starting from offset 0, so it is
        // positioned apart from the writer. The test closes it itself.
        int reader = file.ReadDescriptor();
        ASSERT_GE(reader, 0);
        char bytes[8] = {};
        EXPECT_EQ(read(reader, bytes, sizeof bytes), 3);
        EXPECT_EQ(std::string(bytes), "new");
        close(reader);
        // The mode given before Commit becomes the final permissions, checked as 0750 below.
        file.SetMode(0750);
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(dir.Read("victim"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.Native("program")));
    EXPECT_EQ(dir.Read("program"), "new");
    struct stat st;
    ASSERT_EQ(stat(dir.Native("program").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    std::filesystem::create_directory(dir.Native("elsewhere"));
    ASSERT_EQ(symlink(dir.Native("elsewhere").c_str(), dir.Native("linked").c_str()), 0);
    // When a folder on the path is a link, the constructor refuses it: IsOpen is false and the
    // last error is ERROR_ACCESS_DENIED.
    vt::ReplacementFile linked(dir.Native("linked/program"));
    EXPECT_FALSE(linked.IsOpen());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    {
        // Destroying a ReplacementFile without calling Commit leaves program holding its earlier
        // content.
        vt::ReplacementFile abandoned(dir.Native("program"));
        ASSERT_TRUE(abandoned.Write("half"));
    }
    EXPECT_EQ(dir.Read("program"), "new");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Native("elsewhere")));
    // Four entries remain (victim, program, elsewhere and linked), so neither the committed nor
    // the abandoned replacement left a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

// A writer killed before its rename leaves its temporary file behind; the
// next writer of the same file removes it, but never one that a live writer
// still holds.
TEST(Files, WriteFileAtomicallyRemovesTheTemporaryFilesOfDeadWriters) {
    TempDir dir;
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Temporary files are named ".<target>.tmp.<suffix>". Both list.xml entries are candidates for
    // removal by the next write of list.xml, while the other.xml one belongs to a different target
    // and must stay.
    dir.Write(".list.xml.tmp.dead01", "half of an old write");
    dir.Write(".list.xml.tmp.live01", "a write going on");
    dir.Write(".other.xml.tmp.dead02", "another file's");
    int live = open(dir.Native(".list.xml.tmp.live01").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    // An exclusive flock marks live01 as held by a running writer, so cleanup must skip it.
    // Closing the descriptor drops the lock, and the second write then removes it.
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    ASSERT_TRUE(vt::WriteFileAtomically(dir.Windows("list.xml"), "<applist/>"));
    EXPECT_EQ(names(), (std::vector<std::string>{".list.xml.tmp.live01", ".other.xml.tmp.dead02",
                                                 "list.xml"}));
    close(live);  // that writer died too
    ASSERT_TRUE(vt::WriteFileAtomically(dir.Windows("list.xml"), "<applist/>"));
    EXPECT_EQ(names(), (std::vector<std::string>{".other.xml.tmp.dead02", "list.xml"}));

    // Writers killed at any moment of their write leave at most their old
    // file and temporary files that the next write clears.
    const std::string big(4 << 20, 'x');
    for (int round = 0; round < 10; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child rewrites big.dat endlessly and signals the pipe once, before call number round
        // % 3. Rounds therefore differ in how many writes have finished before the kill.
        if (child == 0) {
            close(ready[0]);
            for (int call = 0;; ++call) {
                if (call == round % 3)
                    (void)!write(ready[1], "w", 1);
                vt::WriteFileAtomically(std::string_view(dir.Native("big.dat")), big);
            }
        }
        close(ready[1]);
        struct pollfd wait {
            ready[0], POLLIN, 0
        };
        // The parent waits up to 30000 ms for that byte, then kills the child with SIGKILL and
        // reaps it so no zombie is left.
        ASSERT_EQ(poll(&wait, 1, 30000), 1) << "the writer never started";
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
    }
    // This write must clear every big.dat temporary left by the killed children. Only the
    // other.xml leftover and the two real files may remain.
    ASSERT_TRUE(vt::WriteFileAtomically(std::string_view(dir.Native("big.dat")), "done"));
    EXPECT_EQ(names(), (std::vector<std::string>{".other.xml.tmp.dead02", "big.dat", "list.xml"}));
    EXPECT_EQ(dir.Read("big.dat"), "done");
}

TEST(Files, PipesReportBrokenEndsInsteadOfSignals) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Each pipe end is wrapped in a FileObject behind a handle, so ReadFile, WriteFile and
    // CloseHandle work on it.
    HANDLE reader = vt::MakeHandle(std::make_shared<vt::FileObject>(fds[0]));
    HANDLE writer = vt::MakeHandle(std::make_shared<vt::FileObject>(fds[1]));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(writer, "abc", 3, &n, nullptr));
    char buffer[8];
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof(buffer), &n, nullptr));  // what is there, not 8
    EXPECT_EQ(n, 3u);
    CloseHandle(writer);
    // Once the only writer is closed, a read that finds no data fails with ERROR_BROKEN_PIPE
    // instead of returning 0 bytes the way a file does at its end.
    EXPECT_FALSE(ReadFile(reader, buffer, sizeof(buffer), &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    writer = vt::MakeHandle(std::make_shared<vt::FileObject>(fds[1]));
    // Writing to a pipe whose read end is closed returns FALSE with ERROR_NO_DATA.
    EXPECT_FALSE(WriteFile(writer, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    CloseHandle(writer);
    CloseHandle(reader);
}

// One writer for files, pipes and sockets: it goes on after short writes, and a socket
// whose peer has gone fails instead of killing the process with SIGPIPE.
TEST(Files, WriteAllWritesWholeBuffersToPipesAndSockets) {
    // i * 7 cut to a char gives 1 MiB of a repeating byte pattern, so the comparison catches lost,
    // repeated or reordered chunks. The size is larger than a default Linux pipe buffer, so the
    // writes come back short.
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    auto send_and_collect = [&](int fds[2]) {
        std::string got;
        // The reader thread drains the other end while WriteAll runs; without it the writer would
        // block for good once the buffer filled.
        std::thread reader([&] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
                got.append(buffer, static_cast<size_t>(n));
        });
        EXPECT_TRUE(vt::WriteAll(fds[1], big.data(), big.size()));
        // Closing the write end gives the reader end of file, which ends its loop before the join.
        close(fds[1]);
        reader.join();
        close(fds[0]);
        EXPECT_TRUE(got == big);
    };
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    send_and_collect(fds);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    send_and_collect(fds);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    close(fds[0]);
    // SIGPIPE is set back to its default action, which ends the process, so WriteAll returning
    // here shows it kept the signal from firing. The earlier action is restored afterwards.
    struct sigaction standard {
    }, before{};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &standard, &before);
    EXPECT_FALSE(vt::WriteAll(fds[1], "x", 1));
    // errno is left as EPIPE, showing the write failed because the peer had closed.
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &before, nullptr);
    close(fds[1]);
}

}  // namespace
