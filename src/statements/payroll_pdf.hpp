// payroll_pdf: a stored statement as output. Every page goes into one PDF
// file (saved, exported for a batch or sent), or one page becomes a PNG
// picture for the preview. Statements always come from the snapshot frozen
// in their delivery row; only the branding is read fresh at each render.
//
// The PDF is the same bytes for the same snapshot and branding: its only date
// is the snapshot's `as_of`, and nothing else in it varies between runs.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/db_crypto.hpp"  // Bytes
#include "core/panic.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "statements/branding.hpp"
#include "statements/statement_snapshot.hpp"

namespace mt::statements {

inline constexpr std::string_view kPreviewPage = "preview_page";
inline constexpr std::string_view kPdfSave = "pdf_save";

// Page pictures: 1.3 pixels per point, so A4 is 774 × 1094.
inline constexpr float kPreviewPixelsPerPoint = 1.3f;

// One side of a page picture: points × 1.3 in single precision, rounded half
// away from zero, at least 1.
int preview_pixels(double points);

struct PageImage {
  std::int64_t page = 0;
  std::int64_t pages = 0;
  std::string data_url;  // "data:image/png;base64,..."
};

// Runs one rendering job as the command's blocking worker, on the calling
// thread: its result, or none when the job ended abnormally (an exception,
// logged as a PANIC line).
template <class Job>
auto run_render_job(Job&& job) -> std::optional<decltype(job())> {
  try {
    return std::forward<Job>(job)();
  } catch (...) {
    log_panic(describe_panic(std::current_exception()));
    return std::nullopt;
  }
}

// Every page of the statement in one PDF file; fails with "pdf".
Result<Bytes> render_statement_pdf(const Statement& statement, const Branding& branding);

// Page `page` (from 0) as a PNG data URL on white; "pdf" when the statement
// cannot be laid out or encoded, "preview_page" past the last page.
Result<PageImage> render_statement_page_image(const Statement& statement, const Branding& branding,
                                              std::int64_t page);

// Renders and writes the file at `path` whole (replacing one that is there):
// "pdf" for the render, "pdf_save" for the write. A place
// core/chosen_destination refuses (a file the program holds in `data_dir`,
// a FIFO) is refused with "pdf_save" before the render.
Status save_statement_pdf(const Statement& statement, const Branding& branding, const std::string& path,
                          const std::string& data_dir);

// The folder a batch export creates inside the chosen one:
// "MorvantaTime_" and a new random version-4 UUID.
Result<std::string> statement_export_folder();

// "MorvantaTime_<start>_<end>_<user_id>.pdf", from the snapshot's own date
// texts; "database" when one holds a "/" or a NUL.
Result<std::string> batch_statement_file_name(std::string_view start, std::string_view end, std::int64_t user_id);

// statement_preview, whatsapp_export_statement, whatsapp_export_batch.
void register_payroll_pdf_commands(CommandTable& table);

}  // namespace mt::statements
