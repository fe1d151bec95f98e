// The library's one export: the contest block, for IID_IComponent only.
#include "quizblock/quizblock.h"

extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<Vantor::Quizblock, Vantor::IUIBlock>(iid, IID_IComponent, out);
}
