/*
 * Takes the process from its first set-up to the sealed database, and settles how it ends on a
 * signal, a failed start or a requested restart. start_desktop_program sets up in a fixed order,
 * then lends the host one descriptor from TerminationSignals, which the host watches both while it
 * shows a start-up failure and while it serves calls. Once the host's loop returns, the dispatcher
 * is closed before the database is sealed, and a restart comes last. The context is built on a
 * separate thread that is joined before setup begins.
 */
#include "app/startup.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/backup.hpp"
#include "app/export_diagnostics.hpp"
#include "app/reencrypt.hpp"
#include "app/remote_config.hpp"
#include "app/restart.hpp"
#include "app/restore.hpp"
#include "app/key_material.hpp"
#include "app/seal.hpp"
#include "core/http_client.hpp"
#include "core/memory_release.hpp"
#include "core/os_error.hpp"
#include "core/panic.hpp"
#include "engine/commands/engine_commands.hpp"
#include "payroll/payroll.hpp"
#include "records/records.hpp"
#include "schedule/schedule.hpp"
#include "statements/statements.hpp"
#include "terminal/terminal.hpp"

namespace mt {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kContextFailedStatus = 101;

// The one definition of the set, shared by blocking, unblocking and the signalfd. They must agree:
// a signal that is watched but not blocked would take its default action and end the process
// before the database is sealed.
sigset_t termination_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// Blocks the termination signals in this thread and in every thread started
// after it, and hands them out through a signalfd. Child processes start
// with them unblocked. The descriptor the event loop watches is readable once
// a termination signal is pending or a restart has been requested.
class TerminationSignals {
 public:
  TerminationSignals() {
    block_termination_signals();
    // The static makes the registration happen once per process, since fork handlers cannot be
    // removed again. Only the child slot is filled, so the parent's mask stays as it is across a
    // fork.
    static const int forks_unblock = pthread_atfork(nullptr, nullptr, unblock_termination_signals);
    if (forks_unblock != 0) fatal("cannot prepare child processes: " + os_error_text(forks_unblock));
    const sigset_t set = termination_signal_set();
    // Passing -1 asks for a new descriptor. The signals are blocked by now, so one that arrives
    // early stays pending and is seen at the first wait.
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals_ < 0) fatal("cannot watch termination signals: " + last_os_error_text());
    fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd_ < 0) fatal("cannot watch termination signals: " + last_os_error_text());
    // An epoll descriptor can itself be polled and is readable when either source is, so a host
    // needs to watch just one. The watch is level-triggered: a pending signal nobody has read
    // keeps it readable for a later wait too.
    for (int watched : {signals_, restart_request_fd()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = watched;
      if (::epoll_ctl(fd_, EPOLL_CTL_ADD, watched, &event) != 0) {
        fatal("cannot watch termination signals: " + last_os_error_text());
      }
    }
  }
  // Closes the two descriptors opened here and leaves the restart request's alone. The signals
  // stay blocked.
  ~TerminationSignals() {
    ::close(fd_);
    ::close(signals_);
  }
  int fd() const { return fd_; }

 private:
  int signals_ = -1;
  int fd_ = -1;
};

// Lives on the stack of the thread that waits, which is sound because that thread joins the
// builder before returning.
struct ContextJob {
  Host* host;
  Status result;
};

// An exception that left a thread's start function would terminate the process, so each one
// becomes a failed result for the waiting thread to report.
void* build_context_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->result = job->host->build_context();
  } catch (...) {
    job->result = fail(describe_panic(std::current_exception()).message);
  }
  return nullptr;
}

void build_context_on_large_stack(Host& host) {
  ContextJob job{&host, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  // The pthread calls return the error number instead of setting errno, so it is kept and turned
  // into text directly.
  const int error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) fatal("failed to spawn the context thread: " + os_error_text(error));
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "[MorvantaTime] the generated context failed during its creation: %s\n",
                 job.result.error().c_str());
    // _Exit runs no exit handlers or static destructors and need not flush streams, so all stdio
    // output is flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(kContextFailedStatus);
  }
}

}  // namespace

void block_termination_signals() {
  const sigset_t set = termination_signal_set();
  if (int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    fatal("cannot block termination signals: " + os_error_text(error));
  }
}

// SIG_UNBLOCK takes just these signals out of the mask; others that were blocked stay blocked.
void unblock_termination_signals() {
  const sigset_t set = termination_signal_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void wait_for_termination(int termination_fd) {
  pollfd watched{termination_fd, POLLIN, 0};
  // The timeout of -1 waits without limit. A wait interrupted by a signal handler fails with EINTR
  // and is started again.
  while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
  }
}

void HeadlessHost::run_event_loop(Dispatcher&, int termination_fd) { wait_for_termination(termination_fd); }

CommandTable build_command_table() {
  CommandTable table;
  register_dispatch_commands(table);
  register_backup_commands(table);
  register_restore_commands(table);
  register_reencrypt_commands(table);
  register_diagnostics_commands(table);
  register_remote_config_commands(table);
  register_attendance_corrections_commands(table);
  records::register_leave_commands(table);
  records::register_absences_commands(table);
  records::register_dashboard_commands(table);
  payroll::register_settings_commands(table);
  payroll::register_salary_history_commands(table);
  payroll::register_deduction_commands(table);
  payroll::register_loan_commands(table);
  payroll::register_preview_commands(table);
  payroll::register_period_commands(table);
  payroll::register_period_write_commands(table);
  payroll::register_payment_commands(table);
  payroll::register_lateness_waiver_commands(table);
  payroll::register_item_commands(table);
  engine::register_engine_commands(table);
  schedule::register_schedule_commands(table);
  statements::register_export_xlsx_commands(table);
  statements::register_payroll_whatsapp_commands(table);
  statements::register_payroll_statements_commands(table);
  statements::register_whatsapp_discovery_commands(table);
  statements::register_statement_branding_commands(table);
  statements::register_payroll_pdf_commands(table);
  terminal::register_device_commands(table);
  register_usb_import_commands(table);
  terminal::register_network_discovery_commands(table);
  return table;
}

int start_desktop_program(Host& host, const StartOptions& options) {
  configure_allocator();  // before the sealed database is read
  program_image();  // before anything can replace the program file
  install_panic_hook();
  http_global_init();  // before any thread: libcurl's global set-up is not to race
  TerminationSignals signals;  // before any thread starts, so all inherit the mask
  SharedState state(machine_key_material());
  // Set before setup and the dispatcher are handed the state.
  state.graph_origin = options.graph_origin;
  host.add_plugins();
  build_context_on_large_stack(host);

  AppHandle app(host.data_dir_resolver(), host.event_sink());
  // Declared at function scope, so it outlasts the dispatcher and the sealing below.
  InstanceLock lock;
  if (auto setup = run_startup_setup(app, state, lock, options.setup); !setup) {
    // The user is told first because fatal ends the process. Passing the descriptor lets a
    // termination signal cut the wait short.
    host.show_startup_failure(setup.error(), signals.fd());
    fatal(setup.error());
  }

  {
    // The braces end the dispatcher's life before the seal, while app and state, which it was
    // given, live on.
    Dispatcher dispatcher(build_command_table(), app, state);
    host.run_event_loop(dispatcher, signals.fd());
    // Has to come before sealing: a command still running could otherwise use the database while
    // it is being sealed.
    dispatcher.close_and_wait();
  }
  seal_database_on_exit(app, state.encryption_key.material());
  // An installed update: the sealed program starts again from its new file.
  // Should that fail, the update applies at the next start.
  if (restart_requested()) restart_program();
  return 0;
}

}  // namespace mt
