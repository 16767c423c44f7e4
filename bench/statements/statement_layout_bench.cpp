// Laying out 500 statements: English and Arabic, of one page and of three;
// time per statement (document built from the snapshot, then set on pages).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "statements/statements.hpp"
#include "statements/statement_fixtures.hpp"

namespace {

// Statements laid out in one pass of the timed loop; the per_statement figure divides by the same
// constant, so changing it keeps the two in step.
constexpr int kStatements = 500;

// The first argument picks the language (0 is English), the second the length: 1 takes the short
// statement, and the registered 3 falls through to the long one.
void BM_LayOutStatements(benchmark::State& state) {
  const std::string locale = state.range(0) == 0 ? "en" : "ar";
  const auto statement = state.range(1) == 1 ? mt::statements::testing::short_statement(locale)
                                             : mt::statements::testing::long_statement(locale);
  const mt::statements::Branding branding{"Cafe Nile", ""};
  std::size_t pages = 0;
  for (auto _ : state) {
    for (int index = 0; index < kStatements; ++index) {
      auto document = mt::statements::build_statement_document(statement, branding);
      if (!document) std::abort();
      auto layout = mt::statements::statement_template(*document);
      if (!layout) std::abort();
      // The same statement is laid out each time, so the last page count stands for the whole
      // pass.
      pages = layout->pages.size();
      benchmark::DoNotOptimize(layout);
    }
  }
  state.counters["pages"] = static_cast<double>(pages);
  // Inverting the rate turns statements per second into seconds per statement: 500 statements in 2
  // s would report 0.004 s.
  state.counters["per_statement"] =
      benchmark::Counter(static_cast<double>(kStatements), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
  state.SetLabel(locale + (state.range(1) == 1 ? ", one page" : ", three pages"));
}
BENCHMARK(BM_LayOutStatements)->ArgsProduct({{0, 1}, {1, 3}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
