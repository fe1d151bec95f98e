// The sound test component: owns at most one player.
//
// Thread safety: host thread only (the player's own threads are its business). The last
// `Release` stops a player that still runs, so no device callback reaches freed memory.
#pragma once

#include <memory>

#include "modules/tonecheck/isoundtest.h"
#include "modules/tonecheck/tonecheck.h"

namespace Vantor {

class impl : public ISOUNDTEST {
public:
    impl() = default;
    virtual ~impl();

    void Initialize(IHubroster* manager, void* reserved) override {}
    void Uninitialize(IHubroster* manager) override {}
    bool Probe() override { return true; }
    bool Play(const wchar_t* file) override;
    bool Stop() override;
    int32_t GetLevel() override;
    bool Shutdown() override;

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

    tonecheck::Tonecheck* player() { return player_.get(); }

private:
    std::unique_ptr<tonecheck::Tonecheck> player_;
};

}  // namespace Vantor
