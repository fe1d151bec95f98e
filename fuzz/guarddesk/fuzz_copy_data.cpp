// The copy-data record as another program sends it: any bytes with any cbData
// (shorter than the bytes, equal, or with no data at all), read by the record
// reader and handed to the main window's handler for every command. The reader
// may read nothing beyond cbData (the record is copied into a block of exactly
// cbData bytes, so AddressSanitizer sees any read past it), and what it reads
// must not depend on the bytes beyond it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "public/apprecord/copy_data_record.h"
#include "guarddesk/frame/main_frame.h"
#include "platform/core/text.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool Same(const ZoroRivoCopyData& a, const ZoroRivoCopyData& b) {
    return a.command == b.command && a.appId == b.appId && a.flag == b.flag &&
           a.userId == b.userId && a.kind == b.kind && a.processId == b.processId &&
           a.text == b.text;
}

// A main window object over a small installation of its own (no window is made:
// the handler runs as the window procedure would call it). One for the whole run.
CMainFrame& Frame() {
    static CMainFrame* frame = [] {
        char pattern[] = "/tmp/fuzz-copydata-XXXXXX";
        const fs::path root = mkdtemp(pattern);
        for (const char* folder : {"bin/bookling", "bin/app", "bin/local", "bin/game", "appdata"})
            fs::create_directories(root / folder);
        std::ofstream(root / "bin/bookling/bookling.ini") << "[bkimage]\r\n";
        std::ofstream(root / "bin/bookling/sysdata.ini") << "[lock]\r\nislock=false\r\n";
        std::ofstream(root / "bin/app/applist_MyDefault.xml") << "<applist/>";
        std::ofstream(root / "bin/local/userapp.xml") << "<applist/>";
        std::ofstream(root / "bin/game/gamelist_default.xml") << "<gamelist/>";
        // The frame's own records (an ended remote app's run) stay in the folder too.
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        FramePaths paths;
        paths.instancePath = vt::Utf8ToWideString((root / "bin/bookling/").string());
        paths.exeDir = vt::Utf8ToWideString((root / "bin/bookling").string());
        paths.appData = vt::Utf8ToWideString((root / "appdata").string());
        paths.commandLine = L"guarddesk.exe";
        return new CMainFrame(paths);
    }();
    return *frame;
}

}  // namespace

// Input: one byte of wParam (0-3), two bytes that cut cbData short of the rest
// (0: the whole rest), then the record's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const WPARAM wParam = data[0] & 3;
    const size_t cut = data[1] | data[2] << 8;
    data += 3;
    size -= 3;
    const size_t cbData = cut == 0 || cut > size ? size : cut;

    // Exactly cbData bytes: a read beyond them is a heap overflow.
    std::unique_ptr<uint8_t[]> record(new uint8_t[cbData == 0 ? 1 : cbData]);
    std::copy(data, data + cbData, record.get());
    const ZoroRivoCopyData parsed = ParseCopyData(record.get(), cbData);
    Check(Same(parsed, ParseCopyData(data, cbData)));
    Check(Same(ParseCopyData(nullptr, cbData), ZoroRivoCopyData{}));
    if (cbData < 4)
        Check(parsed.command == 0);

    // The numbers a reader took are what a sender writes again.
    const std::string again = MakeCopyData(parsed);
    const ZoroRivoCopyData reread = ParseCopyData(again.data(), again.size());
    Check(reread.command == parsed.command && reread.appId == parsed.appId &&
          reread.flag == parsed.flag && reread.processId == parsed.processId);

    // The handler, for whatever command the record holds; a started app's record
    // is taken away again by its exit report so the frame's list stays small.
    CMainFrame& frame = Frame();
    frame.OnCopyData(wParam, record.get(), cbData);
    while (!frame.GetRunningApps().empty())
        frame.OnProcessExited(frame.GetRunningApps().front().processId);
    return 0;
}
