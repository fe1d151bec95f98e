/*
 * Builds 7z archives in memory with libarchive's writer for test fixtures. Make7z opens a writer
 * whose output callback appends every block to one std::string. It then writes each entry's header
 * and, for non-empty files, its bytes, and closes the writer. The thread's locale is switched to
 * C.UTF-8 while the writer runs and restored before returning. Write7z saves that string to a file
 * and treats an empty result as failure.
 */
#include "quizblock/tests/seven_zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cstring>
#include <fstream>

namespace quizblock_test {

namespace {

// libarchive's write callback: it appends the block to the std::string passed as client data and
// reports the whole length as written.
la_ssize_t Append(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

std::string Make7z(const std::vector<ArchiveEntry>& entries, const char* compression) {
    std::string out;
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    locale_t previous = uselocale(utf8);
    archive* a = archive_write_new();
    // The compression-level option is set only for lzma1; other methods such as "store" keep
    // libarchive's defaults.
    const bool lzma = std::strcmp(compression, "lzma1") == 0;
    bool ok = archive_write_set_format_7zip(a) == ARCHIVE_OK &&
              archive_write_set_format_option(a, "7zip", "compression", compression) ==
                  ARCHIVE_OK &&
              // The fastest level: a small dictionary keeps fixtures cheap under the sanitizers.
              (!lzma || archive_write_set_format_option(a, "7zip", "compression-level", "1") ==
                            ARCHIVE_OK) &&
              // No padding of the last block: the bytes are the archive, as in a file.
              archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
              archive_write_open(a, &out, nullptr, Append, nullptr) == ARCHIVE_OK;
    for (const ArchiveEntry& e : entries) {
        // After the first refused entry, no further entries are written.
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.c_str());
        archive_entry_set_perm(entry, 0644);
        switch (e.kind) {
            case ArchiveEntry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case ArchiveEntry::Kind::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case ArchiveEntry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink_utf8(entry, e.data.c_str());
                break;
            case ArchiveEntry::Kind::Hardlink:
                // A hard link is a regular-file entry whose target is set with the hardlink call;
                // it carries no size or data.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink_utf8(entry, e.data.c_str());
                break;
        }
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        // Empty files and non-file entries write a header only.
        if (ok && e.kind == ArchiveEntry::Kind::File && !e.data.empty())
            ok = archive_write_data(a, e.data.data(), e.data.size()) ==
                 static_cast<la_ssize_t>(e.data.size());
        archive_entry_free(entry);
    }
    // Close runs even after a failed entry, because it is evaluated before `ok`, and its result
    // also decides success.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    uselocale(previous);
    freelocale(utf8);
    // Any refusal yields an empty string rather than a partial archive.
    return ok ? out : std::string();
}

bool Write7z(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    const std::string bytes = Make7z(entries);
    if (bytes.empty())
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace quizblock_test
