// The stand-in fetch service: `FetchApp` asks the app service for one app's record.
//
// Request: GET <base>?appId=<id, percent-encoded>, where <base> is the setting
// `VT_NETFETCH_APP_SERVICE` (default "https://www.vantor.cn/appstore/app/info"); only https, or
// http to a loopback host, is used. Answer: 200 with a JSON object whose members name the record's
// fields ("appId", "appName", "uri", "icon", "height", "width", "maxbutton", "minbutton", "catId",
// "catName", "type", "version", "updatetime", "sizeable", "needlogin", "allowunintall", "refnum",
// "startName"); numbers may come as numbers or as texts. Anything else leaves the record as it was
// and gives false. Time-outs: 1000/2000/3000/4000 ms (resolve, connect, send, receive).
//
// Thread safety: one caller at a time (the app store window's thread).
#pragma once

#include <string>

#include "folkbase/inetfetch.h"

namespace netfetch {

class Netfetch : public INetfetch {
public:
    Netfetch() = default;
    virtual ~Netfetch() = default;

    HRESULT InternalQueryInterface(const GUID& iid, void** out);

    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    void Reserved6() override {}
    void Reserved7() override {}
    void Reserved8() override {}
    void Reserved9() override {}
    void Reserved10() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}
    void Reserved16() override {}
    void Reserved17() override {}
    void Reserved18() override {}
    void Reserved19() override {}
    void Reserved20() override {}
    void Reserved21() override {}
    void Reserved22() override {}
    void Reserved23() override {}
    void Reserved24() override {}
    void Reserved25() override {}
    void Reserved26() override {}
    void Reserved27() override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void Reserved30() override {}
    void Reserved31() override {}
    void Reserved32() override {}
    void Reserved33() override {}
    void Reserved34() override {}
    bool FetchApp(Vantor::Parlo::AppRecord& record, const std::wstring& appId) override;
};

// The record of a JSON answer; false (record untouched) when the text is not an object with at
// least "appId" and "uri".
bool ParseAppRecord(const std::string& json, Vantor::Parlo::AppRecord& record);

}  // namespace netfetch
