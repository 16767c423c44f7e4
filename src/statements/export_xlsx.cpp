/*
 * Turns one table into a one-sheet workbook and puts it at the caller's path. The command handler
 * reads and checks the arguments, then a blocking worker resolves the data folder and runs
 * write_xlsx_workbook. That function has build_workbook assemble the file in a memory file, reads
 * the bytes back through the same path and passes them to write_chosen_destination, so the
 * destination comes into play only once the workbook is complete. The number of headers governs
 * cell writing, the filter and the widths alike. The first error ends the work and is handed up as
 * text.
 */
#include "statements/export_xlsx.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/chosen_destination.hpp"
#include "core/os_error.hpp"
#include "core/text_encoding.hpp"
#include "dispatch/blocking_worker.hpp"

namespace mt::statements {
namespace {

constexpr std::string_view kDefaultSheetName = "Sheet1";
constexpr std::string_view kRemovedFromSheetNames = "[]:*?/\\";
constexpr std::size_t kMaxSheetNameCharacters = 31;

// Column widths in characters of the default font.
constexpr std::size_t kNumberWidth = 8;
constexpr std::size_t kWidthPadding = 2;
constexpr std::size_t kMinWidth = 8;
constexpr std::size_t kMaxWidth = 42;
constexpr std::size_t kMinNumberColumnWidth = 10;

// Given to invalid_args when a cell is a boolean, an array or an object, so this wording is part
// of the refusal of `rows`.
constexpr std::string_view kCellIsNoVariant = "data did not match any variant of untagged enum XlsxCell";

std::string writer_text(lxw_error error) { return lxw_strerror(error); }

// Turns the writer's status code into a Status, so that build_workbook can return a failure
// unchanged.
Status checked(lxw_error error) {
  if (error != LXW_NO_ERROR) return fail(writer_text(error));
  return {};
}

// An index past the sheet is left for the writer to refuse with its own
// text; this only keeps one that does not fit the writer's index types from
// wrapping back into the sheet.
lxw_row_t row_at(std::uint64_t row) { return static_cast<lxw_row_t>(std::min<std::uint64_t>(row, LXW_ROW_MAX)); }
// Column indexes are 16 bits wide in the writer: uncapped, column 65536 would become 0 and
// overwrite column A. Capped, it becomes LXW_COL_MAX, one past the last valid index, which the
// writer refuses.
lxw_col_t column_at(std::uint64_t column) {
  return static_cast<lxw_col_t>(std::min<std::uint64_t>(column, LXW_COL_MAX));
}

// Frees the workbook on the early returns of build_workbook. The last step releases the pointer
// first, because workbook_close does the freeing there.
struct WorkbookFree {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

// The writer assembles the file in an anonymous memory file, so that creating
// and writing the real file is one step of our own: its failure then reads as
// the operating system's text, and a failure of the writer's own assembly
// leaves an existing file untouched.
class MemoryFile {
 public:
  // Close-on-exec keeps the descriptor out of programs started meanwhile. The error text must be
  // taken straight after the failed call, before anything else changes errno.
  static Result<MemoryFile> create() {
    const int fd = ::memfd_create("workbook", MFD_CLOEXEC);
    if (fd < 0) return fail(last_os_error_text());
    return MemoryFile(fd);
  }
  // Leaves -1 behind in the source, so the descriptor is closed by one object only when create()
  // moves the file into its Result.
  MemoryFile(MemoryFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  MemoryFile& operator=(MemoryFile&&) = delete;
  // Closing the descriptor gives up the memory file, and path() names that descriptor by number,
  // so the path must not be used after the object is gone.
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A name under which the writer opens the file anew.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  explicit MemoryFile(int fd) : fd_(fd) {}
  int fd_;
};

// One width per header: the longest header or cell plus 2, held between 8 and 42. A longest text
// of 12 characters gives 14, one of 3 gives 8 and one of 60 gives 42.
std::vector<double> column_widths(const XlsxTable& table) {
  const std::size_t n = table.headers.size();
  std::vector<std::size_t> largest(n);
  std::vector<bool> holds_text(n, false);
  for (std::size_t j = 0; j < n; ++j) largest[j] = character_count(table.headers[j]);
  for (const auto& row : table.rows) {
    // Rows may be shorter or longer than the headers; cells past the last header are ignored here,
    // just as build_workbook does not write them.
    for (std::size_t j = 0; j < std::min(n, row.size()); ++j) {
      std::size_t length = 0;
      if (std::holds_alternative<double>(row[j])) {
        // A number counts as 8 characters whatever its digits, since how it will be displayed is
        // not worked out here.
        length = kNumberWidth;
      } else if (const auto* text = std::get_if<std::string>(&row[j])) {
        length = character_count(*text);
        holds_text[j] = true;
      }
      largest[j] = std::max(largest[j], length);
    }
  }
  std::vector<double> widths(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t width = std::min(std::max(largest[j] + kWidthPadding, kMinWidth), kMaxWidth);
    // A number already leads to 8 + 2 = 10, so this floor matters for a column with neither
    // numbers nor texts: a header of 3 characters gives 8 above and 10 here. An empty string
    // counts as text and keeps the floor at 8.
    if (!holds_text[j]) width = std::max(width, kMinNumberColumnWidth);
    widths[j] = static_cast<double>(width);
  }
  return widths;
}

// The writer takes texts as C strings and escapes 01-1F itself; a NUL would
// end the text there, so it goes in as its escape, which reads back as NUL.
std::string workbook_text(const std::string& text) {
  // "A", NUL, "B" becomes "A_x0000_B". The writer is handed the longer form, so each NUL takes
  // seven characters of its string length limit.
  constexpr std::string_view kNulEscape = "_x0000_";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') escaped += kNulEscape;
    else escaped.push_back(c);
  }
  return escaped;
}

Status write_text(lxw_worksheet* sheet, std::uint64_t row, std::uint64_t column, const std::string& text,
                  lxw_format* format) {
  return checked(worksheet_write_string(sheet, row_at(row), column_at(column), workbook_text(text).c_str(), format));
}

// An empty cell succeeds without calling the writer, so its place in the sheet stays unset.
Status write_cell(lxw_worksheet* sheet, std::uint64_t row, std::uint64_t column, const XlsxCell& cell) {
  if (const auto* number = std::get_if<double>(&cell)) {
    return checked(worksheet_write_number(sheet, row_at(row), column_at(column), *number, nullptr));
  }
  if (const auto* text = std::get_if<std::string>(&cell)) {
    return write_text(sheet, row, column, *text, nullptr);
  }
  return {};
}

// Every step up to the assembled file; nothing reaches `output` before the
// last one.
Status build_workbook(const std::string& output, const XlsxTable& table) {
  WorkbookPtr workbook(workbook_new(output.c_str()));
  if (!workbook) return fail(writer_text(LXW_ERROR_MEMORY_MALLOC_FAILED));

  const std::string name = xlsx_sheet_name(table.sheet);
  // Checked separately because workbook_add_worksheet only returns null for a bad name, which
  // would read as a lack of memory below. Cleaning does not rule out every bad name: an apostrophe
  // at either end passes xlsx_sheet_name, and the writer refuses it.
  if (auto valid = checked(workbook_validate_sheet_name(workbook.get(), name.c_str())); !valid) return valid;
  // The sheet and both formats belong to the workbook and go with it, so they are never freed
  // singly.
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), name.c_str());
  lxw_format* bold = workbook_add_format(workbook.get());
  lxw_format* header = workbook_add_format(workbook.get());
  if (sheet == nullptr || bold == nullptr || header == nullptr) return fail(writer_text(LXW_ERROR_MEMORY_MALLOC_FAILED));
  format_set_bold(bold);
  format_set_bold(header);
  format_set_bottom(header, LXW_BORDER_THIN);

  if (auto written = write_text(sheet, 0, 0, table.title, bold); !written) return written;
  // Zero-based, and the anchor for everything below it: data row r lands at header_row + 1 + r.
  // With a subtitle the headers are in sheet row 3 and the data starts in row 4.
  std::uint64_t header_row = 1;
  if (table.subtitle) {
    if (auto written = write_text(sheet, 1, 0, *table.subtitle, nullptr); !written) {
      return written;
    }
    header_row = 2;
  }
  const std::size_t n = table.headers.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto written = write_text(sheet, header_row, i, table.headers[i], header);
    if (!written) return written;
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    for (std::size_t j = 0; j < std::min(n, row.size()); ++j) {
      if (auto written = write_cell(sheet, header_row + 1 + r, j, row[j]); !written) return written;
    }
  }

  // Without headers there is no column to filter, and n - 1 would wrap around to a huge index.
  if (n > 0) {
    // The range takes in the header row and all data rows: with a subtitle and three rows it runs
    // from index 2 to 5.
    auto filtered = checked(worksheet_autofilter(sheet, row_at(header_row), 0, row_at(header_row + table.rows.size()),
                                                 column_at(n - 1)));
    if (!filtered) return filtered;
    worksheet_freeze_panes(sheet, row_at(header_row + 1), 0);
    const std::vector<double> widths = column_widths(table);
    for (std::size_t j = 0; j < n; ++j) {
      if (auto set = checked(worksheet_set_column(sheet, column_at(j), column_at(j), widths[j], nullptr)); !set) return set;
    }
  }

  // workbook_close frees the workbook whatever it returns.
  return checked(workbook_close(workbook.release()));
}

// The command layer's reading of `rows`: each cell tried as a number, a text,
// then null; any other value refuses the whole call.
Result<std::vector<std::vector<XlsxCell>>> read_rows(const CommandContext& call) {
  // The outer shape, a list of lists, is settled here; the loop below then judges each cell by its
  // JSON type.
  auto given = call.required<std::vector<std::vector<json>>>("rows");
  if (!given) return fail(given.error());
  std::vector<std::vector<XlsxCell>> rows;
  rows.reserve(given->size());
  for (const auto& given_row : *given) {
    auto& row = rows.emplace_back();
    row.reserve(given_row.size());
    for (const json& value : given_row) {
      if (value.is_number()) {
        row.emplace_back(value.get<double>());
      } else if (value.is_string()) {
        row.emplace_back(value.get<std::string>());
      } else if (value.is_null()) {
        row.emplace_back(std::monostate{});
      } else {
        return fail(call.invalid_args("rows", kCellIsNoVariant));
      }
    }
  }
  return rows;
}

// Arguments are read in a fixed order, so when several are wrong the first one here is the one
// reported. `path` comes earlier still, in the command handler.
Result<XlsxTable> read_table(const CommandContext& call) {
  XlsxTable table;
  auto sheet = call.required<std::string>("sheet");
  if (!sheet) return fail(sheet.error());
  table.sheet = std::move(*sheet);
  auto title = call.required<std::string>("title");
  if (!title) return fail(title.error());
  table.title = std::move(*title);
  auto subtitle = call.optional<std::string>("subtitle");
  if (!subtitle) return fail(subtitle.error());
  table.subtitle = std::move(*subtitle);
  auto headers = call.required<std::vector<std::string>>("headers");
  if (!headers) return fail(headers.error());
  table.headers = std::move(*headers);
  auto rows = read_rows(call);
  if (!rows) return fail(rows.error());
  table.rows = std::move(*rows);
  return table;
}

}  // namespace

// Trimming follows the removal, so that white space inside removed brackets goes too: "[ Pay ]"
// becomes "Pay". Removing byte by byte cannot split a UTF-8 character, because the removed
// characters are ASCII and no byte of a multi-byte character is.
std::string xlsx_sheet_name(std::string_view requested) {
  std::string kept;
  for (const char c : requested) {
    if (kRemovedFromSheetNames.find(c) == std::string_view::npos) kept.push_back(c);
  }
  const std::string_view trimmed = trim_unicode_white_space(kept);
  if (trimmed.empty()) return std::string(kDefaultSheetName);
  return std::string(first_characters(trimmed, kMaxSheetNameCharacters));
}

Result<std::string> write_xlsx_workbook(const std::string& data_dir, const std::string& path, const XlsxTable& table) {
  auto memory = MemoryFile::create();
  if (!memory) return fail(memory.error());
  if (auto built = build_workbook(memory->path(), table); !built) return fail(built.error());
  // Opening the path anew starts reading at the beginning. `memory` has to stay alive until this
  // read is done.
  auto bytes = read_file_bytes(memory->path());
  if (!bytes) return fail(bytes.error());
  if (auto written = write_chosen_destination(data_dir, path, *bytes, kExportFileMode); !written) {
    return fail(written.error());
  }
  return path;
}

void register_export_xlsx_commands(CommandTable& table) {
  table.add("export_xlsx", [](CommandContext& call) -> CommandResult {
    auto path = call.required<std::string>("path");
    if (!path) return fail(path.error());
    auto contents = read_table(call);
    if (!contents) return fail(contents.error());
    // The job holds `path`, `contents` and `call` by reference, so it must have ended before this
    // handler returns.
    return run_blocking_worker(kExportXlsxTaskFailed, [&]() -> Result<std::string> {
      auto data_dir = resolve_app_data_dir(call.app());
      if (!data_dir) return fail(data_dir.error());
      return write_xlsx_workbook(*data_dir, *path, *contents);
    });
  });
}

}  // namespace mt::statements
