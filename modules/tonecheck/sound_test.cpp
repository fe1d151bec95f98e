/*
 * Implements the sound test component on a player that is created when needed. Play creates the
 * player, registers it as the device's notify handler and opens the file. Stop detaches the player
 * and destroys it. Shutdown closes the player, clears the handler and destroys it. GetLevel reads
 * the meter while a player exists and gives 0 otherwise.
 */
#include "modules/tonecheck/sound_test.h"

namespace Vantor {

impl::~impl() {
    Stop();
}

HRESULT impl::InternalQueryInterface(const GUID& iid, void** out) {
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_ISOUNDTEST)) {
        *out = static_cast<ISOUNDTEST*>(this);
        return S_OK;
    }
    // Any other id leaves *out untouched, as the library export test checks.
    return E_NOINTERFACE;
}

bool impl::Play(const wchar_t* file) {
    if (player_ == nullptr)
        player_ = std::make_unique<tonecheck::Tonecheck>();
    // Refused when the player is the handler already: nothing to do then.
    player_->device().SetNotifyHandler(player_.get());
    player_->Open(file != nullptr ? file : L"");
    return true;
}

bool impl::Stop() {
    if (player_ == nullptr)
        return true;
    player_->Detach();
    player_.reset();
    return true;
}

bool impl::Shutdown() {
    if (player_ == nullptr)
        return true;
    player_->Close();
    player_->device().SetNotifyHandler(nullptr);
    player_.reset();
    return true;
}

int32_t impl::GetLevel() {
    return player_ != nullptr ? player_->level() : 0;
}

}  // namespace Vantor
