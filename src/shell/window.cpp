/*
 * Builds the GTK window with its WebKit view and carries traffic both ways between the page and
 * the Bridge. Requests on the app scheme reach one handler, which serves embedded assets or passes
 * /ipc/ calls to the bridge; replies and events go back through the default main context. The
 * callbacks that need the window find it through one global state, set by open_main_window and
 * cleared by close_main_window. When the page's process ends, the view is loaded again or gives
 * way to a message.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <array>
#include <clocale>
#include <cstdlib>

#include "core/log.hpp"
#include "core/version.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/identity.hpp"
#include "shell/plain_message.hpp"
#include "shell/web_process_recovery.hpp"
#include "statements/statements.hpp"
#ifdef MT_WINDOW_PROBE
#include "window_probe.hpp"  // the smoke test's build only
#endif

namespace mt::shell {

namespace {

constexpr std::string_view kPagePrefix = "app://localhost/";
constexpr std::string_view kLogTarget = "app_lib";

// Lives from open_main_window to close_main_window, which deletes it. It holds its own reference
// on `view`, so the view stays valid after the window is destroyed or shows another child.
struct WindowState {
  Bridge* bridge = nullptr;
  GtkWidget* window = nullptr;  // null once the window is destroyed
  WebKitWebView* view = nullptr;
  std::uint64_t event_target = 0;  // 0 once events no longer go to the page
  WebProcessRecovery recovery;
};

WindowState* g_window = nullptr;

// substr stops at the end of the text, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
            const std::optional<std::string>& policy) {
  // The page reads the body from where it lies; the bytes free it when done.
  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size,
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // Only the media type is passed on: "text/html; charset=utf-8" becomes "text/html". Without a
  // semicolon the whole type is kept.
  webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  // The response takes ownership of the headers, so they are not freed with the other objects
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads blocks of 16384 bytes. A block is short only when the stream ends, so 20000 bytes come as
// 16384 and then 3616, and the loop stops. A request without a body gives an empty string.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, nullptr) || got == 0) break;
    body.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  g_object_unref(stream);
  return body;
}

// A bridge answer on its way to the main context. It carries the reference on `request` that
// on_app_request took, and deliver_reply releases it.
struct PendingReply {
  WebKitURISchemeRequest* request;
  bool ok;
  std::string body;
};

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  finish(pending->request, pending->ok ? 200 : 400, "application/json", std::move(pending->body), std::nullopt);
  g_object_unref(pending->request);
  delete pending;
  return G_SOURCE_REMOVE;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  WindowState* state = g_window;
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (!starts_with(uri, kPagePrefix) || !state) {
    return finish(request, 404, "text/plain", "not found", std::nullopt);
  }
  if (starts_with(path, "/ipc/")) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!method || std::string_view(method) != "POST") {
      return finish(request, 405, "application/json", error_text_json("method not allowed"), std::nullopt);
    }
    // The request must come from the window's own view, and that view must be showing the page: at
    // about:blank, which navigation allows, a call still gets 403.
    if (view != state->view || !page || !starts_with(page, kPagePrefix)) {
      return finish(request, 403, "application/json",
                    error_text_json("calls are answered only for the program's page"), std::nullopt);
    }
    // Skips the five characters of "/ipc/" and undoes percent escapes:
    // "/ipc/plugin:updater%7Ccheck" gives "plugin:updater|check". A malformed escape gives null,
    // which becomes an empty name.
    char* name = g_uri_unescape_string(path.c_str() + 5, nullptr);
    const std::string command = name ? name : "";
    g_free(name);
    // The answer may come after this handler has returned; the reference keeps the request alive
    // until deliver_reply has finished it.
    g_object_ref(request);
    state->bridge->call({kMainWindow, true}, command, read_body(request), [request](bool ok, std::string body) {
      // Brings the answer to the main context whichever thread gives it; on the thread that owns
      // the context it is delivered at once.
      g_main_context_invoke(nullptr, deliver_reply, new PendingReply{request, ok, std::move(body)});
    });
    return;
  }
  // The query is cut from the full address and added to the path again, so the asset lookup sees
  // "/index.html?recovered=1" and not just "/index.html".
  const std::size_t query = uri.find_first_of("?#");
  auto asset = serve_asset(path + (query == std::string::npos ? "" : uri.substr(query)));
  if (!asset) return finish(request, 404, "text/plain", "not found", std::nullopt);
  finish(request, 200, asset->content_type, std::move(asset->body), asset->policy);
}

// TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's default
// handling, as for the page's own addresses and for response decisions.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!target || !(starts_with(target, kPagePrefix) || std::string_view(target) == "about:blank")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Null tells WebKit that no view is provided, so a script's request for a new window opens
// nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Event payloads travel as an argument of a fixed function call, never as
// script text.
struct PendingEvent {
  // Holds a reference taken when the event was queued, so the view is still there if
  // close_main_window runs before delivery.
  WebKitWebView* view;
  std::string message;
};

gboolean deliver_event(gpointer data) {
  auto* pending = static_cast<PendingEvent*>(data);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(pending->message.c_str()));
  // The dictionary key "message" becomes a variable of that name in the script. An event that
  // comes before the page has defined __mtDeliverEvent is dropped without an error.
  webkit_web_view_call_async_javascript_function(
      pending->view, "if (window.__mtDeliverEvent) window.__mtDeliverEvent(JSON.parse(message));", -1,
      g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
  g_object_unref(pending->view);
  delete pending;
  return G_SOURCE_REMOVE;
}

// The first variable that is set and not empty wins: with LC_ALL empty, LC_MESSAGES unset and LANG
// "ar_EG.UTF-8", the answer is LANG's.
std::string current_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

const char* process_end_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the program";
  }
  // Reached for a reason that the switch does not list.
  return "ended";
}

// Loaded from the main loop rather than inside the signal, once WebKit has
// finished with the process that went.
gboolean reload_interface(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  webkit_web_view_load_uri(view, std::string(kRecoveredPageAddress).c_str());
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// The window's page is not coming back: the frozen picture gives way to the
// message, which the page can no longer translate, so it stands in both
// languages, the system's first. Closing the window ends the program as
// always, sealing the database.
void show_stopped_message(WindowState& state) {
  if (state.event_target != 0) state.bridge->events().remove_target(state.event_target);
  // Zero keeps close_main_window from removing the same target again.
  state.event_target = 0;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  // A prefix test, so "ar-EG" counts as Arabic as well as plain "ar".
  const bool arabic_first = preferred_language(current_locale()).starts_with("ar");
  for (const char* locale : arabic_first ? std::array{"ar", "en"} : std::array{"en", "ar"}) {
    GtkWidget* label = plain_message_label(statements::localized_text(locale, kStoppedAgainKey));
    // Each label gets the direction of its own language, whatever the system's is. Alignment 0
    // then means the edge where that language starts, the right one for Arabic.
    gtk_widget_set_direction(label, std::string_view(locale) == "ar" ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 72);
    // A selectable label selects its whole text when it takes the focus; this
    // one is still selected and copied with the pointer.
    gtk_widget_set_focusable(label, FALSE);
    gtk_box_append(GTK_BOX(box), label);
  }
  // The view leaves the window here but lives on through the state's reference. The changed child
  // is also the mark by which on_web_process_terminated knows that the window has given up.
  gtk_window_set_child(GTK_WINDOW(state.window), box);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  WindowState* state = g_window;
  if (!state || view != state->view || !state->window) return;
  if (gtk_window_get_child(GTK_WINDOW(state->window)) != GTK_WIDGET(view)) return;  // already given up
  // Asked only after the checks above, because each call records an end and so affects the answer
  // to the next one.
  const AfterWebProcessEnd after = state->recovery.on_process_end();
  const std::string line = web_process_end_line(process_end_reason(reason), after);
  if (after == AfterWebProcessEnd::Reload) {
    log::warn(kLogTarget, line);
    // The idle callback owns the reference taken here and releases it after loading, so the view
    // cannot go away in between.
    g_idle_add(reload_interface, g_object_ref(view));
    return;
  }
  log::error(kLogTarget, line);
  show_stopped_message(*state);
}

}  // namespace

// Cuts the encoding and modifier at the first dot or at sign: "sr_RS@latin" gives "sr-RS". The cut
// comes before the test for C, so "C.UTF-8" gives "en-US" too.
std::string preferred_language(std::string_view locale) {
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return "en-US";
  std::string language(base);
  for (char& c : language) {
    if (c == '_') c = '-';
  }
  return language;
}

void* open_main_window(void* application, Bridge& bridge, const std::string& data_folder) {
  auto* state = new WindowState;
  state->bridge = &bridge;
  // Set before the view loads anything, because on_app_request answers 404 while this is null.
  g_window = state;

  WebKitWebContext* context = webkit_web_context_get_default();
  const std::string language = preferred_language(current_locale());
  const char* languages[] = {language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  webkit_web_context_register_uri_scheme(context, "app", on_app_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  // Local storage and the rest of the web view's data live in the data folder,
  // so the interface's preferences survive restarts.
  const std::string web_data = data_folder + "/" + std::string(kWebViewDataFolder);
  const std::string web_cache = data_folder + "/" + std::string(kWebViewCacheFolder);
  WebKitNetworkSession* session = webkit_network_session_new(web_data.c_str(), web_cache.c_str());
  // The context and the network session can only be given while the view is being constructed,
  // hence g_object_new with properties.
  state->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session, nullptr));
  g_object_unref(session);
  // A new widget has a floating reference; sinking it makes it the state's own, released in
  // close_main_window. Otherwise the window would be the only owner, and replacing its child would
  // destroy the view.
  g_object_ref_sink(state->view);
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(state->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

  state->window = gtk_application_window_new(GTK_APPLICATION(application));
  gtk_window_set_title(GTK_WINDOW(state->window), std::string(kProgramName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(state->window), kWindowWidth, kWindowHeight);
  gtk_widget_set_size_request(state->window, kWindowMinWidth, kWindowMinHeight);
  gtk_window_set_resizable(GTK_WINDOW(state->window), TRUE);
  gtk_window_set_child(GTK_WINDOW(state->window), GTK_WIDGET(state->view));
  // The window can be destroyed before close_main_window runs; the null records that, so its
  // pointer is not used afterwards. The plus turns the lambda into the plain function pointer that
  // G_CALLBACK casts.
  g_signal_connect(state->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<WindowState*>(data)->window = nullptr;
                   }),
                   state);

  WebKitWebView* view = state->view;
  // Captures the view without a reference, so the target must be removed before the view is
  // released. Each event takes a reference of its own for the trip to the main context.
  state->event_target = bridge.events().add_target([view](const std::string& message) {
    g_main_context_invoke(nullptr, deliver_event, new PendingEvent{WEBKIT_WEB_VIEW(g_object_ref(view)), message});
  });

#ifdef MT_WINDOW_PROBE
  attach_window_probe(state->view, state->window, bridge);
#endif
  // Loaded once the scheme, the signal handlers and the event target are in place, so the first
  // request already finds them.
  webkit_web_view_load_uri(state->view, "app://localhost/index.html");
  gtk_window_present(GTK_WINDOW(state->window));
  return state->window;
}

// Does nothing when no window is open, so a second call has no effect. The event target goes
// before the view it uses, and the handlers go before the state is deleted.
void close_main_window(Bridge& bridge) {
  WindowState* state = g_window;
  if (!state) return;
  if (state->event_target != 0) bridge.events().remove_target(state->event_target);
  g_window = nullptr;
  // The view's process ends with it; that end is no cause to reload.
  g_signal_handlers_disconnect_by_func(state->view, reinterpret_cast<gpointer>(on_web_process_terminated), nullptr);
  // The window may outlive this call, and its destroy handler would then write into the deleted
  // state.
  if (state->window) g_signal_handlers_disconnect_by_data(state->window, state);
  g_object_unref(state->view);
  delete state;
}

}  // namespace mt::shell
