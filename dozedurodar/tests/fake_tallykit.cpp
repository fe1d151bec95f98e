// A stand-in statistics library for the hook's tests: it serves the three
// interfaces from one counted object and appends what it is asked to the file
// named by VT_FAKE_TALLYKIT_LOG, one line per call, and "unloaded" when the
// library leaves the process.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tallykit/itallykit.h"

namespace {

// Opens the log in append mode on each call, so lines from every object and from unloading land in
// order in one file. Without the variable it does nothing.
void Note(const std::string& line) {
    const char* path = std::getenv("VT_FAKE_TALLYKIT_LOG");
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

class FakeTallykit final : public ITallykit, public IStatReport, public IStatCnzz {
public:
    // A null out pointer is refused before anything is written. An unknown id leaves *out null and
    // the count unchanged. Each accepted query adds a reference, which the caller must later
    // release, and logs the new count.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (out == nullptr)
            return static_cast<HRESULT>(0x80070057);
        *out = nullptr;
        if (iid == IID_ITallykit)
            *out = static_cast<ITallykit*>(this);
        else if (iid == IID_IStatReport)
            *out = static_cast<IStatReport*>(this);
        else if (iid == IID_IStatCnzz)
            *out = static_cast<IStatCnzz*>(this);
        else
            return static_cast<HRESULT>(0x80004002);
        ++count_;
        Note("query " + std::to_string(count_));
        return 0;
    }
    // Unlike QueryInterface, AddRef adds no log line.
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        // left is taken before a possible delete, so the return never reads the freed object. At 0
        // the destructor logs "deleted" right after "release 0".
        const ULONG left = --count_;
        Note("release " + std::to_string(left));
        if (left == 0)
            delete this;
        return left;
    }
    // The report calls only return 0 and log nothing; only the two counting calls below write
    // lines.
    int32_t AddUrl(const wchar_t*, const wchar_t*) override { return 0; }
    int32_t Report10090(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t ReportInstall(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t ReportUninstall(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Report10093(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Report10094(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Report10095(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Report10096(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Report10097(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t ClientCnzzInvoke(int32_t page, int32_t item) override {
        Note("invoke " + std::to_string(page) + " " + std::to_string(item));
        return 0;
    }
    int32_t StartCnzzOnline(int32_t page, int32_t item, int32_t interval) override {
        Note("online " + std::to_string(page) + " " + std::to_string(item) + " " +
             std::to_string(interval));
        return 0;
    }
    ~FakeTallykit() { Note("deleted"); }

private:
    // Starts at 1, the reference handed out by GetTallykitObj.
    ULONG count_ = 1;
};

// Runs when the library is unloaded or the process exits, giving the log its last line.
__attribute__((destructor)) void Unloaded() {
    Note("unloaded");
}

}  // namespace

// Only the ITallykit id yields an object. Any other id, or a null out, returns 0 with *out
// untouched. The other interfaces are reached through QueryInterface on the object.
extern "C" __attribute__((visibility("default"))) int32_t GetTallykitObj(const GUID& iid,
                                                                         void** out) {
    if (out == nullptr || iid != IID_ITallykit)
        return 0;
    *out = static_cast<ITallykit*>(new FakeTallykit);
    Note("created");
    return 1;
}
