// The desktop program. Until the window shell lands it runs headless: setup,
// then a wait for a termination signal, then the seal.
#include "app/startup.hpp"

int main() {
  mt::HeadlessHost host;
  return mt::start_desktop_program(host);
}
