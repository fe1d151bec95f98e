// IDozedurodarFrameWnd: the main window's callback interface. The parts the
// main window owns or shows (the app view, the lock window, each per-user list
// sync) hold this part of the frame instead of the frame itself.
//
// Contract: no base interface and no GUID; the operations stay in this slot
// order. Holders keep a plain pointer, add no reference and must not use it
// after the main window is destroyed. Every operation runs on the UI thread.
//
// The remove-source mark is process-wide: true means the next RemoveApp comes
// from a tile's delete button (the app view sets it right before the call),
// false that it comes from a remove message of another program.
#pragma once

#include <string>

#include "platform/core/win_types.h"

class IDozedurodarFrameWnd {
public:
    virtual void RemoveApp(std::wstring appId) = 0;  // 0
    virtual void SaveAppOrder() = 0;                 // 1
    virtual void DropPendingTile() = 0;              // 2
    virtual void StartLockCountdown() = 0;           // 3
    virtual bool Unlock(bool value) = 0;             // 4
    virtual void SetLocked(bool value) = 0;          // 5
    virtual HWND GetHWND() = 0;                      // 6

protected:
    ~IDozedurodarFrameWnd() = default;
};

// True at start. UI thread only.
bool GetRemoveSourceIsTile();
void SetRemoveSourceIsTile(bool fromTile);
