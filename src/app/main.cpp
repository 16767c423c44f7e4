// The desktop program: the start-up sequence with the window shell on the
// embedded interface.
#include <utility>

#include "app/startup.hpp"
#include "shell/window_host.hpp"

int main() {
  // The web view's storage and the text-file scope hang off the data folder;
  // when it cannot be found, setup ends the program with the reason.
  auto folder = mt::AppHandle::data_dir_from_environment();
  mt::shell::ShellConfig config;
  config.data_folder = folder ? *folder : std::string();
  mt::shell::Shell shell(std::move(config));
  mt::shell::WindowHost host(shell);
  return mt::start_desktop_program(host);
}
