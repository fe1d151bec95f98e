// Writes the raw-archive seeds of the contest package target into the folder given
// (each a 7z archive behind the byte 0x01 that picks raw reading): an ordinary
// package and hostile ones (climbing, absolute and drive names, links, duplicates,
// an entry that unpacks past the target's file size cap).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quizblock/tests/seven_zip_writer.h"

using quizblock_test::ArchiveEntry;
using Kind = ArchiveEntry::Kind;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string page = "<html><body>contest</body></html>";
    const struct {
        const char* name;
        std::vector<ArchiveEntry> entries;
    } seeds[] = {
        {"package",
         {{"dozedurodar", "", Kind::Folder},
          {"dozedurodar/index.html", page},
          {"dozedurodar/js/a.js", "var a = 1;"},
          {"dozedurodar/data.xml", "<data/>"}}},
        {"climbing", {{"dozedurodar/index.html", page}, {"../../escaped.txt", "x"}}},
        {"climbing_backslash", {{"dozedurodar\\..\\..\\escaped.txt", "x"}}},
        {"absolute", {{"/tmp/escaped.txt", "x"}}},
        {"drive", {{"C:\\escaped.txt", "x"}, {"a/b:stream", "y"}}},
        {"symlink", {{"dozedurodar/link", "/etc/passwd", Kind::Symlink}}},
        {"symlink_then_file",
         {{"dozedurodar/out", "../..", Kind::Symlink}, {"dozedurodar/out/escaped.txt", "x"}}},
        {"hardlink", {{"dozedurodar/a", "data"}, {"dozedurodar/b", "dozedurodar/a", Kind::Hardlink}}},
        {"duplicates",
         {{"dozedurodar/index.html", page},
          {"dozedurodar/index.html", "second"},
          {"dozedurodar/index.html", "", Kind::Folder}}},
        {"file_then_folder", {{"dozedurodar", "a file"}, {"dozedurodar/index.html", page}}},
        {"huge", {{"dozedurodar/huge.bin", std::string(3 << 20, '\0')}}},
        {"empty", {}},
    };
    int failed = 0;
    for (const auto& seed : seeds) {
        const std::string path = folder + "/raw_" + seed.name;
        if (!quizblock_test::Write7z(path + ".7z", seed.entries)) {
            std::fprintf(stderr, "%s: not written\n", seed.name);
            ++failed;
            continue;
        }
        std::ifstream in(path + ".7z", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(path, std::ios::binary) << '\x01' << bytes;
        std::remove((path + ".7z").c_str());
    }
    return failed == 0 ? 0 : 1;
}
