// Reading and importing a terminal USB export file of 100 000 punches, in
// lines per second. The import is also measured beside SQLite's own floor for
// its write, in the same run: a plain prepared INSERT of the same rows into
// the same table of a fresh database, in one transaction.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/side_by_side.hpp"

#include "terminal/usb_import.hpp"

#include "core/migrations.hpp"

namespace {

constexpr int kLines = 100000;


class BenchFolder {
 public:
  BenchFolder() {
    char pattern[] = "/tmp/usb_export_bench.XXXXXX";
    path_ = mkdtemp(pattern);
    std::ofstream out(file());
    // Distinct times ten minutes and a bit apart, spread over 300 employees.
    const std::int64_t start = mt::DateTime{{2024, 1, 1}, 0, 0, 0}.seconds_since_epoch();
    for (int i = 0; i < kLines; ++i) {
      const auto time = mt::DateTime::from_seconds_since_epoch(start + std::int64_t{i} * 613);
      out << (i % 300 + 1) << '\t' << mt::format_timestamp(time) << "\t1\t" << (i % 6) << '\n';
    }
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  std::string file() const { return path_ + "/punches.txt"; }
  std::string database() const { return path_ + "/attendance.db"; }

 private:
  std::string path_;
};

// A migrated database at `path`, replacing whatever was there.
bool fresh_database(const std::string& path) {
  std::filesystem::remove(path);
  auto created = mt::db::Connection::open(path, mt::db::OpenMode::Create);
  return created && mt::run_migrations(*created);
}

const BenchFolder& folder() {
  static const BenchFolder instance;
  return instance;
}

void BM_ReadAndParseUsbFile(benchmark::State& state) {
  const std::string path = folder().file();
  for (auto _ : state) {
    auto file = mt::terminal::read_usb_file(path);
    std::size_t rows = 0;
    for (const auto& line : mt::terminal::usb_data_lines(*file)) {
      const auto columns = mt::terminal::split_usb_line(line, file->delimiter);
      rows += mt::terminal::parse_usb_attendance_line(columns).has_value();
    }
    if (rows != kLines) {
      state.SkipWithError("unexpected row count");
      break;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadAndParseUsbFile)->Unit(benchmark::kMillisecond);

void BM_ImportUsbFile(benchmark::State& state) {
  const std::string path = folder().file();
  const std::string database = folder().database();
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    state.PauseTiming();
    if (!fresh_database(database)) {
      state.SkipWithError("cannot create the database");
      break;
    }
    state.ResumeTiming();
    auto result = mt::terminal::run_usb_import(
        path, [&] { return mt::db::Connection::open(database); }, cancel, nullptr);
    if (!result || result->inserted != kLines) {
      state.SkipWithError("import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ImportUsbFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 2 000-line import into a fresh database, after (argument 1) or without
// (argument 0) an earlier import of a file whose one line carries a 10 MB user
// number. That line is invalid and passed over, so both run at one speed; were
// it stored, every insert near its key would re-read it.
void BM_ImportAfterAnOversizedUserNumber(benchmark::State& state) {
  const std::string base = folder().file();
  const std::string huge = base + ".huge";
  const std::string small = base + ".2000";
  const std::string database = folder().database() + ".oversized";
  {
    std::ofstream out(huge);
    out << std::string(10 * 1024 * 1024, '7') << "\t2023-12-31 08:00:00\t1\t0\n";
    std::ofstream lines(small);
    const std::int64_t start = mt::DateTime{{2024, 1, 1}, 0, 0, 0}.seconds_since_epoch();
    for (int i = 0; i < 2000; ++i) {
      const auto time = mt::DateTime::from_seconds_since_epoch(start + std::int64_t{i} * 613);
      lines << (7777770 + i % 20) << '\t' << mt::format_timestamp(time) << "\t1\t0\n";
    }
  }
  std::atomic<bool> cancel{false};
  auto open = [&] { return mt::db::Connection::open(database); };
  for (auto _ : state) {
    state.PauseTiming();
    if (!fresh_database(database)) {
      state.SkipWithError("cannot create the database");
      break;
    }
    if (state.range(0) == 1) (void)mt::terminal::run_usb_import(huge, open, cancel, nullptr);
    state.ResumeTiming();
    auto result = mt::terminal::run_usb_import(small, open, cancel, nullptr);
    if (!result || result->inserted != 2000) {
      state.SkipWithError("import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ImportAfterAnOversizedUserNumber)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kRounds = 5;

void import_file(const std::string& path, const std::string& database) {
  std::atomic<bool> cancel{false};
  auto result = mt::terminal::run_usb_import(
      path, [&] { return mt::db::Connection::open(database); }, cancel, nullptr);
  if (!result || result->inserted != kLines) std::abort();
}

void plain_insert(const std::vector<mt::terminal::UsbAttendanceRow>& rows, const std::string& database) {
  auto connection = mt::db::Connection::open(database);
  if (!connection || !connection->exec("BEGIN")) std::abort();
  auto insert = connection->prepare(
      "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp, source) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?1, ?7)");
  if (!insert) std::abort();
  for (const auto& row : rows) {
    if (!insert->bind_all(row.timestamp, row.user_id, static_cast<int>(row.status), static_cast<int>(row.punch),
                          row.punch_label, row.device_serial, row.source) ||
        !insert->run() || !insert->reset())
      std::abort();
  }
  if (!connection->exec("COMMIT")) std::abort();
}

// The import's rate against the plain insert's, printed after the other
// benchmarks have run.
void compare_with_plain_insert() {
  const std::string path = folder().file();
  const std::string database = folder().database();
  std::vector<mt::terminal::UsbAttendanceRow> rows;
  auto file = mt::terminal::read_usb_file(path);
  for (const auto& line : mt::terminal::usb_data_lines(*file)) {
    rows.push_back(*mt::terminal::parse_usb_attendance_line(mt::terminal::split_usb_line(line, file->delimiter)));
  }
  const auto medians = mt::bench::side_by_side(
      kRounds, [&] { if (!fresh_database(database)) std::abort(); }, [&] { import_file(path, database); },
      [&] { plain_insert(rows, database); });
  const auto rate = [](double ms) { return kLines / ms; };  // thousand lines per second
  std::printf("usb import of %d lines, median of %d rounds\n", kLines, kRounds);
  std::printf("  import (read, parse, write)  %7.0f ms wall %7.0f ms cpu  %6.1f k lines/s\n", medians.path.wall_ms,
              medians.path.cpu_ms, rate(medians.path.wall_ms));
  std::printf("  plain prepared INSERT        %7.0f ms wall %7.0f ms cpu  %6.1f k lines/s\n",
              medians.reference.wall_ms, medians.reference.cpu_ms, rate(medians.reference.wall_ms));
  std::printf("  import rate / plain-insert rate: %.0f %% wall, %.0f %% cpu\n",
              100 * medians.reference.wall_ms / medians.path.wall_ms, 100 * medians.reference.cpu_ms / medians.path.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_plain_insert();
  return 0;
}
