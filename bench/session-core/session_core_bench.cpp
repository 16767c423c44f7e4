// Pairing throughput on a shop-sized history: 500 employees over two years,
// 1,000,000 punches, reported as punches per second. The Node benchmark next
// to this file generates the same punches for the WebAssembly module.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/dates.hpp"
#include "session-core/session_abi.hpp"
#include "session-core/session_core.hpp"

namespace mt::session_core {
namespace {

constexpr std::int64_t kEmployees = 500;
constexpr std::int64_t kDays = 730;
constexpr std::int64_t kEmployeeDays = kEmployees * kDays;
constexpr std::int64_t kPunches = 1'000'000;
// Punches beyond the check-in and check-out of every employee-day, spread
// evenly: half are near-duplicate check-ins, half are mid-shift punches.
constexpr std::int64_t kExtraPunches = kPunches - 2 * kEmployeeDays;

// Day by day, as terminals deliver them: every fifth employee works an
// evening shift from 18:00 into the next date, the others 08:00 to 16:30,
// each with a few minutes of scatter.
std::vector<CorePunch> generate_punches() {
  std::vector<CorePunch> punches;
  punches.reserve(kPunches);
  const std::int64_t first_day = Date{2023, 1, 1}.days_since_epoch();
  std::int64_t id = 0;
  for (std::int64_t i = 0; i < kEmployeeDays; ++i) {
    const std::int64_t day = i / kEmployees;
    const std::int64_t employee = i % kEmployees;
    const bool evening = employee % 5 == 0;
    const std::int64_t start = (first_day + day) * 86400 + (evening ? 18 * 3600 : 8 * 3600) + ((i * 7919) % 21 - 10) * 60;
    const std::int64_t end = start + (evening ? 8 * 3600 : 8 * 3600 + 1800) + ((i * 104729) % 31 - 15) * 60;
    const std::string user = std::to_string(1000 + employee);
    auto add = [&](std::int64_t at, std::int64_t kind) {
      punches.push_back({++id, user, format_timestamp(DateTime::from_seconds_since_epoch(at)), kind});
    };
    add(start, 0);
    if ((i + 1) * kExtraPunches / kEmployeeDays != i * kExtraPunches / kEmployeeDays) {
      add(i % 2 == 0 ? start + 40 : start + 4 * 3600, 2);
    }
    add(end, 1);
  }
  return punches;
}

const std::vector<CorePunch>& punches() {
  static const std::vector<CorePunch> generated = generate_punches();
  return generated;
}

void pair(benchmark::State& state, const SessionOptions& options) {
  const auto& input = punches();
  std::size_t sessions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CorePunch> copy = input;  // the call owns its punches
    state.ResumeTiming();
    auto result = pair_punches_into_sessions(std::move(copy), options);
    state.PauseTiming();  // freeing the result is not pairing
    benchmark::DoNotOptimize(result.data());
    sessions = result.size();
    result = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.counters["sessions"] = static_cast<double>(sessions);
}

void BM_PairCalendarDays(benchmark::State& state) { pair(state, SessionOptions{}); }

void BM_PairBusinessDays(benchmark::State& state) {
  SessionOptions options;
  options.business_day_start_minutes = 540;
  options.business_day_end_minutes = 240;
  options.capture_buffer_minutes = 60;
  pair(state, options);
}

// The JSON entry the WebAssembly module runs, natively: reading the request,
// pairing and writing the reply.
void BM_JsonEntry(benchmark::State& state) {
  std::string request = R"({"rounding_minutes":0,"max_session_hours":11,"punches":[)";
  bool first = true;
  for (const auto& p : punches()) {
    if (!first) request += ',';
    first = false;
    request += R"({"id":)" + std::to_string(p.id) + R"(,"user_id":")" + p.user_id + R"(","timestamp":")" +
               p.timestamp + R"(","punch":)" + std::to_string(p.punch) + "}";
  }
  request += "]}";
  for (auto _ : state) benchmark::DoNotOptimize(compute_sessions_json(request));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(punches().size()));
  state.counters["request_MB"] = static_cast<double>(request.size()) / 1e6;
}

BENCHMARK(BM_PairCalendarDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairBusinessDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonEntry)->Unit(benchmark::kMillisecond);

// The JSON entry on a request file, for the Node benchmark that measures the
// WebAssembly module on the same request: prints the median milliseconds of
// `rounds` calls and the reply length.
int time_request_file(const char* path, int rounds) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string request = text.str();
  std::vector<double> times;
  std::size_t reply_length = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto started = std::chrono::steady_clock::now();
    const auto reply = compute_sessions_json(request);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    if (!reply) return 1;
    reply_length = reply->size();
  }
  std::sort(times.begin(), times.end());
  std::printf("{\"median_ms\": %.3f, \"reply_length\": %zu}\n", times[times.size() / 2], reply_length);
  return 0;
}

}  // namespace
}  // namespace mt::session_core

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--request-file") == 0) {
    return mt::session_core::time_request_file(argv[2], std::atoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
