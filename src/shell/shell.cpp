/*
 * Ties the bridge, its plug-ins and the GTK main loop together. The constructor adds the plug-ins
 * that need no window, add_plugins the rest, and run_window opens the window and turns the loop
 * until the window, the display or the termination descriptor ends it. The plug-ins hold a raw
 * pointer to State, which stays at one address for the Shell's life, so they see the window once
 * it is opened. Shutdown has a fixed order: calls are drained while the main context still turns,
 * and only then is the window closed.
 */
#include "shell/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <utility>

#include "app/restart.hpp"
#include "core/version.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/display_closed.hpp"
#include "shell/file_dialogs.hpp"
#include "shell/identity.hpp"
#include "shell/plugins.hpp"
#include "shell/window.hpp"

namespace mt::shell {

namespace {

// Returning G_SOURCE_REMOVE destroys the source, so its id is zeroed first; run_window would
// otherwise remove an id that no longer exists.
gboolean on_termination(gint, GIOCondition, gpointer data) {
  auto* loop = static_cast<std::pair<GApplication*, guint>*>(data);
  loop->second = 0;
  g_application_quit(loop->first);
  return G_SOURCE_REMOVE;
}

}  // namespace

Status check_embedded_interface() {
  if (auto damaged = first_damaged_asset()) return fail("embedded interface file " + *damaged + " is damaged");
  if (!serve_asset("/index.html")) return fail("the embedded interface has no index.html");
  if (content_security_policy().empty()) return fail("the embedded interface has no content security policy");
  return {};
}

struct Shell::State {
  ShellConfig config;
  Bridge bridge;
  GtkWindow* window = nullptr;
  // Set while the GTK loop runs: window queries are answered on its thread
  // then, and from the configuration otherwise (no loop would answer them).
  std::atomic_bool loop_running = false;
};

Shell::Shell(ShellConfig config) : state_(std::make_unique<State>()) {
  state_->config = std::move(config);
  State* state = state_.get();
  state_->bridge.add_plugin(make_app_plugin());
  state_->bridge.add_plugin(make_window_plugin([state](const std::string& operation) -> std::optional<std::string> {
    if (!state->loop_running) return configured_window_query(operation);
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    struct Query {
      State* state;
      std::string operation;
      std::shared_ptr<std::promise<std::optional<std::string>>> answer;
    };
    // GTK may be used only on the loop's thread, so the query is handed over and the caller blocks
    // on the future. A caller that already owns the main context has it run at once, so it does
    // not wait for itself.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          // Takes back ownership of the Query allocated for this call, so it is freed after the
          // answer is set.
          std::unique_ptr<Query> query(static_cast<Query*>(data));
          GtkWindow* window = query->state->window;
          // Only the two sizes are read from the live window, and both give the widget's current
          // size; other queries, and sizes asked before the window exists, use the configured
          // answers.
          if (window && (query->operation == "inner_size" || query->operation == "outer_size")) {
            query->answer->set_value("{\"width\":" + std::to_string(gtk_widget_get_width(GTK_WIDGET(window))) +
                                     ",\"height\":" + std::to_string(gtk_widget_get_height(GTK_WIDGET(window))) +
                                     "}");
          } else {
            query->answer->set_value(configured_window_query(query->operation));
          }
          return G_SOURCE_REMOVE;
        },
        new Query{state, operation, answer});
    return future.get();
  }));
}

Shell::~Shell() = default;

void Shell::add_plugins() {
  State* state = state_.get();
  state_->bridge.add_plugin(make_sql_plugin(state_->bridge));
  if (state_->config.windowed) {
    // The window is looked up at each request, because it is still null when the plug-ins are
    // added.
    state_->bridge.add_plugin(make_dialog_plugin([state]() -> void* { return state->window; }));
  }
  state_->bridge.add_plugin(make_text_file_plugin(TextFileScope::for_current_user(state_->config.data_folder)));
  const auto& open_link = state_->config.open_link;
  state_->bridge.add_plugin(make_opener_plugin(open_link ? LinkOpener(open_link) : LinkOpener()));
  // An installed update restarts the program into its new file once the
  // install has answered.
  state_->bridge.add_plugin(make_updater_plugin(
      state_->bridge.events(),
      std::make_unique<Updater>(state_->config.updates, program_image().file, std::string(kProgramVersion)),
      [] { request_restart(); }));
}

void Shell::attach_commands(CommandSink& sink) { state_->bridge.attach_commands(&sink); }
EventEmitter& Shell::events() { return state_->bridge.events(); }
Bridge& Shell::bridge() { return state_->bridge; }

int Shell::run_window(int termination_fd) {
  GtkApplication* application = gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_NON_UNIQUE);
  struct Activation {
    State* state;
  } activation{state_.get()};
  g_signal_connect(application, "activate", G_CALLBACK(+[](GtkApplication* app, gpointer data) {
                     State* state = static_cast<Activation*>(data)->state;
                     if (state->window) return;
                     state->window = GTK_WINDOW(open_main_window(app, state->bridge, state->config.data_folder));
                     // A display that goes away ends the loop as closing the window does.
                     end_loop_when_display_closes([app] { g_application_quit(G_APPLICATION(app)); });
                   }),
                   &activation);
  // A termination signal ends the loop as closing the window does.
  std::pair<GApplication*, guint> termination{G_APPLICATION(application), 0};
  termination.second = g_unix_fd_add(termination_fd, G_IO_IN, on_termination, &termination);
  state_->loop_running = true;
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  // A nonzero id means the loop ended some other way and the source is still attached; it points
  // at `termination` on this stack frame, so it must go before the return.
  if (termination.second != 0) g_source_remove(termination.second);
  end_loop_when_display_closes({});

  // loop_running stays true until the calls have drained, since close_calls still turns the main
  // context and can answer window queries from the open window.
  close_calls();
  state_->loop_running = false;
  close_main_window(state_->bridge);
  state_->window = nullptr;
  g_object_unref(application);
  return status;
}

void Shell::close_calls() {
  // Running calls answer through the main context (the page's replies, window
  // queries), so it keeps turning while they finish.
  state_->bridge.stop();
  while (!state_->bridge.idle()) {
    // The iteration does not block, because a call may finish without waking the main context;
    // with nothing to dispatch, it sleeps 2 ms before looking at idle() again.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  state_->bridge.wait_idle_and_close();
}

}  // namespace mt::shell
