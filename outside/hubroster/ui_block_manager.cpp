/*
 * Holds the configured UI blocks, makes each one the first time a layout class it serves is asked
 * for, and then shares it by reference. One mutex guards the block list, each Block's state and
 * manager_. A condition variable wakes threads that are waiting on a block another thread is
 * making. No lock is held while a component is created, initialized or called. EndBlocks waits for
 * other threads' creations, clears manager_ and ends the made components in reverse order; after
 * that, AddBlock drops entries and AcquireBlock returns null.
 */
#include "outside/hubroster/ui_block_manager.h"

#include <algorithm>

#include "outside/hubroster/call_log.h"
#include "outside/hubroster/component_host.h"

namespace hubroster {

UIBlockManager::~UIBlockManager() {
    EndBlocks();
}

void UIBlockManager::AddBlock(const ComponentEntry& entry) {
    auto block = std::make_unique<Block>();
    block->entry = entry;
    std::lock_guard<std::mutex> lock(mutex_);
    // Once EndBlocks has cleared manager_, new entries are silently dropped.
    if (manager_ == nullptr)
        return;
    blocks_.push_back(std::move(block));
}

Vantor::IUIBlock* UIBlockManager::AcquireBlock(const std::wstring& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The first entry that lists the name wins, so later entries serving the same class are never
    // reached.
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const auto& b) {
        const auto& classes = b->entry.blockClasses;
        return std::find(classes.begin(), classes.end(), name) != classes.end();
    });
    if (it == blocks_.end())
        return nullptr;
    Block* b = it->get();
    // Other threads sleep while a block is being made. The making thread falls through, so its
    // nested request from inside Initialize sees kCreating and gets null instead of deadlocking.
    changed_.wait(lock, [&] {
        return b->state != State::kCreating || b->creator == std::this_thread::get_id();
    });
    if (b->state == State::kReady) {
        b->block->AddRef();
        return b->block;
    }
    // A kFailed block is never retried, and kEnded or a cleared manager also give null.
    if (b->state != State::kIdle || manager_ == nullptr)
        return nullptr;

    b->state = State::kCreating;
    b->creator = std::this_thread::get_id();
    Vantor::IHubroster* manager = manager_;
    // The lock is released so the block can register, unregister or look up objects through the
    // manager while it is being made.
    lock.unlock();

    Vantor::IComponent* component = CreateComponent(b->entry, manager);
    Vantor::IUIBlock* block = nullptr;
    if (component != nullptr) {
        void* found = nullptr;
        if (component->QueryInterface(IID_IUIBlock, &found) >= 0 && found != nullptr) {
            block = static_cast<Vantor::IUIBlock*>(found);
        } else {
            // A component that does not offer IUIBlock is ended at once, and the block is marked
            // kFailed.
            EndComponent(component, b->entry, manager);
            component = nullptr;
        }
    }

    lock.lock();
    // b is still valid here because blocks_ only grows and owns each Block through a unique_ptr.
    b->component = component;
    b->block = block;
    b->state = block != nullptr ? State::kReady : State::kFailed;
    // This wakes waiters in AcquireBlock and EndBlocks.
    changed_.notify_all();
    // The reference from QueryInterface goes to the caller.
    return block;
}

DuiLib::CControlUI* UIBlockManager::CreateControl(const std::wstring& name,
                                                  DuiLib::CPaintManagerUI* paintManager,
                                                  DuiLib::IDialogBuilderCallback* callback) {
    RecordCall(L"UIBlockManager.CreateControl " + name);
    Vantor::IUIBlock* block = AcquireBlock(name);
    if (block == nullptr)
        return nullptr;
    DuiLib::CControlUI* control = nullptr;
    // Any false result from Guarded is treated as failure, so the caller gets null.
    if (!Guarded(L"CreateControl",
                 [&] { control = block->CreateControl(name, paintManager, callback); }))
        control = nullptr;
    // This drops the reference that AcquireBlock handed over.
    block->Release();
    return control;
}

void UIBlockManager::Refresh() {
    std::vector<Vantor::IUIBlock*> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& b : blocks_) {
            if (b->state == State::kReady) {
                // References are taken under the lock so each block stays alive while Refresh runs
                // without it, even if EndBlocks runs meanwhile.
                b->block->AddRef();
                ready.push_back(b->block);
            }
        }
    }
    for (auto* block : ready) {
        Guarded(L"Refresh", [&] { block->Refresh(); });
        block->Release();
    }
}

void UIBlockManager::EndBlocks() {
    struct Made {
        Vantor::IComponent* component;
        ComponentEntry entry;
    };
    std::vector<Made> made;
    Vantor::IHubroster* manager;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A block being made on another thread is finished before it is ended.
        changed_.wait(lock, [&] {
            return std::none_of(blocks_.begin(), blocks_.end(), [](const auto& b) {
                return b->state == State::kCreating && b->creator != std::this_thread::get_id();
            });
        });
        manager = manager_;
        manager_ = nullptr;
        for (auto& b : blocks_) {
            // Only kReady blocks own a component, so idle or failed blocks are just marked ended.
            if (b->state == State::kReady)
                made.push_back({b->component, b->entry});
            b->state = State::kEnded;
            b->component = nullptr;
            b->block = nullptr;
        }
    }
    // Later blocks may use earlier ones: end them in reverse order.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        EndComponent(it->component, it->entry, manager);
}

HRESULT UIBlockManager::InternalQueryInterface(const GUID& iid, void** out) {
    return Vantor::LookUpUIBlock(this, iid, out);
}

}  // namespace hubroster
