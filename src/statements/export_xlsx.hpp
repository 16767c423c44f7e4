// export_xlsx: one titled table written as a one-sheet XLSX workbook at a path
// the caller names. It knows nothing of payroll: the caller supplies every
// text and value. The program decides the sheet name, which cell holds what,
// the two cell formats, the filter on the header row, the frozen rows above
// the data and the column widths; libxlsxwriter produces the file.
//
// The workbook is written as a new file beside the destination and renamed
// over it, so an existing file's other names keep their content; two calls
// naming one path are not serialised. It never replaces a file the program
// holds, nor anything that is not a regular file (core/chosen_destination).
// Texts go in whole: control characters, NUL included, are written as the
// workbook's "_xHHHH_" escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::statements {

inline constexpr std::string_view kExportXlsxTaskFailed = "export_xlsx task failed: ";

// One data cell: a number (64-bit floating point, so integers beyond 2^53
// lose precision), a text, or nothing (the cell is not written).
using XlsxCell = std::variant<double, std::string, std::monostate>;

struct XlsxTable {
  std::string sheet;                    // requested name, cleaned by xlsx_sheet_name
  std::string title;                    // cell A1, bold
  std::optional<std::string> subtitle;  // cell A2 when given, also when empty
  std::vector<std::string> headers;     // their number fixes the number of columns
  std::vector<std::vector<XlsxCell>> rows;
};

// Without the seven characters [ ] : * ? / and backslash, trimmed of Unicode
// white space, cut to 31 characters; "Sheet1" when nothing is left.
std::string xlsx_sheet_name(std::string_view requested);

// Builds the workbook and writes it to `path`; returns `path`. Failures read
// as libxlsxwriter's own text (a limit, a string length, a sheet name), with
// nothing written, as a refusal of core/chosen_destination (`data_dir` is the
// program's data folder), or as the operating system's text of the file step.
// Blocks: call it from a worker.
Result<std::string> write_xlsx_workbook(const std::string& data_dir, const std::string& path, const XlsxTable& table);

// export_xlsx (path, sheet, title, subtitle, headers, rows).
void register_export_xlsx_commands(CommandTable& table);

}  // namespace mt::statements
