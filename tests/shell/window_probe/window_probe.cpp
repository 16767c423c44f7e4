/*
 * Watches a running window from inside the process and leaves JSON reports and PNG pictures of
 * what it shows. attach_window_probe creates the one shared state and connects the signals; after
 * that the work happens in callbacks. A finished load starts a script in the page, its answer
 * leads to a snapshot, and the snapshot to the report file, with a PendingReport handed from step
 * to step. When the window's child is replaced, a separate path reads the native labels and
 * renders the window itself.
 */
#include "window_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/bridge.hpp"

namespace mt::shell {
namespace {

// Shared by the callbacks through g_probe. A null window means it was destroyed, probed tells the
// first load from later ones, done ends the event timer, reloads numbers the later reports, and
// message_seen limits the native message report to one.
struct ProbeState {
  Bridge* bridge = nullptr;
  GtkWidget* window = nullptr;
  std::string path;
  bool probed = false;
  bool done = false;
  int reloads = 0;
  bool message_seen = false;
};

// Lives as long as the process: the window may go before a late callback.
ProbeState* g_probe = nullptr;

// The body of an async function, so it may await, and the text it returns is the answer. The order
// counts: the stored value is read before it is overwritten, the violations are copied before the
// script adds an inline script of its own, and the attempts to leave the page come last. Waits are
// bounded, 200 tries of 50 ms being about ten seconds, so a missing workspace, dialog or settings
// panel shows up as false or null instead of a hang. The wait for the event likewise ends in null
// after 5 seconds.
constexpr const char* kProbeScript = R"(
  const before = localStorage.getItem('mt-probe');
  localStorage.setItem('mt-probe', 'kept');
  for (let i = 0; i < 200 && !document.querySelector('[data-testid=workspace]'); i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  let welcome = null;
  if (window.__mtFirstStart) {
    let dialog = null;
    for (let i = 0; i < 200 && !(dialog = document.querySelector('[data-testid=welcome-dialog]')); i++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    if (dialog) {
      await Promise.all(dialog.getAnimations({ subtree: true }).map((animation) => animation.finished));
      const box = dialog.getBoundingClientRect();
      const close = dialog.querySelector('[data-dialog-close]').getBoundingClientRect();
      welcome = { title: dialog.querySelector('[data-dialog-title]').textContent.trim(), dialog: { left: box.left, right: box.right },
                  close: { left: close.left, right: close.right } };
    }
  }
  // The Settings page, a chunk of its own, opened from the sidebar and then
  // left again for the page the workspace started on.
  const start = document.querySelector('[data-page-entry][aria-current=page]');
  document.querySelector('[data-page-entry=settings]')?.click();
  for (let i = 0; i < 200 && !document.querySelector('[data-settings-page] [role=tabpanel]:not([hidden])'); i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const edges = (selector) => {
    const found = document.querySelector(selector);
    if (!found) return null;
    const box = found.getBoundingClientRect();
    return { left: Math.round(box.left), right: Math.round(box.right) };
  };
  const settings = { tabs: edges('[data-settings-page] [role=tablist]'),
                     panel: edges('[data-settings-page] [role=tabpanel]:not([hidden])') };
  start?.click();
  await new Promise((resolve) => setTimeout(resolve, 300));
  // What the interface itself caused, before the probe's own refused script.
  const violations = (window.__mtViolations || []).slice();
  window.__mtInlineRan = false;
  const inline = document.createElement('script');
  inline.textContent = 'window.__mtInlineRan = true;';
  document.head.appendChild(inline);
  const sidebar = document.querySelector('[data-testid=sidebar]');
  const box = sidebar ? sidebar.getBoundingClientRect() : null;
  const dbPath = await (await fetch('/ipc/get_db_path', { method: 'POST', body: '{}' })).json();
  // What one call of the bridge costs the page: the median of 100 "SELECT 1".
  const call = async (name, args) => (await fetch('/ipc/' + encodeURIComponent(name), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) })).json();
  const connection = await call('plugin:sql|load', { db: 'sqlite:' + dbPath });
  const callTimes = [];
  for (let n = 0; n < 100; n++) {
    const started = performance.now();
    await call('plugin:sql|select', { db: connection, query: 'SELECT 1', values: [] });
    callTimes.push(performance.now() - started);
  }
  const selectOneMs = callTimes.sort((a, b) => a - b)[50];
  // An event from the backend reaches a listener registered through the bridge.
  const listened = await fetch('/ipc/' + encodeURIComponent('plugin:event|listen'), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ event: 'mt-probe' }) });
  const listenerId = await listened.json();
  const event = await Promise.race([new Promise((resolve) => (window.__mtDeliverEvent = resolve)),
                                    new Promise((resolve) => setTimeout(() => resolve(null), 5000))]);
  // Leaving our origin must be refused: were it allowed, this script would end here.
  location.href = 'file:///etc/hostname';
  window.open('https://example.com/', '_blank');
  await new Promise((resolve) => setTimeout(resolve, 300));
  return JSON.stringify({ origin: location.origin, inlineRan: window.__mtInlineRan, storedBefore: before,
                          workspace: document.querySelector('[data-testid=workspace]') !== null,
                          dir: document.documentElement.dir, violations, settings, welcome,
                          sidebar: box ? { left: box.left, right: box.right } : null,
                          dbPath, selectOneMs, language: navigator.language,
                          href: location.href, listenerId, event });
)";

// Each later load of the page (the window loading it again after its
// process ended): what the workspace shows, its notifications, and whether
// the page is answered through the bridge again.
constexpr const char* kReloadScript = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (let i = 0; i < 400 && !document.querySelector('[data-testid=workspace]'); i++) await sleep(50);
  let toast = null;
  for (let i = 0; i < 200 && !(toast = document.querySelector('[data-testid=toast]')); i++) await sleep(50);
  // Drawn in full once its slide has run (frames come slowly with software rendering).
  for (let i = 0; i < 200 && toast && (toast.getAnimations().length > 0 || getComputedStyle(toast).opacity !== '1'); i++) {
    await sleep(50);
  }
  const dbPath = await (await fetch('/ipc/get_db_path', { method: 'POST', body: '{}' })).json();
  return JSON.stringify({ href: location.href, dir: document.documentElement.dir,
                          workspace: document.querySelector('[data-testid=workspace]') !== null,
                          toasts: [...document.querySelectorAll('[data-testid=toast]')].map(
                            (shown) => ({ type: shown.dataset.type, text: shown.textContent.trim() })),
                          dbPath, violations: window.__mtViolations || [] });
)";

// Installed at document start, so policy violations of the page's own
// loading are seen too.
constexpr const char* kProbeViolationScript = R"(
  window.__mtViolations = [];
  document.addEventListener('securitypolicyviolation',
    (event) => window.__mtViolations.push(event.effectiveDirective + ' ' + event.blockedURI));
)";

// The welcome dialog of a first start is modal and would cover what the probe
// measures; the computer counts as onboarded unless MT_SHELL_PROBE_FIRST_START
// asks for a first start.
constexpr const char* kProbeOnboardedScript = R"(
  try { localStorage.setItem('morvanta-onboarded', '1'); } catch (error) {}
)";
// This flag makes the probe script wait for the welcome dialog and measure it; without the flag,
// welcome stays null in the report.
constexpr const char* kProbeFirstStartScript = R"(
  window.__mtFirstStart = true;
)";

// Joins the report as text, so page_report has to be a complete JSON value already, such as an
// object or null. The size and title are read from the live window at this moment.
void write_report(const std::string& path, const std::string& page_report) {
  if (g_probe->window == nullptr) return;  // closed before the page answered
  const std::string report = "{\"page\":" + page_report + ",\"width\":" +
                             std::to_string(gtk_widget_get_width(g_probe->window)) + ",\"height\":" +
                             std::to_string(gtk_widget_get_height(g_probe->window)) + ",\"title\":\"" +
                             gtk_window_get_title(GTK_WINDOW(g_probe->window)) + "\"}";
  // Written under another name and then renamed, so a reader waiting for the report does not see a
  // half-written file. The stream is a temporary that closes at the end of its statement, which
  // puts the data in place before the rename.
  const std::string temporary = path + ".part";
  std::ofstream(temporary) << report;
  std::rename(temporary.c_str(), path.c_str());
}

// A report on its way: the page's answer, then the snapshot, then the file.
struct PendingReport {
  std::string report;   // the report's file
  std::string picture;  // the snapshot's
  // Stays the JSON null when the script fails, so the report can still be parsed.
  std::string page = "null";
};

// The last step of the chain, and the one that deletes pending. A failed snapshot costs the
// picture alone: the report is still written, after the picture, so whoever waits for the report
// can look for the picture straight away.
void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingReport*>(data);
  if (GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    gdk_texture_save_to_png(texture, pending->picture.c_str());
    g_object_unref(texture);
  }
  // The first load's report is the one that uses the bare path; a reload's report has a suffix and
  // so leaves done as it is.
  if (pending->report == g_probe->path) g_probe->done = true;
  write_report(pending->report, pending->page);
  delete pending;
}

// A script that throws gives no value here; its error is cleared and the chain goes on to the
// snapshot with page still null. The value and its text belong to this function and are released
// before the next step.
void on_page_answered(GObject* view, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingReport*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    // The scripts return the result of JSON.stringify, so this string is itself the JSON that
    // write_report inserts.
    char* text = jsc_value_to_string(value);
    pending->page = text;
    g_free(text);
    g_object_unref(value);
  } else {
    g_clear_error(&error);
  }
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, pending);
}

// While the probe runs, the backend side emits its event every 100 ms.
gboolean emit_probe_event(gpointer) {
  // The event is repeated because the page registers its listener late in its script, and one sent
  // earlier would find nobody listening. Once done is set, the next tick removes the timer.
  if (g_probe->done) return G_SOURCE_REMOVE;
  g_probe->bridge->events().emit("mt-probe", R"({"tick":true})");
  return G_SOURCE_CONTINUE;
}

// The first load runs the probe ("<file>", "<file>.png"); each later one the
// reload report ("<file>.reload-<n>.json" and ".png").
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // A load passes through several stages, each with its own signal; the scripts need the finished
  // one.
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (!g_probe->probed) {
    // Set before the script starts, so a load that finishes while the script is still running
    // counts as a reload and does not start a second probe.
    g_probe->probed = true;
    g_timeout_add(100, emit_probe_event, nullptr);
    // The length -1 says that the script ends at its null character. The new PendingReport belongs
    // to the callbacks from here on and is deleted in on_snapshot.
    webkit_web_view_call_async_javascript_function(view, kProbeScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_page_answered, new PendingReport{g_probe->path, g_probe->path + ".png"});
    return;
  }
  // Counted up before use, so numbering starts at 1: with the path "r" the first reload writes
  // "r.reload-1.json" and "r.reload-1.png".
  const std::string base = g_probe->path + ".reload-" + std::to_string(++g_probe->reloads);
  webkit_web_view_call_async_javascript_function(view, kReloadScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_page_answered, new PendingReport{base + ".json", base + ".png"});
}

// The window shows a native message in place of the page: its texts go to
// "<file>.message.json" and a picture of the window to "<file>.message.png".
gboolean report_message(gpointer) {
  GtkWidget* window = g_probe->window;
  // The window may have been destroyed between the signal and this timer.
  if (window == nullptr) return G_SOURCE_REMOVE;
  nlohmann::json texts = nlohmann::json::array();
  // A std::function, because the lambda has to call itself by name for the children. It visits a
  // widget before its children, so the texts come out in tree order, each with its label's
  // direction.
  std::function<void(GtkWidget*)> collect = [&](GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) {
      texts.push_back({{"text", gtk_label_get_text(GTK_LABEL(widget))},
                       {"rtl", gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL}});
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
      collect(child);
    }
  };
  collect(gtk_window_get_child(GTK_WINDOW(window)));
  // The page's snapshot call covers the web view, not native widgets, so the window is drawn into
  // a render node and turned into a texture by its own renderer.
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(window), gtk_widget_get_height(window));
  // This call uses up the snapshot, so there is no separate release. It gives null when nothing
  // was drawn; the picture is then left out while the texts are still reported.
  if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
    graphene_rect_t bounds;
    gsk_render_node_get_bounds(node, &bounds);
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &bounds);
    gdk_texture_save_to_png(texture, (g_probe->path + ".message.png").c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  // The texts take the place of the page's answer, so this report has the same outer shape as the
  // others: page, width, height and title.
  write_report(g_probe->path + ".message.json", nlohmann::json{{"texts", texts}}.dump());
  return G_SOURCE_REMOVE;
}

void on_child_changed(GtkWindow* window, GParamSpec*, gpointer view) {
  // The signal also comes when the web view itself is set as the child, which is no message. After
  // the first replacement, further ones are ignored.
  if (g_probe->message_seen || gtk_window_get_child(window) == view) return;
  g_probe->message_seen = true;
  // Once it has been laid out and drawn.
  g_timeout_add(500, report_message, nullptr);
}

}  // namespace

// Does nothing when the variable is unset or empty, or when a probe already exists, so a process
// has at most one. Call it before the page starts to load: the scripts added here run at document
// start, and the first finished load begins the probe. The bridge is kept as a pointer and has to
// outlive the event timer.
void attach_window_probe(WebKitWebView* view, GtkWidget* window, Bridge& bridge) {
  const char* path = std::getenv("MT_SHELL_PROBE");
  if (path == nullptr || *path == '\0' || g_probe != nullptr) return;
  g_probe = new ProbeState{&bridge, window, path};
  // The plus turns the lambda into a plain function pointer, which the G_CALLBACK cast needs.
  // Clearing the pointer is how the later callbacks learn that the window has gone.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { g_probe->window = nullptr; }), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "notify::child", G_CALLBACK(on_child_changed), view);
  const char* first_start = std::getenv("MT_SHELL_PROBE_FIRST_START");
  const bool wants_first_start = first_start != nullptr && *first_start != '\0';
  // The violation listener goes in with exactly one of the other two, so a run is either a first
  // start or an onboarded one.
  for (const char* source : {kProbeViolationScript, wants_first_start ? kProbeFirstStartScript : kProbeOnboardedScript}) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    // The content manager holds its own reference, so the one from the constructor is given back.
    webkit_user_script_unref(script);
  }
}

}  // namespace mt::shell
