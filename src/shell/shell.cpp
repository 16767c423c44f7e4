#include "shell/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <future>

#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/file_dialogs.hpp"
#include "shell/identity.hpp"
#include "shell/plugins.hpp"
#include "shell/window.hpp"

namespace mt::shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kContextFailureStatus = 101;

// Runs `work` on a one-off thread with an 8 MiB stack and waits for it.
bool run_on_large_stack(bool (*work)()) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  struct Job {
    bool (*work)();
    bool result = false;
  } job{work};
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        job->result = job->work();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  pthread_join(thread, nullptr);
  return job.result;
}

// The application context: the policy and every embedded file must be whole
// before a window shows any of them.
bool build_context() {
  if (auto damaged = first_damaged_asset()) {
    std::fprintf(stderr, "[%s] embedded interface file %s is damaged\n", "MorvantaTime", damaged->c_str());
    return false;
  }
  if (!serve_asset("/index.html")) {
    std::fprintf(stderr, "[MorvantaTime] the embedded interface has no index.html\n");
    return false;
  }
  return !content_security_policy().empty();
}

gboolean on_terminating_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

}  // namespace

struct Shell::State {
  ShellConfig config;
  Bridge bridge;
  std::function<std::optional<int>()> setup;
  GtkWindow* window = nullptr;
};

Shell::Shell(ShellConfig config) : state_(std::make_unique<State>()) {
  state_->config = std::move(config);
  State* state = state_.get();
  state_->bridge.add_plugin(make_app_plugin());
  state_->bridge.add_plugin(make_window_plugin([state](const std::string& operation) -> std::optional<std::string> {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    struct Query {
      State* state;
      std::string operation;
      std::shared_ptr<std::promise<std::optional<std::string>>> answer;
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Query> query(static_cast<Query*>(data));
          GtkWindow* window = query->state->window;
          if (!window) {
            query->answer->set_value(configured_window_query(query->operation));
          } else if (query->operation == "inner_size" || query->operation == "outer_size") {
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
  state_->bridge.add_plugin(make_dialog_plugin([state]() -> void* { return state->window; }));
  state_->bridge.add_plugin(make_text_file_plugin(TextFileScope::for_current_user(state_->config.data_folder)));
  state_->bridge.add_plugin(make_opener_plugin(LinkOpener()));
  state_->bridge.add_plugin(make_updater_plugin());
}

void Shell::attach_commands(CommandSink& sink) { state_->bridge.attach_commands(&sink); }
void Shell::attach_setup(std::function<std::optional<int>()> setup) { state_->setup = std::move(setup); }
EventEmitter& Shell::events() { return state_->bridge.events(); }
Bridge& Shell::bridge() { return state_->bridge; }

int Shell::run() {
  if (!run_on_large_stack(build_context)) std::exit(kContextFailureStatus);
  if (state_->setup) {
    if (auto status = state_->setup()) return *status;
  }

  GtkApplication* application = gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_NON_UNIQUE);
  struct Activation {
    State* state;
  } activation{state_.get()};
  g_signal_connect(application, "activate", G_CALLBACK(+[](GtkApplication* app, gpointer data) {
                     State* state = static_cast<Activation*>(data)->state;
                     if (state->window) return;
                     state->window = GTK_WINDOW(open_main_window(app, state->bridge, state->config.data_folder));
                   }),
                   &activation);
  guint signals[] = {
      g_unix_signal_add(SIGTERM, on_terminating_signal, application),
      g_unix_signal_add(SIGINT, on_terminating_signal, application),
      g_unix_signal_add(SIGHUP, on_terminating_signal, application),
  };
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  for (guint source : signals) g_source_remove(source);

  // Window close and the signals end the loop alike: refuse new calls, let the
  // running ones answer (their replies come back through the main context),
  // then close every bridge connection so the database can be sealed.
  state_->bridge.stop();
  while (!state_->bridge.idle()) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  state_->bridge.wait_idle_and_close();
  close_main_window(state_->bridge);
  state_->window = nullptr;
  g_object_unref(application);
  return status;
}

}  // namespace mt::shell
