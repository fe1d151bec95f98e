// The WebKitGTK 4.1 engine: a real page inside the host window.
//
// - The view is a child of the host's real window (platform/render's embed layer), so it moves,
//   hides, minimises, fades, stacks and closes with it, and a click gives it the keyboard. A host
//   without a real window (windows kept headless) gets the page in a window of its own, placed
//   over the host's area.
// - `window.external` is a script defined at document start only in the frames whose URL matches
//   one of the site's bridge patterns: each call becomes a synchronous request to the
//   "vt-external" URI scheme, answered here on the UI thread from the requesting view's site (its
//   IDispatch), so the page gets the answer as the call's result. An unknown name or a failed
//   call answers with an error, which the shim throws. The request's address names only the
//   method: the secret, the arguments and the control go in its body, since the address is
//   what the page's own timeline (performance entries, security reports) shows of a request.
// - Each call is judged by the frame that makes it, from what WebKit knows of that frame alone:
//   each pattern's script carries a secret of its own, so the secret a request carries tells
//   which pattern WebKit matched the frame's address with, and the request's Origin header, set
//   by WebKit, is the frame's origin ("null" for an opaque one: sandboxed and data: frames, and
//   file pages). `BridgeCaller` makes the caller of both: a web frame by its origin, never an
//   opaque one; a local page by its pattern's folder. The site decides whether that caller gets
//   an object; the answer names that origin alone as allowed to read it. The shim keeps its
//   secret from the page: it calls only built-ins it took before the page ran, and no function
//   the page can reach holds the secret in its source text.
// - Controls: in the same frames an `<object classid="clsid:...">` element answers the names it
//   does not have itself; each call goes the same way (the "vt-external://control/" requests)
//   to the control of that element, made on its first call by page_control.h's rule for a frame
//   the site gives an external object, kept until the top document changes. A number or truth
//   value the control returns reaches the page as one (sent as JSON); other results as text.
// - Page functions run through call_async_javascript_function with typed arguments; a missing
//   function is told apart by a sentinel result.
// - Cookies go to the view's cookie manager; a navigation whose before-navigate event added
//   cookies waits until they are stored, so its request carries them.
// - GTK runs on the UI thread and GLib's main context inside the platform's message waits.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>

#include "platform/browser/browser_engine.h"
#include "platform/browser/page_call.h"
#include "platform/browser/page_control.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/render/display_host.h"
#include "platform/render/glib_loop.h"
#include "platform/user/message.h"
#include "platform/user/thread_loop.h"
#include "platform/user/window.h"

namespace vt::browser {
namespace {

constexpr const char* kScheme = "vt-external";
constexpr const char* kMissingFunction = "\x01vt-no-such-function";
constexpr const char kControlPrefix[] = "vt-external://control/";
constexpr std::size_t kControlPrefixLength = sizeof kControlPrefix - 1;

// Defined before the page's own scripts in every bridge frame; "@KEY@" becomes the secret of the
// bridge pattern that the frame's address matched. Strict, so that no page function it calls
// can reach it through `caller`; every built-in it uses is taken before the page runs and called
// through the captured `Reflect.apply`, so a page that replaces `Function.prototype.call`, the
// request's methods or its getters never sees the secret or the address it goes to.
constexpr const char* kShimScript = R"JS(
(function () {
  'use strict';
  window.onerror = function () { return true; };
  var key = '@KEY@';
  var apply = Reflect.apply, reflectGet = Reflect.get, describe = Object.getOwnPropertyDescriptor;
  var Request = XMLHttpRequest, request = Request.prototype;
  var open = request.open, send = request.send, getHeader = request.getResponseHeader;
  var statusOf = describe(request, 'status').get;
  var textOf = describe(request, 'responseText').get;
  var parse = JSON.parse, stringify = JSON.stringify, encode = encodeURIComponent;
  var Failure = TypeError, ProxyOf = Proxy, defineProperty = Object.defineProperty;
  var getAttribute = Element.prototype.getAttribute, ObjectElement = window.HTMLObjectElement;
  var indexOf = String.prototype.indexOf, Text = String;
  var Controls = WeakMap, controlOf = WeakMap.prototype.get, keepControl = WeakMap.prototype.set;
  var doc = String(Math.random()).slice(2) + '.' + String(Date.now());
  function call(kind, name, args, extra) {
    var x = new Request();
    var list = [];
    for (var i = 0; i < args.length; ++i)
      defineProperty(list, i, { value: args[i] === undefined ? null : args[i], writable: true,
                                enumerable: true, configurable: true });
    apply(open, x, ['POST', 'vt-external://' + kind + '/' + encode(name), false]);
    apply(send, x, ['k=' + key + '&a=' + encode(stringify(list)) + extra]);
    if (apply(statusOf, x, []) !== 200)
      throw new Failure((kind === 'call' ? 'window.external.' : '') + name + ' is not a function');
    var type = Text(apply(getHeader, x, ['Content-Type']));
    var text = apply(textOf, x, []);
    return apply(indexOf, type, ['application/json']) === 0 ? parse(text) : text;
  }
  var external = new ProxyOf({}, {
    get: function (target, name) {
      if (typeof name !== 'string' || name === 'then' || name === 'toJSON') return undefined;
      return function () { return call('call', name, arguments, ''); };
    },
    has: function () { return true; }
  });
  try {
    defineProperty(window, 'external', { value: external, configurable: true });
  } catch (e) {}
  // An <object classid="clsid:..."> answers the names it does not have itself as methods of
  // the control it names, made by the host on the first call.
  if (!ObjectElement) return;
  var controls = new Controls(), count = 0;
  var base = Object.getPrototypeOf(ObjectElement.prototype);
  Object.setPrototypeOf(ObjectElement.prototype, new ProxyOf(base, {
    get: function (target, name, receiver) {
      if (typeof name !== 'string' || name in target || name === 'then' || name === 'toJSON' ||
          !(receiver instanceof ObjectElement))
        return reflectGet(target, name, receiver);
      var classid = apply(getAttribute, receiver, ['classid']);
      if (!classid) return undefined;
      var id = apply(controlOf, controls, [receiver]);
      if (!id) apply(keepControl, controls, [receiver, id = doc + '.' + (++count)]);
      return function () {
        return call('control', name, arguments, '&c=' + encode(classid) + '&o=' + id);
      };
    }
  }));
})();
)JS";

std::string Utf8(const std::wstring& text) {
    return WideToUtf8String(text);
}

std::wstring Wide(const char* text) {
    return text ? Utf8ToWideString(text) : std::wstring();
}

class WebKitEngine;

std::map<WebKitWebView*, WebKitEngine*>& Views() {
    static std::map<WebKitWebView*, WebKitEngine*> views;
    return views;
}

WebKitWebContext* SharedContext();

class WebKitEngine final : public BrowserEngine {
public:
    ~WebKitEngine() override {
        if (visibilityWatch_)
            g_source_remove(visibilityWatch_);
        if (view_) {
            Views().erase(view_);
            g_signal_handlers_disconnect_by_data(view_, this);
            if (window_)
                gtk_widget_destroy(window_);
            else
                gtk_widget_destroy(GTK_WIDGET(view_));
        }
        ReleaseControls();
        if (kept_)
            g_object_unref(kept_);
        for (auto* decision : waiting_)
            g_object_unref(decision);
        if (alive_)
            *alive_ = false;
    }

    bool Attach(HWND host, BrowserSite* site) override {
        if (!site || !gtk_init_check(nullptr, nullptr))
            return false;
        if (!vt::GetThreadLoop())
            vt::InstallGlibLoop();
        host_ = host;
        site_ = site;
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        AddBridgeScript(content);
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                             "user-content-manager", content, nullptr));
        g_object_unref(content);
        // Kept until the engine goes, whoever destroys the widget first (closing the host
        // window destroys its children).
        kept_ = g_object_ref_sink(G_OBJECT(view_));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        // The host hears every page request for a new window and decides (it always cancels).
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        // Pages are drawn by the web process into shared memory and painted by the view, not
        // composited through GL: without a GPU the GL path runs in software (Mesa's llvmpipe),
        // where its rasterizer and compositor threads cost the first frame more CPU than the
        // page itself. The pages draw the same either way.
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        Views()[view_] = this;
        g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
        g_signal_connect(view_, "close", G_CALLBACK(OnClose), this);
        g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
        g_signal_connect(view_, "destroy", G_CALLBACK(OnViewDestroyed), this);

        // Inside the host: the top-level window of the host (a child window lies in its parent).
        root_ = host_;
        while (root_ && (GetWindowLongPtrW(root_, GWL_STYLE) & WS_CHILD))
            root_ = GetParent(root_);
        layer_ = root_ ? vt::render::DisplayEmbedLayer(root_) : nullptr;
        if (layer_) {
            gtk_layout_put(GTK_LAYOUT(layer_), GTK_WIDGET(view_), 0, 0);
            Place();
            gtk_widget_show(GTK_WIDGET(view_));
            // A page in an ancestor's window shows and hides with its own host window, as a
            // child window's contents do.
            if (root_ != host_)
                visibilityWatch_ =
                    g_timeout_add(kVisibilityWatchMillis, FollowHostVisibility, this);
            return true;
        }
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        wchar_t title[512] = {};
        if (host_)
            GetWindowTextW(host_, title, 511);
        gtk_window_set_title(GTK_WINDOW(window_), Utf8(title[0] ? title : L"pagehost").c_str());
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
        Place();
        gtk_widget_show_all(window_);
        return true;
    }

    void SetBounds(const RECT& bounds) override {
        bounds_ = bounds;
        Place();
    }

    bool Navigate(const std::wstring& url) override {
        if (!view_)
            return false;
        webkit_web_view_load_uri(view_, Utf8(NormalizeUrl(url)).c_str());
        return true;
    }

    std::wstring LocationUrl() const override {
        return view_ ? Wide(webkit_web_view_get_uri(view_)) : std::wstring();
    }

    std::wstring Title() const override {
        return view_ ? Wide(webkit_web_view_get_title(view_)) : std::wstring();
    }

    void SetSilent(bool silent) override { silent_ = silent; }

    bool ExecScript(const std::wstring& code) override {
        if (!view_)
            return false;
        webkit_web_view_evaluate_javascript(view_, Utf8(code).c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return true;
    }

    void CallFunction(const std::wstring& name, const std::vector<Variant>& args,
                      CallDone done) override {
        if (!view_) {
            if (done)
                done(CallOutcome::NoSuchFunction, Variant());
            return;
        }
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "vtName", g_variant_new_string(Utf8(name).c_str()));
        std::string list;
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string key = "a" + std::to_string(i);
            const VARIANT* v = args[i].get();
            GVariant* value = nullptr;
            switch (v->vt) {
                case VT_BSTR:
                    value = g_variant_new_string(Utf8(VariantText(v)).c_str());
                    break;
                case VT_I4:
                    value = g_variant_new_int32(v->lVal);
                    break;
                case VT_INT:
                    value = g_variant_new_int32(v->intVal);
                    break;
                case VT_R4:
                    value = g_variant_new_double(v->fltVal);
                    break;
                case VT_R8:
                    value = g_variant_new_double(v->dblVal);
                    break;
                case VT_BOOL:
                    value = g_variant_new_boolean(v->boolVal != 0);
                    break;
                default:
                    value = g_variant_new_string("");
                    break;
            }
            g_variant_builder_add(&builder, "{sv}", key.c_str(), value);
            list += (i ? "," : "") + key;
        }
        std::string body = "var f = window[vtName]; if (typeof f !== 'function') return '" +
                           std::string(kMissingFunction) + "'; return f(" + list + ");";
        auto* pending = new PendingCall{std::move(done), alive_};
        webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1,
                                                       g_variant_builder_end(&builder), nullptr,
                                                       nullptr, nullptr, OnCallDone, pending);
    }

    bool SetCookie(const std::wstring& url, const std::wstring& cookieText) override {
        GUri* origin = g_uri_parse(Utf8(url).c_str(), G_URI_FLAGS_NONE, nullptr);
        if (!origin)
            return false;
        SoupCookie* cookie = soup_cookie_parse(Utf8(cookieText).c_str(), origin);
        g_uri_unref(origin);
        if (!cookie)
            return false;
        WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(SharedContext());
        ++pendingCookies_;
        auto* pending = new PendingCookie{this, alive_};
        webkit_cookie_manager_add_cookie(manager, cookie, nullptr, OnCookieAdded, pending);
        soup_cookie_free(cookie);
        return true;
    }

    // The scheme request of a `window.external` call from this view's page.
    void AnswerExternal(WebKitURISchemeRequest* request) {
        std::string path = webkit_uri_scheme_request_get_path(request);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        std::string name;
        if (!path.empty() && path[0] == '/')
            name = path.substr(1);
        char* decodedName = g_uri_unescape_string(name.c_str(), nullptr);
        std::map<std::string, std::string> fields = FieldsOf(BodyOf(request));
        std::vector<Variant> args;
        // The secret names the bridge pattern that the calling frame's address matched when its
        // document started (the engine's match, not the page's word); the origin is the one
        // WebKit gives the request. Nothing the request carries names its caller.
        auto pattern = fields.count("k") ? patterns_.find(fields["k"]) : patterns_.end();
        std::string origin;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            if (const char* value = soup_message_headers_get_one(headers, "Origin"))
                origin = value;
        }
        const std::wstring caller = pattern == patterns_.end()
                                        ? std::wstring()
                                        : BridgeCaller(pattern->second, Utf8ToWideString(origin));
        bool ok = decodedName != nullptr && !caller.empty();
        if (ok && fields.count("a"))
            ok = ParsePageCallArguments(fields["a"], args);
        // A control's method, or one of `window.external`'s: either only for a frame the site
        // gives an external object.
        const bool control = uri && std::strncmp(uri, kControlPrefix, kControlPrefixLength) == 0;
        Variant result;
        HRESULT hr = E_POINTER;
        if (ok && site_) {
            CallingFrameScope scope(caller);
            IDispatch* target = site_->External(caller);
            if (target && control)
                target = Control(caller, fields["o"], fields["c"], hr);
            if (target)
                hr = InvokeByName(target, Utf8ToWideString(decodedName), args, result.get());
        }
        g_free(decodedName);
        if (FAILED(hr)) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such method");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        std::string text = Utf8(PageCallResultText(result.get()));
        GInputStream* stream = g_memory_input_stream_new_from_data(
            g_strndup(text.data(), text.size()), static_cast<gssize>(text.size()), g_free);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
        // A control's number or truth value reaches the page as one, as its script expects.
        const VARTYPE kind = result.type();
        const bool typed = control && (kind == VT_I4 || kind == VT_INT || kind == VT_BOOL ||
                                       ((kind == VT_R4 || kind == VT_R8) && IsFinite(result)));
        const char* contentType = typed ? "application/json" : "text/plain; charset=utf-8";
        webkit_uri_scheme_response_set_content_type(response, contentType);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                    origin.empty() ? "null" : origin.c_str());
        // The headers given replace the response's own: the type goes with them.
        soup_message_headers_append(headers, "Content-Type", contentType);
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

private:
    // The control of the page's object `instance` in the frame at `caller`, made on its first
    // call; null (with the reason in `hr`) when the class is not one the page may create.
    IDispatch* Control(const std::wstring& caller, const std::string& instance,
                       const std::string& classid, HRESULT& hr) {
        const std::wstring classKey = ControlClassKey(Utf8ToWideString(classid));
        if (classKey.empty() || instance.empty()) {
            hr = REGDB_E_CLASSNOTREG;
            return nullptr;
        }
        const std::wstring name = caller + L" " + Utf8ToWideString(instance) + L" " + classKey;
        auto it = controls_.find(name);
        if (it != controls_.end())
            return it->second;
        IDispatch* made = nullptr;
        hr = CreatePageControl(classKey, &made);
        if (FAILED(hr))
            return nullptr;
        controls_[name] = made;
        return made;
    }

    static bool IsFinite(const Variant& value) {
        return std::isfinite(value.type() == VT_R4 ? value.get()->fltVal : value.get()->dblVal);
    }

    // A new top document: the controls of the last one go.
    void ReleaseControls() {
        auto controls = std::move(controls_);
        controls_.clear();
        for (auto& [name, control] : controls)
            control->Release();
    }

    struct PendingCall {
        CallDone done;
        std::shared_ptr<bool> alive;
    };
    struct PendingCookie {
        WebKitEngine* engine;
        std::shared_ptr<bool> alive;
    };

    // The bridge script into the frames that match the site's patterns, one script per pattern
    // with a fresh secret of its own: a call carrying a secret comes from a frame whose address
    // matched that pattern.
    void AddBridgeScript(WebKitUserContentManager* content) {
        for (const auto& pattern : site_->BridgeFrames()) {
            const std::string key = NewBridgeSecret();
            if (key.empty())
                continue;  // no secret, no bridge
            patterns_[key] = pattern;
            std::string source = kShimScript;
            source.replace(source.find("@KEY@"), 5, key);
            const std::string allowed = Utf8(pattern);
            const char* allow[] = {allowed.c_str(), nullptr};
            WebKitUserScript* shim =
                webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
            webkit_user_content_manager_add_script(content, shim);
            webkit_user_script_unref(shim);
        }
    }

    // The body of a bridge request ("" when it has none).
    static std::string BodyOf(WebKitURISchemeRequest* request) {
        std::string body;
        GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
        if (!stream)
            return body;
        char chunk[4096];
        gsize read = 0;
        while (g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr) &&
               read > 0)
            body.append(chunk, read);
        g_object_unref(stream);
        return body;
    }

    // The decoded "name=value&..." fields of a bridge request's body.
    static std::map<std::string, std::string> FieldsOf(const std::string& text) {
        std::map<std::string, std::string> fields;
        gchar** parts = g_strsplit(text.c_str(), "&", -1);
        for (gchar** part = parts; *part; ++part) {
            const char* eq = std::strchr(*part, '=');
            if (!eq)
                continue;
            char* value = g_uri_unescape_string(eq + 1, nullptr);
            if (value)
                fields[std::string(*part, static_cast<std::size_t>(eq - *part))] = value;
            g_free(value);
        }
        g_strfreev(parts);
        return fields;
    }

    void Place() {
        if (layer_ && view_) {
            POINT origin{bounds_.left, bounds_.top};
            if (root_ != host_) {
                ClientToScreen(host_, &origin);
                ScreenToClient(root_, &origin);
            }
            gtk_layout_move(GTK_LAYOUT(layer_), GTK_WIDGET(view_), origin.x, origin.y);
            gtk_widget_set_size_request(
                GTK_WIDGET(view_), std::max(1, static_cast<int>(bounds_.right - bounds_.left)),
                std::max(1, static_cast<int>(bounds_.bottom - bounds_.top)));
            return;
        }
        if (!window_)
            return;
        POINT origin{bounds_.left, bounds_.top};
        if (host_)
            ClientToScreen(host_, &origin);
        int width = std::max(1, static_cast<int>(bounds_.right - bounds_.left));
        int height = std::max(1, static_cast<int>(bounds_.bottom - bounds_.top));
        gtk_window_move(GTK_WINDOW(window_), origin.x, origin.y);
        gtk_window_resize(GTK_WINDOW(window_), width, height);
    }

    void CookiesStored() {
        if (pendingCookies_ > 0)
            --pendingCookies_;
        if (pendingCookies_ > 0)
            return;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto* decision : waiting) {
            webkit_policy_decision_use(decision);
            g_object_unref(decision);
        }
    }

    static void OnCookieAdded(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCookie> pending(static_cast<PendingCookie*>(data));
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        if (*pending->alive)
            pending->engine->CookiesStored();
    }

    static void OnCallDone(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!*pending->alive || !pending->done) {
            if (error)
                g_error_free(error);
            if (value)
                g_object_unref(value);
            return;
        }
        if (error) {
            g_error_free(error);
            pending->done(CallOutcome::Failed, Variant());
            return;
        }
        Variant out;
        CallOutcome outcome = CallOutcome::Done;
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            if (std::string(text) == kMissingFunction)
                outcome = CallOutcome::NoSuchFunction;
            else
                out = Variant::Text(Utf8ToWideString(text));
            g_free(text);
        } else if (jsc_value_is_number(value)) {
            out = Variant::Double(jsc_value_to_double(value));
        } else if (jsc_value_is_boolean(value)) {
            out = Variant::Bool(jsc_value_to_boolean(value));
        }
        g_object_unref(value);
        pending->done(outcome, out);
    }

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::wstring uri =
            Wide(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        std::wstring frame = Wide(webkit_navigation_action_get_frame_name(action));
        bool cancel = false;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            self->lastNewWindow_ = uri;
            self->site_->NewWindow(uri, self->LocationUrl(), cancel);
            // The engine opens no window of its own: a host that lets the new window be has
            // the address opened in the desktop's browser.
            if (!cancel)
                OpenInDesktopBrowser(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        self->site_->BeforeNavigate(uri, frame, frame.empty(), cancel);
        if (cancel) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (self->pendingCookies_ > 0) {
            self->waiting_.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        std::wstring uri = Wide(webkit_web_view_get_uri(view));
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->ReleaseControls();
            self->site_->NavigateComplete(uri, true);
        } else if (event == WEBKIT_LOAD_FINISHED)
            self->site_->DocumentComplete(uri, true);
    }

    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        std::wstring uri =
            Wide(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        if (uri != self->lastNewWindow_) {
            bool cancel = false;
            self->site_->NewWindow(uri, self->LocationUrl(), cancel);
            if (!cancel)
                OpenInDesktopBrowser(uri);
        }
        self->lastNewWindow_.clear();
        return nullptr;
    }

    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
        return static_cast<WebKitEngine*>(data)->silent_ ? TRUE : FALSE;
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        DWORD kind = kMenuDefault;
        if (webkit_hit_test_result_context_is_editable(hit))
            kind = kMenuControl;
        else if (webkit_hit_test_result_context_is_selection(hit))
            kind = kMenuTextSelection;
        else if (webkit_hit_test_result_context_is_image(hit))
            kind = kMenuImage;
        else if (webkit_hit_test_result_context_is_link(hit))
            kind = kMenuAnchor;
        return self->site_->AllowContextMenu(kind) ? FALSE : TRUE;
    }

    static void OnClose(WebKitWebView*, gpointer data) {
        static_cast<WebKitEngine*>(data)->site_->WindowClosing();
    }

    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
        // Closing the page's window closes the host window, as closing the frame would.
        auto* self = static_cast<WebKitEngine*>(data);
        if (self->host_)
            PostMessageW(self->host_, WM_CLOSE, 0, 0);
        return TRUE;
    }

    static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        if (const char* title = webkit_web_view_get_title(view); title && *title && self->window_)
            gtk_window_set_title(GTK_WINDOW(self->window_), title);
    }

    // Web addresses only: a page's link never opens a file or starts a program.
    static void OpenInDesktopBrowser(const std::wstring& uri) {
        const std::wstring lower = [&] {
            std::wstring text = uri.substr(0, 8);
            for (wchar_t& c : text)
                c = static_cast<wchar_t>(std::towlower(c));
            return text;
        }();
        if (lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0)
            ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    static gboolean FollowHostVisibility(gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        if (!self->view_ || !self->layer_) {
            self->visibilityWatch_ = 0;
            return G_SOURCE_REMOVE;
        }
        const bool shown = IsWindow(self->host_) && IsWindowVisible(self->host_);
        if (gtk_widget_get_visible(GTK_WIDGET(self->view_)) != shown)
            gtk_widget_set_visible(GTK_WIDGET(self->view_), shown);
        return G_SOURCE_CONTINUE;
    }

    // The host window closed with the page in it: the engine stays, without a page.
    static void OnViewDestroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        Views().erase(self->view_);
        g_signal_handlers_disconnect_by_data(self->view_, self);
        self->view_ = nullptr;
        self->layer_ = nullptr;
        self->window_ = nullptr;
    }

    HWND host_ = nullptr;
    BrowserSite* site_ = nullptr;
    RECT bounds_{0, 0, 800, 600};
    HWND root_ = nullptr;          // the top-level window whose real window holds the page
    GtkWidget* layer_ = nullptr;   // its embed layer; null: the page has a window of its own
    GtkWidget* window_ = nullptr;  // that own window
    static constexpr guint kVisibilityWatchMillis = 100;
    guint visibilityWatch_ = 0;  // while the page lies in an ancestor's layer
    WebKitWebView* view_ = nullptr;
    GObject* kept_ = nullptr;  // our reference on the view
    bool silent_ = false;
    int pendingCookies_ = 0;
    std::vector<WebKitPolicyDecision*> waiting_;
    std::wstring lastNewWindow_;
    // The bridge secrets of this view, each with the pattern of the frames that were given it.
    std::map<std::string, std::wstring> patterns_;
    std::map<std::wstring, IDispatch*> controls_;  // by caller, instance and class
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void OnExternalScheme(WebKitURISchemeRequest* request, gpointer) {
    auto it = Views().find(webkit_uri_scheme_request_get_web_view(request));
    if (it == Views().end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    it->second->AnswerExternal(request);
}

// The certificates tests asked the engine to accept, each told to the context once.
void AllowTestCertificates(WebKitWebContext* context) {
    static std::size_t told = 0;
    std::vector<TestServerCertificate> certificates = TestServerCertificates();
    for (; told < certificates.size(); ++told) {
        GError* error = nullptr;
        GTlsCertificate* certificate =
            g_tls_certificate_new_from_file(certificates[told].pemFile.c_str(), &error);
        if (!certificate) {
            g_error_free(error);
            continue;
        }
        webkit_web_context_allow_tls_certificate_for_host(context, certificate,
                                                          certificates[told].host.c_str());
        g_object_unref(certificate);
    }
}

WebKitWebContext* SharedContext() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* c = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(c, kScheme, OnExternalScheme, nullptr, nullptr);
        // Secure, or an https page could not call it (mixed content); CORS-enabled, so the
        // calling frame's origin comes with each call.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
        webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
        return c;
    }();
    AllowTestCertificates(context);
    return context;
}

}  // namespace

std::unique_ptr<BrowserEngine> CreateWebKitEngine() {
    return std::make_unique<WebKitEngine>();
}

}  // namespace vt::browser
