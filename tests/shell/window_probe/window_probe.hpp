// The window smoke test's probe. Only the test build of the desktop program
// (tests/shell/window_probe: the program's own main and window compiled with
// MT_WINDOW_PROBE) carries it; the program built for users has none of it.
//
// When MT_SHELL_PROBE names a file, the probe waits for the first page load,
// runs a script that reports what the page sees (origin, inline scripts,
// local storage, an event from the backend, refused navigation), and writes
// the report there with a snapshot of the web view beside it ("<file>.png").
// Each later load of the page (after its process ended) leaves a shorter
// report, "<file>.reload-<n>.json" and ".png"; a native message shown in
// place of the page leaves "<file>.message.json" and ".png".
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace mt::shell {

class Bridge;

void attach_window_probe(WebKitWebView* view, GtkWidget* window, Bridge& bridge);

}  // namespace mt::shell
