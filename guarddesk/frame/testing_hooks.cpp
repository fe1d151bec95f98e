// guarddesk's test seams (testing_hooks.h); compiled into test builds only.
#include "guarddesk/frame/testing_hooks.h"

#include <cstdlib>
#include <mutex>

#include "guarddesk/frame/main_frame.h"
#include "platform/core/text.h"
#include "public/base/hubroster.h"

namespace guarddesk::testing_hooks {
namespace {

// Function-local statics, so the mutex and the slot exist on first use whatever the order of
// static initialisation.
std::mutex& FoldersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<ListFolders>& FoldersSlot() {
    static std::optional<ListFolders> folders;
    return folders;
}

// The attribute keeps the undefined-behaviour sanitizer from catching the null write, so the
// process really faults.
__attribute__((no_sanitize("undefined"))) void WriteToNull() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

struct FrameAccess {
    static void UseComponentManager(CMainFrame& frame, Vantor::IHubroster* manager) {
        // References the new manager before releasing the old one, so passing the frame's current
        // manager does not free it in between.
        if (manager != nullptr)
            manager->AddRef();
        if (frame.hubroster_ != nullptr)
            frame.hubroster_->Release();
        frame.hubroster_ = manager;
    }
};

void UseComponentManager(CMainFrame& frame, Vantor::IHubroster* manager) {
    FrameAccess::UseComponentManager(frame, manager);
}

void OverrideListFolders(const ListFolders* folders) {
    std::lock_guard<std::mutex> lock(FoldersMutex());
    // Stores a copy, so the caller's ListFolders may go away after the call; null resets to the
    // program's own folders.
    if (folders != nullptr)
        FoldersSlot() = *folders;
    else
        FoldersSlot().reset();
}

std::optional<ListFolders> ListFoldersOverride() {
    std::lock_guard<std::mutex> lock(FoldersMutex());
    // Returns a copy taken under the lock, so a later override does not change what the caller
    // holds.
    return FoldersSlot();
}

void CrashPoint(const wchar_t* step) {
    // Compares the setting, converted from UTF-8, with step exactly; an unset variable never
    // faults.
    const char* setting = std::getenv(kCrashStepSetting);
    if (setting != nullptr && vt::Utf8ToWideString(setting) == step)
        WriteToNull();
}

}  // namespace guarddesk::testing_hooks
