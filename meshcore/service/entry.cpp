// The library's one export. The loader's entry point has nothing to do.
#include "meshcore/service/net_mgr.h"
#include "public/base/component.h"

extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::Network::CreateNetMgr(iid, out);
}
