// Writing a workbook of 500 and of 100 000 rows x 12 columns (a payroll-like
// mix of names, codes and amounts): time per workbook and its file size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "statements/statements.hpp"

namespace {

// Times write_xlsx_workbook on a table that payroll_table builds before the timed loop, each
// iteration writing the same path in a new temporary folder, whose workbook is measured and then
// removed after the loop.
constexpr int kColumns = 12;

mt::statements::XlsxTable payroll_table(int rows) {
  mt::statements::XlsxTable table;
  table.sheet = "Payroll";
  table.title = "Payroll March 2026";
  table.subtitle = "All branches";
  for (int j = 0; j < kColumns; ++j) table.headers.push_back("Column " + std::to_string(j + 1));
  table.rows.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    auto& row = table.rows.emplace_back();
    row.emplace_back("Employee " + std::to_string(r + 1));
    row.emplace_back("EMP-" + std::to_string(100000 + r));
    for (int j = 2; j < kColumns; ++j) {
      // Spreads empty cells along diagonals: row 6 is blank at j = 11 (6 + 11 = 17). The other
      // amounts lie between 0.00 and 4999.99; row 6 at j = 2 holds (222 + 202) / 100 = 4.24.
      if ((r + j) % 17 == 0) {
        row.emplace_back(std::monostate{});
      } else {
        row.emplace_back(static_cast<double>((r * 37 + j * 101) % 500000) / 100.0);
      }
    }
  }
  return table;
}

void BM_WriteWorkbook(benchmark::State& state) {
  const mt::statements::XlsxTable table = payroll_table(static_cast<int>(state.range(0)));
  // mkdtemp replaces the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/export_xlsx_bench.XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::string path = folder + "/payroll.xlsx";
  for (auto _ : state) {
    auto written = mt::statements::write_xlsx_workbook(folder + "/data", path, table);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      // Leaves the loop and not the function, so the folder is still removed below.
      break;
    }
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) state.counters["file_bytes"] = static_cast<double>(info.st_size);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteWorkbook)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
