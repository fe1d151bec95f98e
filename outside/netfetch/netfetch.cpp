/*
 * Fetches one app's record from the app service over HTTP and turns the JSON answer into an
 * `AppRecord`. `FetchApp` builds the request address from the configured base and the
 * percent-encoded id. It refuses bases that are neither https nor loopback http, and hands a 200
 * body to `ParseAppRecord`. `ParseAppRecord` validates the whole answer before it writes any
 * field. `CreateObject` is the library's exported factory for `Netfetch`.
 */
#include "outside/netfetch/netfetch.h"

#include <json/json.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/core/text.h"
#include "platform/net/http_transfer.h"
#include "public/base/text.h"
#include "public/http/win_http_client.h"

namespace netfetch {
namespace {

// An unset or empty variable falls back to the built-in address. The base is read on each fetch,
// so a changed variable takes effect on the next call.
std::wstring ServiceBase() {
    const char* value = std::getenv("VT_NETFETCH_APP_SERVICE");
    return vt::Utf8ToWideString(value && *value ? value
                                                : "https://www.vantor.cn/appstore/app/info");
}

// The app service is reached over https only; plain http is accepted for test servers on this
// computer.
bool ServiceAllowed(const std::wstring& base) {
    return vt::net::IsHttpsOrLoopbackUrl(vt::WideToUtf8String(base));
}

// Strings and numbers both come back as text (800 gives "800"), and booleans as "true" or "false".
// A missing member or any other kind gives empty text.
std::wstring TextMember(const Json::Value& object, const char* name) {
    const Json::Value& v = object[name];
    if (v.isString())
        return vt::Utf8ToWideString(v.asString());
    if (v.isNumeric())
        return vt::Utf8ToWideString(v.asString());
    if (v.isBool())
        return v.asBool() ? L"true" : L"false";
    return {};
}

// Integers are taken as they are and texts go through atoi, so "600" gives 600 and text without a
// leading number gives 0. Any other kind gives 0.
int NumberMember(const Json::Value& object, const char* name) {
    const Json::Value& v = object[name];
    if (v.isInt())
        return v.asInt();
    if (v.isString())
        return std::atoi(v.asString().c_str());
    return 0;
}

}  // namespace

HRESULT Netfetch::InternalQueryInterface(const GUID& iid, void** out) {
    if (iid == IID_INetfetch || iid == IID_IVantorUnknown) {
        *out = static_cast<INetfetch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

bool ParseAppRecord(const std::string& json, Vantor::Parlo::AppRecord& record) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // Parse failures and non-object roots return before the record is touched.
    try {
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) ||
            !root.isObject())
            return false;
    } catch (const std::exception&) {
        return false;  // nesting deeper than the reader's stack limit
    }
    // Both required members are checked before any assignment, so the record is either fully
    // rewritten or left as it was.
    if (TextMember(root, "appId").empty() || TextMember(root, "uri").empty())
        return false;
    record.catId = TextMember(root, "catId");
    record.catName = TextMember(root, "catName");
    record.appId = TextMember(root, "appId");
    record.appName = TextMember(root, "appName");
    record.type = TextMember(root, "type");
    record.uri = TextMember(root, "uri");
    record.version = TextMember(root, "version");
    record.updatetime = TextMember(root, "updatetime");
    record.height = NumberMember(root, "height");
    record.width = NumberMember(root, "width");
    record.maxbutton = TextMember(root, "maxbutton");
    record.minbutton = TextMember(root, "minbutton");
    record.sizeable = TextMember(root, "sizeable");
    record.needlogin = TextMember(root, "needlogin");
    record.allowunintall = TextMember(root, "allowunintall");
    record.refnum = NumberMember(root, "refnum");
    record.icon = TextMember(root, "icon");
    record.startName = TextMember(root, "startName");
    return true;
}

bool Netfetch::FetchApp(Vantor::Parlo::AppRecord& record, const std::wstring& appId) {
    std::wstring base = ServiceBase();
    // An empty id or a refused base returns false without sending any request.
    if (appId.empty() || !ServiceAllowed(base))
        return false;
    WinHttpClient client(base + L"?appId=" + Vantor::PercentEncode(appId));
    client.resolveTimeout = 1000;
    client.connectTimeout = 2000;
    client.sendTimeout = 3000;
    client.receiveTimeout = 4000;
    client.userAgent = L"Netfetch";
    // 1u << 20 caps the body at 1,048,576 bytes.
    client.maxBodyBytes = 1u << 20;  // a record is a line of JSON
    // The status is compared as text, and any status other than 200 fails.
    if (!client.SendHttpRequest(L"GET") || client.statusCode != L"200")
        return false;
    return ParseAppRecord(client.responseBody, record);
}

}  // namespace netfetch

// The tests expect any other interface id, such as IID_IComponent, to give E_NOINTERFACE.
extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    return Vantor::CreateComObject<netfetch::Netfetch, INetfetch>(iid, IID_INetfetch, out);
}
