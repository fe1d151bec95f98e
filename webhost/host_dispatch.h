// HostDispatch: the IUnknown half and the type-information stubs of an
// IDispatch that its host owns (the page bridge, the browser host). It answers
// IUnknown, IDispatch and the component model's IUnknown with itself; counts
// are kept for callers that look at them, but the host's lifetime, never
// Release, decides when the object goes. No type information is offered.
//
// Thread safety: the counts may change on any thread.
#pragma once

#include <atomic>

#include "platform/browser/automation.h"

class HostDispatch : public IDispatch {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, void** typeInfo) override;

protected:
    explicit HostDispatch(int initialCount) : refs_(initialCount) {}
    ~HostDispatch() = default;

private:
    std::atomic<int> refs_;
};
