// The web view: its context and data folders, the app's asset scheme, the bridge script, page
// loads, and the navigation policy that keeps the view on the app's own origin.
#include <libsoup/soup.h>
#include <sys/utsname.h>

#include <string>
#include <string_view>

#include "shell/app_impl.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/permissions.hpp"
#include "util/log.hpp"

namespace shell::detail {

namespace {

// The running kernel's release string, such as "6.8.0", not the name or version of the
// distribution. A failed uname gives an empty string, which build_web_view hands to the bridge
// script as it is.
std::string os_version() {
  struct utsname name{};
  if (uname(&name) != 0) return "";
  return name.release;
}

}  // namespace

// Answers one request for the app's scheme. WebKit waits until the request is finished, so each of
// the three ways out finishes it once: refused host, asset not found, or response. `self` is the
// AppImpl given when the scheme was registered.
void AppImpl::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  GError* error = nullptr;
  // The flag keeps percent escapes in the path: "/a%20b.js" reaches serve_asset still escaped.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, &error);
  // g_strcmp0 accepts null, so an address without a host is refused too. `error` is set only when
  // parsing gave no URI, so just one of the two releases below runs.
  if (!uri || g_strcmp0(g_uri_get_host(uri), "localhost") != 0) {
    if (error) g_error_free(error);
    if (uri) g_uri_unref(uri);
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, refused);
    g_error_free(refused);
    return;
  }
  // The path belongs to the URI object, so it is copied before that object is released.
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  auto served = serve_asset(*app->context_.assets, path, util::log_debug);
  if (!served) {
    GError* missing = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    return;
  }
  // The asset bytes move to the heap so that the GBytes can point at them without a copy. The free
  // function deletes the vector when the last reference goes, which may be after this function has
  // returned, because the stream keeps one. Only the bytes are moved out of `served`; its type is
  // still read below.
  auto* bytes = new std::vector<unsigned char>(std::move(served->bytes));
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                            bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
  // The page's fetch() sees only what the headers say, so the type goes there as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->mime.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(data)).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These three release this function's own references; the request and the stream hold theirs for
  // as long as they still read. The headers are not released here because the response already
  // owns them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// Passes on only the start and the end of a load; the redirect and commit stages between them
// reach no hook.
void AppImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (event == WEBKIT_LOAD_STARTED) app->page_loaded(PageLoad::Kind::Started);
  else if (event == WEBKIT_LOAD_FINISHED) app->page_loaded(PageLoad::Kind::Finished);
}

// Tells whether the view itself may load the address. A false result can have a side effect: the
// link may already have been handed to the default browser, so call this once per decision.
bool AppImpl::decide_navigation(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // The two about: addresses are the empty document and the inline document of a frame; neither
  // leaves the app for another site.
  if (on_app_origin(target) || target == "about:blank" || target == "about:srcdoc") return true;
  // Leaving the app's origin is never allowed in the view. A link the user followed opens in
  // the default browser when the opener's scope allows its address.
  bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                  webkit_navigation_action_is_user_gesture(action);
  if (followed && opener_allows(target)) {
    GError* error = nullptr;
    // The view is a slice without a promised terminator, hence the string copy. A failed launch is
    // only logged: the navigation stays refused either way.
    if (!g_app_info_launch_default_for_uri(std::string(target).c_str(), nullptr, &error)) {
      util::log_line(std::string("glyphtide: cannot open the link in the browser: ") + error->message, util::LogStream::err);
      g_error_free(error);
    }
  } else {
    // Reached both by navigations the user did not start and by followed links whose address the
    // opener's scope refuses.
    util::log_debug("navigation away from the application refused");
  }
  return false;
}

// TRUE tells WebKit that the decision has been made here. Other kinds, such as the decision on a
// response, return FALSE and get WebKit's default treatment.
gboolean AppImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Asked for new-window requests as well, although they are ignored below in any case: the call
    // is what sends an outside link with a new-window target to the browser.
    bool allowed = app->decide_navigation(action);
    if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);  // the app has one window: no pop-ups
    return TRUE;
  }
  return FALSE;
}

// Runs when a driver opens a session, which needs automation to be allowed on the context. The
// session gets the product's name to report to the driver.
void AppImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     // The driver is given the existing view instead of a new one. The field is
                     // read when the driver asks, not when this handler is connected, so
                     // build_window has to have stored the view by then.
                     return static_cast<AppImpl*>(self)->window_.view_;
                   }),
                   self);
}

// Builds the view from the outside in: data folders, context, scheme, script channel, settings,
// then the view. The context and the content manager can be set only while the view is
// constructed, so they must be complete in kind before it. The result has no parent yet;
// build_window puts it in the window.
WebKitWebView* AppImpl::build_web_view() {
  const WindowConfig& config = context_.window;
  std::string data_dir = (local_data_ / "webview").string();
  std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The callback keeps a bare `this` with no destroy notice, as do the signals below, so the
  // AppImpl has to outlive the context and the view. Builder::run sees to that by not deleting it.
  webkit_web_context_register_uri_scheme(web, "glyphtide", on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Marks pages of the scheme as a secure context, as https pages are; the next line lets
  // cross-origin requests be made to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "glyphtide");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "glyphtide");
  if (automation_) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name given here is what the page finds under window.webkit.messageHandlers, and the detail
  // after "::" in the signal name below must match it. The null world name means the page's own
  // script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "glyphtide", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::glyphtide", G_CALLBACK(on_message), this);
  std::string script = bridge_script(os_version());
  // A null-terminated list of patterns. With the top-frame flag it keeps the bridge out of
  // embedded frames and out of pages from other origins; injection at document start puts it there
  // before the page's own scripts run.
  const gchar* allow[] = {"glyphtide://localhost/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings =
      webkit_settings_new_with_settings("enable-javascript", TRUE, "enable-developer-extras", FALSE, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation_ ? TRUE : FALSE, nullptr));
  // The view took its own references during construction, so the local ones go.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  // Channels run from 0 to 255 in the configuration and from 0 to 1 in GDK: 51 becomes 0.2. The
  // divisor is a floating-point number so that the fraction survives.
  GdkRGBA background{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                     config.background.a / 255.0};
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  return view;
}

}  // namespace shell::detail
