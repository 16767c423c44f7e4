#include "shell/display_closed.hpp"

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include "core/log.hpp"

namespace mt::shell {
namespace {

constexpr std::string_view kLogTarget = "app_lib";

std::function<void()>& loop_ender() {
  static std::function<void()> end_loop;
  return end_loop;
}

void end_loop_once_more() {
  if (loop_ender()) loop_ender()();
}

void on_display_closed(GdkDisplay*, gboolean is_error, gpointer) {
  log::warn(kLogTarget, is_error ? "the display closed on an error; ending the window"
                                 : "the display closed; ending the window");
  end_loop_once_more();
}

// GDK's own handler ends the process; this one only lets Xlib go on to the
// exit handler below.
int on_x_connection_broken(Display*) { return 0; }

// Xlib calls this last; returning leaves the connection marked broken (later
// calls on it return at once) and the process running, so the loop can end.
void on_x_connection_lost(Display*, void*) {
  static bool logged = false;
  if (!logged) log::warn(kLogTarget, "the connection to the X display was lost; ending the window");
  logged = true;
  end_loop_once_more();
}

}  // namespace

void end_loop_when_display_closes(std::function<void()> end_loop) {
  loop_ender() = std::move(end_loop);
  GdkDisplay* display = gdk_display_get_default();
  if (!loop_ender() || !display || g_object_get_data(G_OBJECT(display), "mt-watched")) return;
  g_object_set_data(G_OBJECT(display), "mt-watched", display);
  g_signal_connect(display, "closed", G_CALLBACK(on_display_closed), nullptr);
  if (GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(on_x_connection_broken);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_x_connection_lost, nullptr);
  }
}

}  // namespace mt::shell
