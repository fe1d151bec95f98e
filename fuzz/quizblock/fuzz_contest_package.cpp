// The contest package unpacked from memory into a folder of its own. The first
// byte chooses what the rest is:
//  odd:  the archive's bytes as they are (damaged, cut and foreign files);
//  even: a list of entries, written into a stored 7z archive here with the tests'
//        writer and then unpacked, so that the entries' names, kinds and sizes are
//        what the fuzzer varies (the archive reader itself is not instrumented:
//        raw bytes rarely get past its checksums, and compression would cost time
//        and reach no code of ours). Each entry: a kind byte (low 2 bits: file,
//        folder, symbolic link, hard link; bit 2: the data is its first byte
//        repeated 1024 times per unit of its length), a name length byte, the
//        name, a length byte and the data (or link target).
// Whatever the archive holds (names with "..", absolute names, drive letters,
// links, duplicate entries, entries that unpack to a huge size), nothing may be
// written outside the folder and no link may appear in it. The folder lives in a
// sandbox folder next to a file that must stay as it is; after each input the
// sandbox is checked and the unpack folder emptied.
//
// While the unpacking runs, and only then, files are capped at 64 KiB for this
// process (RLIMIT_FSIZE, with SIGXFSZ ignored, so a longer write fails as a full
// disk would), which keeps an input that unpacks to gigabytes from filling the
// disk and stalling the run. The fuzzer's own files (its log, new corpus entries,
// crash inputs) are written between inputs, without the cap; before a failure is
// reported the cap is lifted too (the log is best read through a pipe, as
// scripts/fuzz does, which no cap reaches).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/text.h"
#include "quizblock/extract_7z.h"
#include "quizblock/tests/seven_zip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr rlim_t kUnpackFileCap = 64 << 10;

// The file size limit the process had before any cap: what is restored. Only the soft
// limit is ever changed (a lowered hard limit could not be raised again).
const rlimit& UncappedLimit() {
    static const rlimit limit = [] {
        rlimit current{RLIM_INFINITY, RLIM_INFINITY};
        getrlimit(RLIMIT_FSIZE, &current);
        return current;
    }();
    return limit;
}

void LiftFileCap() {
    setrlimit(RLIMIT_FSIZE, &UncappedLimit());
}

// The cap for the lifetime of the object.
class UnpackFileCap {
public:
    UnpackFileCap() {
        rlimit limit = UncappedLimit();
        limit.rlim_cur = std::min(kUnpackFileCap, limit.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~UnpackFileCap() { LiftFileCap(); }
    UnpackFileCap(const UnpackFileCap&) = delete;
    UnpackFileCap& operator=(const UnpackFileCap&) = delete;
};

void Check(bool condition) {
    if (!condition) {
        LiftFileCap();
        std::abort();
    }
}

constexpr char kSentinelText[] = "stays as it is";

struct Sandbox {
    fs::path root;
    fs::path unpack;
    fs::path sentinel;
    std::wstring target;

    Sandbox() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/fuzz-contest-XXXXXX";
        root = mkdtemp(pattern.data());
        unpack = root / "appdata" / "vantor" / "local";
        sentinel = root / "appdata" / "vantor" / "data.ini";
        fs::create_directories(unpack);
        std::ofstream(sentinel) << kSentinelText;
        // The package's own folder is the unpack folder, in the Windows form callers use.
        target = vt::Utf8ToWideString(unpack.string());
        for (auto& c : target) {
            if (c == L'/')
                c = L'\\';
        }
        std::signal(SIGXFSZ, SIG_IGN);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Everything under the root is the unpack folder's, or one of the two folders
    // above it, or the sentinel; no entry anywhere is a link.
    void CheckAndClear() {
        const std::string inside = unpack.string() + "/";
        for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
            const fs::path& path = it->path();
            Check(!it->is_symlink());
            const std::string name = path.string();
            Check(name.compare(0, inside.size(), inside) == 0 || path == unpack ||
                  path == sentinel || path == unpack.parent_path() ||
                  path == unpack.parent_path().parent_path());
        }
        std::ifstream in(sentinel);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Check(text == kSentinelText);
        for (const auto& entry : fs::directory_iterator(unpack))
            fs::remove_all(entry.path());
    }
};

using quizblock_test::ArchiveEntry;

std::vector<ArchiveEntry> ReadEntries(const uint8_t* data, size_t size) {
    static constexpr ArchiveEntry::Kind kKinds[] = {
        ArchiveEntry::Kind::File, ArchiveEntry::Kind::Folder, ArchiveEntry::Kind::Symlink,
        ArchiveEntry::Kind::Hardlink};
    std::vector<ArchiveEntry> entries;
    size_t at = 0;
    auto take = [&](size_t n) {
        std::string out(reinterpret_cast<const char*>(data) + at, std::min(n, size - at));
        at += out.size();
        return out;
    };
    while (at + 2 <= size && entries.size() < 64) {
        ArchiveEntry entry;
        const uint8_t kind = data[at++];
        entry.kind = kKinds[kind & 3];
        entry.name = take(data[at++]);
        const size_t length = at < size ? data[at++] : 0;
        entry.data = take(length);
        if ((kind & 4) != 0 && entry.kind == ArchiveEntry::Kind::File)
            entry.data = std::string(1024 * length, entry.data.empty() ? 'x' : entry.data[0]);
        // The archive writer itself takes only UTF-8 texts without NULs as names and link
        // targets, and no link without a target (names it cannot read come through the
        // raw bytes instead).
        auto text = [](const std::string& bytes) {
            return vt::WideToUtf8String(vt::Utf8ToWideString(bytes.substr(0, bytes.find('\0'))));
        };
        entry.name = text(entry.name);
        if (entry.kind != ArchiveEntry::Kind::File && entry.kind != ArchiveEntry::Kind::Folder) {
            entry.data = text(entry.data);
            if (entry.data.empty())
                entry.data = "x";
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Unpacks `archive` with the cap on the files it writes.
int32_t Unpack(const void* archive, size_t size, const std::wstring& target) {
    UnpackFileCap cap;
    return Vantor::Extract7zFromMemory(archive, size, target);
}

}  // namespace

// libarchive loses a few small blocks on some entry lists its 7z writer refuses. The library
// is built without frame pointers, so such a leak cannot be told by its caller, and each one
// would start a whole-process leak check that slows the run a hundredfold: this target does
// not look for leaks (the unpacking frees its reader through one owner; its tests run under
// the leak checker). Flags given on the command line come later and win.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char noLeaks[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, noLeaks);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

// An error found inside the unpacking is reported (and its input saved) without the cap.
extern "C" void __asan_on_error() {
    LiftFileCap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox sandbox;
    if (size == 0)
        return 0;
    int32_t result;
    if (data[0] & 1) {
        result = Unpack(data + 1, size - 1, sandbox.target);
    } else {
        const std::string archive =
            quizblock_test::Make7z(ReadEntries(data + 1, size - 1), "store");
        result = Unpack(archive.data(), archive.size(), sandbox.target);
    }
    Check(result == Vantor::kSzOk || result == Vantor::kSzErrorData ||
          result == Vantor::kSzErrorArchive || result == Vantor::kSzErrorNoArchive);
    sandbox.CheckAndClear();
    return 0;
}
