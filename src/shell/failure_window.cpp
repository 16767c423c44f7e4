/*
 * Shows a start-up failure in a window and blocks in a main loop of its own until the window is
 * closed or termination_fd becomes readable. Without a display it returns at once.
 */
#include "shell/failure_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "core/version.hpp"
#include "shell/plain_message.hpp"

namespace mt::shell {
namespace {

struct Waiting {
  GMainLoop* loop;
  guint watch;
};

gboolean on_termination(gint, GIOCondition, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  // Returning G_SOURCE_REMOVE drops the watch, so its id is cleared to keep the caller from
  // removing it again.
  waiting->watch = 0;
  g_main_loop_quit(waiting->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_startup_failure_window(const std::string& text, int termination_fd) {
  if (!gtk_init_check()) return;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new();
  // Our own reference keeps the window valid for the clean-up after the user has closed it.
  g_object_ref_sink(window);
  gtk_window_set_title(GTK_WINDOW(window), std::string(kProgramName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 520, -1);
  gtk_window_set_child(GTK_WINDOW(window), plain_message_label(text));
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  Waiting waiting{loop, 0};
  waiting.watch = g_unix_fd_add(termination_fd, G_IO_IN, on_termination, &waiting);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  if (waiting.watch != 0) g_source_remove(waiting.watch);
  g_signal_handlers_disconnect_by_data(window, loop);
  gtk_window_destroy(GTK_WINDOW(window));
  // Handles the events still pending, so that the window really disappears.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_object_unref(window);
  g_main_loop_unref(loop);
}

}  // namespace mt::shell
