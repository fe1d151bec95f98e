// tallykit's interfaces and exports, as its users see them.
//
// The library sends statistics requests: numbered reports to the maker's report
// endpoint and analytics page views. Its ten plain exports run one request on
// the calling thread; `GetTallykitObj` hands out the reference-counted object
// whose operations only queue work for its background workers and return at
// once.
//
// The three interfaces share one object and one reference count; they use the
// Windows COM layout (QueryInterface, AddRef, Release, then their operations).
// `IID_IUnknown` is not served. Operations may be called from any thread. The
// final Release stops the workers and waits for a request in progress to end
// (bounded by the HTTP client's time-outs) before the object goes.
#pragma once

#include <cstdint>

#include "public/base/component.h"
#include "public/base/guid.h"

inline constexpr GUID IID_ITallykit =
    Vantor::GuidFromString("{0B1A19A4-9D64-42B4-85B0-CB582EDC1734}");
inline constexpr GUID IID_IStatReport =
    Vantor::GuidFromString("{C9C109BE-10C9-43F4-B454-5C09C7FE76FE}");
inline constexpr GUID IID_IStatCnzz =
    Vantor::GuidFromString("{F951337B-65B6-4978-8327-9C2EE87DC81A}");
namespace tallykit {
// The Windows base interface's identity: asked of tallykit it is refused. Kept
// in this namespace until the platform offers the COM names.
inline constexpr GUID IID_IUnknown =
    Vantor::GuidFromString("{00000000-0000-0000-C000-000000000046}");
}  // namespace tallykit

// The base of the three interfaces has the Windows IUnknown's three slots; the
// component model's base interface has exactly that layout.
class ITallykit : public Vantor::IUnknown {
public:
    virtual int32_t AddUrl(const wchar_t* url, const wchar_t* verb) = 0;
    virtual ~ITallykit() = default;
};

class IStatReport : public Vantor::IUnknown {
public:
    virtual int32_t Report10090(int32_t term_type, int32_t soft_id, int32_t version_id,
                                int32_t from_id) = 0;
    virtual int32_t ReportInstall(int32_t term_type, int32_t soft_id, int32_t version_id,
                                  int32_t from_id, int32_t flag) = 0;
    virtual int32_t ReportUninstall(int32_t term_type, int32_t soft_id, int32_t version_id,
                                    int32_t from_id) = 0;
    virtual int32_t Report10093(int32_t term_type, int32_t soft_id, int32_t version_id,
                                int32_t from_id, int32_t user_id) = 0;
    virtual int32_t Report10094(int32_t term_type, int32_t soft_id, int32_t version_id,
                                int32_t from_id, int32_t user_id) = 0;
    virtual int32_t Report10095(int32_t term_type, int32_t soft_id, int32_t version_id,
                                int32_t from_id, int32_t user_id, int32_t func_id) = 0;
    virtual int32_t Report10096(int32_t term_type, int32_t soft_id, int32_t version_id,
                                int32_t from_id, int32_t user_id, int32_t func_id) = 0;
    virtual int32_t Report10097(int32_t term_type, int32_t soft_id, int32_t version_id,
                                int32_t from_id, int32_t user_id, int32_t func_id) = 0;

protected:
    ~IStatReport() = default;
};

class IStatCnzz : public Vantor::IUnknown {
public:
    // Queues a page view of page 1..54, item 1..3; other pairs are ignored.
    virtual int32_t ClientCnzzInvoke(int32_t page, int32_t item) = 0;
    // Starts the repeating online beacon once; -1 when its worker cannot start.
    virtual int32_t StartCnzzOnline(int32_t page, int32_t item, int32_t interval) = 0;

protected:
    ~IStatCnzz() = default;
};

// The exports, bound by name.
extern "C" {
using GetTallykitObjFunc = int32_t (*)(const GUID& iid, void** out);
using StatReportFunc = int32_t (*)(const wchar_t* url, const wchar_t* verb);
using StatInstallFunc = int32_t (*)(int32_t soft_id, int32_t version_id, int32_t from_id);
using StatBeaconFunc = int32_t (*)();
}
