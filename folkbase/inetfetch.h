// INetfetch: the interface of the outside HTTP fetch service's object, as the app store window
// calls it. Only slot 35, `FetchApp`, is used by the system; the slots before it belong to the
// service and are kept so that the slot number matches.
//
// `FetchApp` fills an app's catalogue record (folkbase's `AppRecord`) from the maker's app
// service; the caller does not read its result and relies only on the filled record.
//
// Thread safety: the object is used by one thread at a time.
#pragma once

#include <string>

#include "folkbase/ifolkbase.h"
#include "public/base/component.h"

inline constexpr GUID IID_INetfetch =
    Vantor::GuidFromString("{ACB12D0D-C7F4-409D-9645-BA869CF57D88}");

class INetfetch : public Vantor::IUnknown {
public:
    // Slots 3 to 34: the service's other operations, not offered by this stand-in.
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual void Reserved6() = 0;
    virtual void Reserved7() = 0;
    virtual void Reserved8() = 0;
    virtual void Reserved9() = 0;
    virtual void Reserved10() = 0;
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    virtual void Reserved16() = 0;
    virtual void Reserved17() = 0;
    virtual void Reserved18() = 0;
    virtual void Reserved19() = 0;
    virtual void Reserved20() = 0;
    virtual void Reserved21() = 0;
    virtual void Reserved22() = 0;
    virtual void Reserved23() = 0;
    virtual void Reserved24() = 0;
    virtual void Reserved25() = 0;
    virtual void Reserved26() = 0;
    virtual void Reserved27() = 0;
    virtual void Reserved28() = 0;
    virtual void Reserved29() = 0;
    virtual void Reserved30() = 0;
    virtual void Reserved31() = 0;
    virtual void Reserved32() = 0;
    virtual void Reserved33() = 0;
    virtual void Reserved34() = 0;
    // Slot 35. True when the service answered with a record for the app.
    virtual bool FetchApp(Vantor::Parlo::AppRecord& record, const std::wstring& appId) = 0;

protected:
    ~INetfetch() = default;
};
