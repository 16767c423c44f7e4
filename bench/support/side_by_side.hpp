// Timing for benchmarks that compare a path with its reference measured in
// the same run: the two are run back to back, round after round, so that the
// load of a shared machine falls on both alike, and each is reported by its
// median round. The ratio of the medians is the figure that holds from one
// run to the next.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace mt::bench {

struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
};

inline double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline Timing time_once(const std::function<void()>& work) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = process_cpu_ms();
  work();
  return Timing{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(),
                process_cpu_ms() - cpu};
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Medians {
  Timing path;
  Timing reference;
};

// `prepare` runs before every round of either and is not timed.
inline Medians side_by_side(int rounds, const std::function<void()>& prepare, const std::function<void()>& path,
                            const std::function<void()>& reference) {
  std::vector<double> path_wall, path_cpu, reference_wall, reference_cpu;
  for (int round = 0; round < rounds; ++round) {
    prepare();
    const Timing r = time_once(reference);
    reference_wall.push_back(r.wall_ms);
    reference_cpu.push_back(r.cpu_ms);
    prepare();
    const Timing p = time_once(path);
    path_wall.push_back(p.wall_ms);
    path_cpu.push_back(p.cpu_ms);
  }
  return Medians{{median(path_wall), median(path_cpu)}, {median(reference_wall), median(reference_cpu)}};
}

}  // namespace mt::bench
