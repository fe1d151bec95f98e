// "UIBlockManager": hands a host's layout the controls of the configured UI blocks.
//
// `CreateControl(class, ...)` picks the first configured block that serves the layout class,
// makes it on first need (`CreateObject(IID_IComponent)`, `Initialize(manager)`) and forwards
// the call; a class no block serves, a block that cannot be made and a block that throws all
// give null. `Refresh` refreshes every made block.
//
// Thread safety: any thread. No lock is held while a block runs, so a block may call the
// manager (register, unregister, find) from inside `Initialize` and `CreateControl`. A block
// is made once: a second thread asking meanwhile waits for it; the making thread asking again
// from inside the block gets null.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "outside/hubroster/hubroster_config.h"
#include "public/base/component.h"
#include "public/base/hubroster.h"

namespace hubroster {

class UIBlockManager : public Vantor::IUIBlock {
public:
    explicit UIBlockManager(Vantor::IHubroster* manager) : manager_(manager) {}
    virtual ~UIBlockManager();

    // The manager's own object: nothing to set up.
    void Initialize(Vantor::IHubroster*, void*) override {}
    void Uninitialize(Vantor::IHubroster*) override {}
    DuiLib::CControlUI* CreateControl(const std::wstring& name,
                                      DuiLib::CPaintManagerUI* paintManager,
                                      DuiLib::IDialogBuilderCallback* callback) override;
    void Refresh() override;

    void AddBlock(const ComponentEntry& entry);
    // Ends every made block and forgets the manager; later calls give null.
    void EndBlocks();

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    enum class State { kIdle, kCreating, kReady, kFailed, kEnded };
    struct Block {
        ComponentEntry entry;
        State state = State::kIdle;
        std::thread::id creator;
        Vantor::IComponent* component = nullptr;  // the creation reference
        Vantor::IUIBlock* block = nullptr;        // lent from component
    };

    // The block serving `name` with one reference for the caller, or null.
    Vantor::IUIBlock* AcquireBlock(const std::wstring& name);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Block>> blocks_;
    Vantor::IHubroster* manager_;
};

}  // namespace hubroster
