/*
 * Renders stored pay statements as PDF files or as PNG page previews, and serves the commands for
 * one preview, one saved file and a whole batch. Each command reads its arguments, takes the
 * shared side of the database lock, loads the frozen statements and the current branding, and
 * renders through run_render. PDF and preview start from the same lay_out, after which write_pdf
 * draws every page and page_png a single one. A single PDF goes through write_chosen_destination,
 * while a batch is written into a new folder held open by descriptor.
 */
#include "statements/payroll_pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "core/atomic_file.hpp"
#include "core/chosen_destination.hpp"
#include "core/db_queries.hpp"
#include "core/db_crypto.hpp"
#include "core/panic.hpp"
#include "core/text_encoding.hpp"
#include "statements/statement_branding.hpp"
#include "statements/statement_document.hpp"
#include "statements/statement_layout.hpp"
#include "statements/payroll_statements.hpp"

namespace mt::statements {
namespace {

// Starts both the batch folder's name and the names of the files inside it.
constexpr std::string_view kFilePrefix = "MorvantaTime_";
constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

std::string code(std::string_view text) { return std::string(text); }

using SurfacePointer = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPointer = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Cairo hands over the PDF in pieces, in order. `closure` is the buffer of write_pdf, which must
// outlive any writing by the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<Bytes*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t append_text(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// True when `count` ASCII digits start at `at`; text that is too short gives false rather than a
// read past its end. The cast matters because isdigit is undefined for negative char values.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                     text.begin() + static_cast<std::ptrdiff_t>(at + count),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The file's creation date, from the snapshot's local "YYYY-MM-DD HH:MM".
// Left unset, the PDF writer would stamp the current time and no two renders
// would match; a snapshot without that form dates the file at the epoch.
std::string creation_date(std::string_view as_of) {
  // The length is tested first, which keeps the fixed indexes in range. Only the form is judged,
  // not the calendar: a month of 99 would pass.
  const bool dated = as_of.size() == 16 && digits_at(as_of, 0, 4) && as_of[4] == '-' && digits_at(as_of, 5, 2) &&
                     as_of[7] == '-' && digits_at(as_of, 8, 2) && as_of[10] == ' ' && digits_at(as_of, 11, 2) &&
                     as_of[13] == ':' && digits_at(as_of, 14, 2);
  if (!dated) return "1970-01-01T00:00:00";
  // "2024-03-05 14:30" becomes "2024-03-05T14:30:00"; the seconds are fixed, as the snapshot has
  // none.
  return std::string(as_of.substr(0, 10)) + "T" + std::string(as_of.substr(11, 5)) + ":00";
}

// The common start of PDF and preview, so both show the same pages for the same statement and
// branding.
Result<StatementLayout> lay_out(const Statement& statement, const Branding& branding) {
  auto document = build_statement_document(statement, branding);
  if (!document) return fail(document.error());
  return statement_template(*document);
}

Result<Bytes> write_pdf(const StatementLayout& layout, std::string_view as_of) {
  // Declared before the surface and so destroyed after it, since the surface writes into this
  // buffer through append_bytes.
  Bytes bytes;
  SurfacePointer surface(
      cairo_pdf_surface_create_for_stream(append_bytes, &bytes, statement_page_width, statement_page_height),
      cairo_surface_destroy);
  const std::string date = creation_date(as_of);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
  {
    // The inner scope drops the context before the surface is finished.
    ContextPointer context(cairo_create(surface.get()), cairo_destroy);
    for (const StatementPage& page : layout.pages) {
      page.draw(context.get());
      // Emits the page and leaves a blank one for the next round of the loop.
      cairo_show_page(context.get());
    }
    // A Cairo context keeps its first error and ignores later drawing, so one check after the loop
    // covers all pages.
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return fail(code(statement_render_error));
  }
  // The end of the PDF is written only now. Without this call the buffer would be returned
  // incomplete, and the status below could not tell of a failure in these last writes.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail(code(statement_render_error));
  return bytes;
}

Result<std::string> page_png(const StatementPage& page) {
  const int width = preview_pixels(statement_page_width);
  const int height = preview_pixels(statement_page_height);
  SurfacePointer surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  {
    ContextPointer context(cairo_create(surface.get()), cairo_destroy);
    // A new RGB24 surface is black, so the paper has to be painted before the page is drawn.
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    // The layout draws in points; scaling lets the same drawing code fill the preview's pixels.
    cairo_scale(context.get(), kPreviewPixelsPerPoint, kPreviewPixelsPerPoint);
    page.draw(context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return fail(code(statement_render_error));
  }
  // Collected as a string because it goes straight into the base64 encoder.
  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), append_text, &png) != CAIRO_STATUS_SUCCESS) {
    return fail(code(statement_render_error));
  }
  return png;
}

// A job that ended abnormally fails the command with "pdf".
template <class Job>
auto run_render(Job&& job) -> decltype(job()) {
  // Two layers of result meet here: the outer one tells whether the job ran to its end, the inner
  // one is the job's own answer and is passed on with its own error.
  auto done = run_render_job(std::forward<Job>(job));
  if (!done) return fail(code(statement_render_error));
  return std::move(*done);
}

// The statement frozen in delivery `delivery_id`, read on a connection of
// its own that is closed before rendering starts.
Result<Statement> read_delivery_statement(const AppHandle& app, const std::string& delivery_id) {
  std::string snapshot;
  {
    auto connection = open_statements_database(app);
    if (!connection) return fail(connection.error());
    auto row = read_delivery_snapshot(*connection, delivery_id);
    // A failed read and an unknown delivery give the same answer, kBatchMissing. A snapshot that
    // is found but cannot be parsed gives kDatabaseError below.
    if (!row || !*row) return fail(code(kBatchMissing));
    snapshot = std::move(**row);
  }
  auto statement = read_statement_json(snapshot);
  if (!statement) return fail(code(kDatabaseError));
  return statement;
}

// The stored statement and the current branding, in the order their
// failures are reported.
struct RenderInput {
  // Kept along with the statement because save_statement_pdf needs it to judge the destination.
  std::string data_dir;
  Statement statement;
  Branding branding;
};

Result<RenderInput> read_render_input(const AppHandle& app, const std::string& delivery_id) {
  auto statement = read_delivery_statement(app, delivery_id);
  if (!statement) return fail(statement.error());
  auto data_dir = resolve_app_data_dir(app);
  if (!data_dir) return fail(data_dir.error());
  auto branding = read_branding(*data_dir);
  if (!branding) return fail(branding.error());
  return RenderInput{std::move(*data_dir), std::move(*statement), std::move(*branding)};
}

// Answers with one page as a data URL and the total number of pages. `page` counts from zero, and
// its upper limit is checked only after the layout, when the number of pages is known.
CommandResult statement_preview(CommandContext& call) {
  auto delivery_id = call.required<std::string>("deliveryId");
  if (!delivery_id) return fail(delivery_id.error());
  auto page = call.required<std::uint32_t>("page");
  if (!page) return fail(page.error());

  // Taken after the arguments are read, so a malformed call is refused without waiting for the
  // lock. It is held to the end of the command, rendering included.
  std::shared_lock read_side(call.db_lock());
  auto input = read_render_input(call.app(), *delivery_id);
  if (!input) return fail(input.error());
  auto image = run_render([&] { return render_statement_page_image(input->statement, input->branding, *page); });
  if (!image) return fail(image.error());
  // The ordered variant keeps the keys in the order they are set here; plain json would sort them
  // by name.
  nlohmann::ordered_json reply;
  reply["page"] = image->page;
  reply["pages"] = image->pages;
  reply["image_data_url"] = std::move(image->data_url);
  return json(std::move(reply));
}

// Saves one delivery's statement at the path the caller names and answers null on success. The
// path is judged inside save_statement_pdf, after the statement and branding have been read.
CommandResult export_statement(CommandContext& call) {
  auto delivery_id = call.required<std::string>("deliveryId");
  if (!delivery_id) return fail(delivery_id.error());
  auto path = call.required<std::string>("path");
  if (!path) return fail(path.error());

  std::shared_lock read_side(call.db_lock());
  auto input = read_render_input(call.app(), *delivery_id);
  if (!input) return fail(input.error());
  auto saved = run_render([&] { return save_statement_pdf(input->statement, input->branding, *path, input->data_dir); });
  if (!saved) return fail(saved.error());
  return json(nullptr);
}

Result<Branding> read_current_branding(const AppHandle& app) {
  auto data_dir = resolve_app_data_dir(app);
  if (!data_dir) return fail(data_dir.error());
  return read_branding(*data_dir);
}

// stat follows symbolic links, so a link to a folder counts as one. A missing path or one that
// cannot be examined gives false.
bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder open for the files written into it, closed when dropped.
class OpenFolder {
 public:
  // Takes over the descriptor: the caller must not close it as well.
  explicit OpenFolder(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice, and the second close could hit an unrelated file
  // opened in between.
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The batch's new folder, created inside `directory` (it must not exist yet)
// and opened, so every file lands in it even if its path changes meanwhile.
Result<int> create_export_folder(const std::string& directory) {
  auto name = statement_export_folder();
  if (!name) return fail(code(kPdfSave));
  const std::string path = directory + "/" + *name;
  // mkdir fails when the name is already taken, so a batch is never mixed into an existing folder.
  // The process's umask narrows the mode.
  if (::mkdir(path.c_str(), 0777) != 0) return fail(code(kPdfSave));
  // O_NOFOLLOW and O_DIRECTORY refuse a link or a file that has taken the folder's place since
  // mkdir.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(code(kPdfSave));
  return fd;
}

// Every statement of the batch that has a delivery, in the stored order,
// rendered and written one after the other; the first failure ends the run
// and what was written stays.
Result<std::int64_t> export_batch(db::Connection& connection, const Batch& batch, const Branding& branding,
                                  int folder_fd) {
  std::int64_t count = 0;
  for (const Recipient& recipient : batch.recipients) {
    // Such recipients are passed over without an error and do not count in the total returned.
    if (!recipient.delivery_id) continue;
    auto snapshot = read_delivery_snapshot(connection, *recipient.delivery_id);
    // The batch itself names this delivery, so a missing snapshot is reported as a database error
    // here, not as kBatchMissing.
    if (!snapshot || !*snapshot) return fail(code(kDatabaseError));
    auto statement = read_statement_json(**snapshot);
    if (!statement) return fail(code(kDatabaseError));
    auto name = batch_statement_file_name(statement->start, statement->end, recipient.user_id);
    if (!name) return fail(name.error());
    // Each statement is its own render job, and its PDF is dropped before the next one starts, so
    // a large batch does not pile up in memory.
    auto pdf = run_render([&] { return render_statement_pdf(*statement, branding); });
    if (!pdf) return fail(code(statement_render_error));
    if (!write_file_atomically_at(folder_fd, *name, *pdf)) return fail(code(kPdfSave));
    ++count;
  }
  return count;
}

// Answers with the number of files written. The new folder is made only after the database, the
// branding, the chosen directory and the batch have all been found good, so a failure in those
// leaves no empty folder behind.
CommandResult export_batch_command(CommandContext& call) {
  auto batch_id = call.required<std::string>("batchId");
  if (!batch_id) return fail(batch_id.error());
  auto directory = call.required<std::string>("directory");
  if (!directory) return fail(directory.error());

  std::shared_lock read_side(call.db_lock());
  auto connection = open_statements_database(call.app());
  if (!connection) return fail(connection.error());
  auto branding = read_current_branding(call.app());
  if (!branding) return fail(branding.error());
  if (!is_folder(*directory)) return fail(code(kPdfSave));
  auto batch = load_batch_state(*connection, *batch_id);
  if (!batch) return fail(batch.error());
  auto folder_fd = create_export_folder(*directory);
  if (!folder_fd) return fail(folder_fd.error());
  // Owns the descriptor from here on, so it is closed on either return below.
  const OpenFolder folder(*folder_fd);
  auto count = export_batch(*connection, *batch, *branding, folder.fd());
  if (!count) return fail(count.error());
  return json(*count);
}

}  // namespace

// A fresh random id for each call gives each export a folder of its own, even for the same batch
// in the same directory.
Result<std::string> statement_export_folder() {
  auto id = random_uuid_v4();
  if (!id) return fail(id.error());
  return std::string(kFilePrefix) + *id;
}

Result<std::string> batch_statement_file_name(std::string_view start, std::string_view end, std::int64_t user_id) {
  // The dates come from stored text: one holding a slash or a NUL would
  // name a file outside the batch's folder.
  for (std::string_view date : {start, end}) {
    if (date.find('/') != std::string_view::npos || date.find('\0') != std::string_view::npos) {
      return fail(code(kDatabaseError));
    }
  }
  // After the prefix a name reads like "2024-03-01_2024-03-31_42.pdf". The user id keeps
  // recipients of the same period apart, as all files share one folder.
  return std::string(kFilePrefix) + std::string(start) + "_" + std::string(end) + "_" + std::to_string(user_id) +
         ".pdf";
}

int preview_pixels(double points) {
  // Rounded to the nearest whole pixel and never below 1, as an image needs at least one pixel a
  // side: a scaled 1190.56 gives 1191, and 0.3 gives 1.
  const float pixels = static_cast<float>(points) * kPreviewPixelsPerPoint;
  return std::max(1, static_cast<int>(std::lround(pixels)));
}

// The file's date comes from the statement's `as_of` and not from the clock, so the time of
// rendering leaves no mark there. Errors from the layout are passed on as they are.
Result<Bytes> render_statement_pdf(const Statement& statement, const Branding& branding) {
  auto layout = lay_out(statement, branding);
  if (!layout) return fail(layout.error());
  return write_pdf(*layout, statement.as_of);
}

Result<PageImage> render_statement_page_image(const Statement& statement, const Branding& branding,
                                              std::int64_t page) {
  auto layout = lay_out(statement, branding);
  // Unlike render_statement_pdf, a preview reports any layout failure as the general render error.
  if (!layout) return fail(code(statement_render_error));
  const auto pages = static_cast<std::int64_t>(layout->pages.size());
  // Checked while the number is still signed, before the cast to an index: with three pages 0 to 2
  // are accepted, and a layout without pages refuses every number.
  if (page < 0 || page >= pages) return fail(code(kPreviewPage));
  auto png = page_png(layout->pages[static_cast<std::size_t>(page)]);
  if (!png) return fail(png.error());
  return PageImage{page, pages, std::string(kPngDataUrlPrefix) + encode_base64(*png)};
}

// Refusals of the place and failures of the write both read as kPdfSave, whereas a failed render
// keeps its own error. Nothing is written unless the whole PDF has been rendered.
Status save_statement_pdf(const Statement& statement, const Branding& branding, const std::string& path,
                          const std::string& data_dir) {
  // Judged before the render, so a refused place answers at once; the write
  // judges it again.
  if (!check_chosen_destination(data_dir, path)) return fail(code(kPdfSave));
  auto pdf = render_statement_pdf(statement, branding);
  if (!pdf) return fail(pdf.error());
  if (!write_chosen_destination(data_dir, path, *pdf)) return fail(code(kPdfSave));
  return {};
}

void register_payroll_pdf_commands(CommandTable& table) {
  table.add("statement_preview", statement_preview);
  table.add("whatsapp_export_statement", export_statement);
  table.add("whatsapp_export_batch", export_batch_command);
}

}  // namespace mt::statements
