// The sound test component's interface as hosts see it.
//
// Contract: every operation is for the host's thread. `Play` starts a file (a second `Play`
// while one is open does nothing); `GetLevel` is the latest level of the meter (0 without a
// player); `Stop` and `Shutdown` end playback and free the player. No operation reports a
// failure: a file that cannot be played leaves the player silent.
#pragma once

#include <cstdint>

#include "public/base/component.h"

inline constexpr GUID IID_ISOUNDTEST =
    Vantor::GuidFromString("{C67017BA-B450-4468-9EF5-45B26DB2B321}");

namespace Vantor {

class ISOUNDTEST : public IComponent {
public:
    virtual bool Probe() = 0;
    virtual bool Play(const wchar_t* file) = 0;
    virtual bool Stop() = 0;
    virtual int32_t GetLevel() = 0;
    virtual bool Shutdown() = 0;

protected:
    ~ISOUNDTEST() = default;
};

}  // namespace Vantor
