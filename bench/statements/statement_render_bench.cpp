// Rendering 500 statements: to PDF files, to page pictures (page 0, as the
// preview asks), and a batch export of 500 (each rendered and written whole
// into one new folder). Time per statement.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/atomic_file.hpp"
#include "statements/statements.hpp"
#include "statements/statement_fixtures.hpp"

namespace {

constexpr int kStatements = 500;

// Built once by each benchmark before its timed loop, so making the fixture is not part of the
// measured time.
mt::statements::Statement statement_for(const benchmark::State& state) {
  const std::string locale = state.range(0) == 0 ? "en" : "ar";
  return mt::statements::testing::full_statement(locale);
}

// Shared ending of the three benchmarks. It assumes that each pass of the timed loop handled
// exactly kStatements statements; a loop with another count would report a wrong time per
// statement.
void per_statement(benchmark::State& state) {
  state.counters["per_statement"] = benchmark::Counter(
      static_cast<double>(kStatements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(0) == 0 ? "en" : "ar");
}

void BM_RenderPdf(benchmark::State& state) {
  const auto statement = statement_for(state);
  const mt::statements::Branding branding{"Cafe Nile", ""};
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int index = 0; index < kStatements; ++index) {
      auto pdf = mt::statements::render_statement_pdf(statement, branding);
      if (!pdf) std::abort();
      // Overwritten on each pass rather than summed, so the counter shows the size of one PDF and
      // not of all 500.
      bytes = pdf->size();
    }
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  per_statement(state);
}
BENCHMARK(BM_RenderPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderPagePicture(benchmark::State& state) {
  const auto statement = statement_for(state);
  const mt::statements::Branding branding{"Cafe Nile", ""};
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int index = 0; index < kStatements; ++index) {
      auto image = mt::statements::render_statement_page_image(statement, branding, 0);
      if (!image) std::abort();
      // Measures the picture as its data URL text, which is what the counter's name refers to, not
      // the size of the raw image.
      bytes = image->data_url.size();
    }
  }
  state.counters["data_url_bytes"] = static_cast<double>(bytes);
  per_statement(state);
}
BENCHMARK(BM_RenderPagePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportBatch(benchmark::State& state) {
  const auto statement = statement_for(state);
  const mt::statements::Branding branding{"Cafe Nile", ""};
  // The folder name is fixed, so two runs at once on the same machine would delete each other's
  // files.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "mt-statement-export-bench";
  for (auto _ : state) {
    // Clears what an aborted earlier run may have left. Both this and creating the folder fall
    // inside the timed loop, but with a single iteration the folder is normally absent and they
    // cost little beside 500 files.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The folder is opened once per batch and the files are written relative to this descriptor.
    // O_DIRECTORY makes the open fail if the path is anything but a directory.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) std::abort();
    for (int index = 0; index < kStatements; ++index) {
      auto pdf = mt::statements::render_statement_pdf(statement, branding);
      // The period is the same for the whole batch; the index is the only argument that differs
      // from one file name to the next.
      auto name = mt::statements::batch_statement_file_name(statement.start, statement.end, index);
      if (!pdf || !name || !mt::write_file_atomically_at(fd, *name, *pdf)) std::abort();
    }
    ::close(fd);
  }
  // The last cleanup comes after the loop, so deleting the 500 files is not timed.
  std::filesystem::remove_all(folder);
  per_statement(state);
}
BENCHMARK(BM_ExportBatch)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
