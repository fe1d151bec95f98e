// The contest package with 20,000 small files in one folder, unpacked into an empty folder:
//   - Libarchive: libarchive reads the package and each file is written with plain POSIX
//                 calls (the baseline: what unpacking costs at the least);
//   - Extract7z:  the block's unpacker (every entry checked first, then written through the
//                 platform's file calls with their case-insensitive names);
// in alternating rounds, with the ratio of the two times.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/common/rounds.h"
#include "quizblock/extract_7z.h"
#include "quizblock/tests/seven_zip_writer.h"

namespace {

constexpr int kFiles = 20000;

struct Package {
    std::string root;
    std::string archive;
    int runs = 0;

    Package() {
        char pattern[] = "/tmp/bench-quizblock-XXXXXX";
        root = mkdtemp(pattern);
        archive = root + "/dozedurodar.7z";
        std::vector<quizblock_test::ArchiveEntry> entries;
        entries.push_back({"dozedurodar", "", quizblock_test::ArchiveEntry::Kind::Folder});
        entries.push_back({"dozedurodar/q", "", quizblock_test::ArchiveEntry::Kind::Folder});
        for (int i = 0; i < kFiles; ++i) {
            std::string body = "<div class=\"question\" id=\"q" + std::to_string(i) + "\">";
            for (int line = 0; line < 4; ++line)
                body += "<p>" + std::to_string(i * 7919 + line * 104729) + "</p>";
            body += "</div>\n";
            char name[64];
            std::snprintf(name, sizeof name, "dozedurodar/q/Question%05d.html", i);
            entries.push_back({name, body});
        }
        if (!quizblock_test::Write7z(archive, entries))
            std::fprintf(stderr, "the package could not be written\n");
    }
    ~Package() { std::filesystem::remove_all(root); }

    // A new empty folder for one unpack; the previous one is removed (outside the timing).
    std::string NextTarget() {
        std::filesystem::remove_all(root + "/out" + std::to_string(runs));
        std::string target = root + "/out" + std::to_string(++runs);
        std::filesystem::create_directory(target);
        return target;
    }
};

Package& ThePackage() {
    static Package package;
    return package;
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

bool UnpackWithLibarchive(const std::string& archivePath, const std::string& target) {
    archive* a = archive_read_new();
    archive_read_support_format_7zip(a);
    bool ok = archive_read_open_filename(a, archivePath.c_str(), 64 * 1024) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    std::string lastParent;
    while (ok && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        const std::string path = target + "/" + archive_entry_pathname(entry);
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            mkdir(path.c_str(), 0777);
            continue;
        }
        // 7z stores folders after the files: a file's folders are made as it comes.
        const std::string parent = path.substr(0, path.rfind('/'));
        if (parent != lastParent) {
            for (size_t cut = path.find('/', target.size() + 1); cut != std::string::npos;
                 cut = path.find('/', cut + 1))
                mkdir(path.substr(0, cut).c_str(), 0777);
            lastParent = parent;
        }
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ok = fd >= 0;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (ok && archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK)
            ok = write(fd, block, size) == static_cast<ssize_t>(size);
        if (fd >= 0)
            close(fd);
    }
    archive_read_free(a);
    return ok;
}

void BM_Libarchive_Unpack(benchmark::State& state) {
    Package& package = ThePackage();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string target = package.NextTarget();
        state.ResumeTiming();
        if (!UnpackWithLibarchive(package.archive, target))
            state.SkipWithError("libarchive failed");
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_Libarchive_Unpack)->Unit(benchmark::kMillisecond);

void BM_Extract7z_Unpack(benchmark::State& state) {
    Package& package = ThePackage();
    for (auto _ : state) {
        state.PauseTiming();
        const std::wstring target = Wide(package.NextTarget());
        state.ResumeTiming();
        if (Vantor::Extract7z(Wide(package.archive), target) != 0)
            state.SkipWithError("Extract7z failed");
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_Extract7z_Unpack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (vt::bench::Init("quizblock", &argc, argv)) {
        vt::bench::Comparison c;
        c.what = "unpack a 20,000-file package, time: Extract7z / libarchive alone";
        c.ours = "^BM_Extract7z_Unpack$";
        c.baseline = "^BM_Libarchive_Unpack$";
        c.ratio = vt::bench::Ratio::Cost;
        c.goal = 2.0;
        vt::bench::Compare(c);
    }
    return vt::bench::Finish();
}
