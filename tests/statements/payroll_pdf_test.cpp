// Statements as PDF files and page pictures, read back with Debian's
// poppler-utils (pdffonts, pdfinfo, pdftotext, pdftoppm) and compared with
// committed pictures; then the preview and export commands through the real
// program on a data folder with delivery rows written by SQL.
//
// MT_UPDATE_STATEMENT_GOLDENS=1 rewrites the committed pictures from our own
// renders (look at them before committing).
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/text_encoding.hpp"
#include "statements/payroll_pdf.hpp"
#include "statements/payroll_statements.hpp"
#include "statements/statement_branding.hpp"
#include "statements/statement_document.hpp"
#include "statements/statement_layout.hpp"
#include "logo_fixtures.hpp"
#include "statement_fixtures.hpp"
#include "support/program_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mt::statements {
namespace {

namespace fs = std::filesystem;
using namespace mt::statements::testing;
using mt::testing::TempDir;

// File names are joined straight onto this string, so the trailing slash has to stay: the English
// picture becomes "statement-page0-en.png" in that folder. It points into the source tree, not the
// build tree, so an update run changes the committed files themselves.
const std::string kGoldens = std::string(MT_SOURCE_ROOT) + "/tests/fixtures/statements/";

// Hands the command to a shell and returns what it prints on standard output; error output is not
// captured. Callers wrap paths in single quotes, so a path must not hold a single quote itself. A
// failing command is recorded as a test failure, yet whatever it printed still comes back.
std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  // Appending by length keeps zero bytes in the output. The loop ends when fread gives 0, so the
  // pipe is drained before it is closed; closing it earlier could end a command that is still
  // writing.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// pdftotext ends each page with a form feed, which is why '\f' goes too. Dropping single bytes
// cannot split an Arabic letter, because the bytes of a multi-byte UTF-8 character are all 0x80 or
// above.
std::string without_blanks(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f'; });
  return text;
}

// A failed render is recorded here and an empty file is returned, so the calling test runs on and
// may report further failures that stem from this one.
Bytes pdf_of(const Statement& statement, const Branding& branding = {}) {
  auto pdf = render_statement_pdf(statement, branding);
  EXPECT_TRUE(pdf.ok()) << (pdf ? "" : pdf.error());
  return pdf ? *pdf : Bytes{};
}

// The Arabic statement of a Latin-named employee over two pages.
Statement arabic_two_pages() {
  Statement statement = full_statement("ar");
  statement.entry.user_name = "Sara Ali";
  // The line is copied out first because inserting a count of equal elements must not be given a
  // reference into the same vector. The eight extra salary lines are what push the statement onto
  // its second page.
  auto salary = statement.entry.lines.front();
  statement.entry.lines.insert(statement.entry.lines.begin(), 8, salary);
  return statement;
}

class StatementPdf : public ::testing::Test {
 protected:
  // Writes into the test's own temporary folder and returns the full path for use in a command. A
  // second call with the same name replaces the first file, which the tests that loop rely on.
  std::string write(const std::string& name, const Bytes& bytes) {
    const std::string path = temp / name;
    mt::testing::write_file(path, as_text(bytes));
    return path;
  }
  TempDir temp;
};

TEST_F(StatementPdf, OnlyTheProgramsOwnFacesAllEmbedded) {
  const std::string path = write("full.pdf", pdf_of(arabic_two_pages()));
  const std::string fonts = run("pdffonts '" + path + "'");
  int faces = 0;
  std::istringstream lines(fonts);
  std::string line;
  std::getline(lines, line);  // heads
  std::getline(lines, line);  // rule
  while (std::getline(lines, line)) {
    ++faces;
    // "ABCDEF+NotoSans-Bold  CID TrueType  Identity-H  yes yes yes  12  0"
    std::vector<std::string> columns;
    // Splitting at blanks breaks the type "CID TrueType" in two, so column numbers counted from
    // the left shift with the type. The columns after it have a fixed number of words and are
    // therefore counted from the right.
    std::istringstream words(line);
    for (std::string word; words >> word;) columns.push_back(word);
    ASSERT_GE(columns.size(), 7u) << line;
    // A subset font has a tag and a plus sign before its name. Without a plus sign find gives
    // npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string face = columns.front().substr(columns.front().find('+') + 1);
    EXPECT_TRUE(face.starts_with("NotoSans-") || face.starts_with("NotoSansArabic-")) << line;
    // The last five words are embedded, subset, unicode and the two numbers of the object ID. In
    // the sample row there are nine words, so the index is 9 - 5 = 4, the first "yes".
    EXPECT_EQ(columns[columns.size() - 5], "yes") << "embedded: " << line;
  }
  // Without a lower bound an empty font list would pass, since the checks in the loop would not
  // run at all.
  EXPECT_GE(faces, 3) << fonts;
}

TEST_F(StatementPdf, A4WithEveryPage) {
  // One statement for each page count from 1 to 3, so that a fixed or miscounted number of pages
  // cannot pass for all of them.
  for (const auto& [statement, pages] : std::vector<std::pair<Statement, int>>{
           {short_statement("en"), 1}, {arabic_two_pages(), 2}, {long_statement("en"), 3}}) {
    const std::string info = run("pdfinfo '" + write("info.pdf", pdf_of(statement)) + "'");
    EXPECT_NE(info.find("Pages:") , std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(info.find("Pages:") + 6)), pages) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // The one date is the snapshot's: 2025-04-01 09:30.
    EXPECT_NE(info.find("Tue Apr  1 09:30:00 2025"), std::string::npos) << info;
    EXPECT_EQ(info.find("ModDate"), std::string::npos) << info;
  }
}

// Two separate renders must agree, so neither the clock nor a random file identifier may reach the
// bytes. The changed as_of then shows that the comparison can fail and that the snapshot's own
// time does reach the file.
TEST_F(StatementPdf, TheSameBytesEveryTime) {
  const Bytes first = pdf_of(full_statement("en"));
  EXPECT_EQ(pdf_of(full_statement("en")), first);
  Statement later = full_statement("en");
  later.as_of = "2025-04-02 10:00";
  EXPECT_NE(pdf_of(later), first);
}

TEST_F(StatementPdf, TheTextReadsBack) {
  // The "-" at the end sends the text to standard output, where run() collects it; without it
  // pdftotext would write a .txt file beside the PDF.
  const std::string english = run("pdftotext -layout '" + write("en.pdf", pdf_of(full_statement("en"))) + "' -");
  // Wording such as prepared_with is taken from the built document rather than repeated here, so a
  // change of text does not break this test.
  const StatementDocument document = *build_statement_document(full_statement("en"), {});
  for (const std::string& expected : {std::string("Sara Ali"), std::string("March 2025"), std::string("01/03/2025"),
                                      std::string("31/03/2025"), std::string("12500.00 EGP"),
                                      std::string("11000.00 EGP"), document.prepared_with}) {
    EXPECT_NE(english.find(expected), std::string::npos) << expected << "\n" << english;
  }

  // Pages are numbered "1 / 2"; the blanks around the slash are gaps, not
  // characters, so the reader may join them.
  const std::string arabic = run("pdftotext '" + write("ar.pdf", pdf_of(arabic_two_pages())) + "' -");
  for (const std::string& expected :
       {std::string("Sara Ali"), std::string("01/03/2025"), std::string("11000.00")}) {
    EXPECT_NE(arabic.find(expected), std::string::npos) << expected << "\n" << arabic;
  }
  const std::string squeezed = without_blanks(arabic);
  EXPECT_NE(squeezed.find("1/2"), std::string::npos) << arabic;
  // The text was squeezed before the search, so the expected words are written without their blank
  // too.
  EXPECT_NE(squeezed.find("قسيمةالراتب"), std::string::npos) << arabic;
  EXPECT_NE(squeezed.find("الصافي"), std::string::npos) << arabic;
}

TEST_F(StatementPdf, ANegativeArabicAmountReadsBackWithItsMinusFirst) {
  const std::string arabic = run("pdftotext '" + write("negative-ar.pdf", pdf_of(testing::negative_statement("ar"))) + "' -");
  for (const std::string& expected : {std::string("\u2212500.00"), std::string("\u2212700.00")}) {
    EXPECT_NE(arabic.find(expected), std::string::npos) << expected << "\n" << arabic;
  }
  // Right-to-left ordering can move a sign to the other end of its number. Finding the right form
  // above does not rule out the wrong form elsewhere in the text, so that one is searched for as
  // well.
  EXPECT_EQ(arabic.find("500.00\u2212"), std::string::npos) << arabic;
}

TEST_F(StatementPdf, ALongTableRepeatsItsHeadsOnTheNextPage) {
  const std::string path = write("long.pdf", pdf_of(long_statement("en")));
  // Only page 2 is read; otherwise the heads on page 1 would satisfy the search even if they were
  // not repeated.
  const std::string second = run("pdftotext -f 2 -l 2 '" + path + "' -");
  const StatementDocument document = *build_statement_document(long_statement("en"), {});
  for (const std::string& head : {document.detail, document.basis, document.amount}) {
    EXPECT_NE(second.find(head), std::string::npos) << head << "\n" << second;
  }
  EXPECT_NE(without_blanks(second).find("2/3"), std::string::npos) << second;
}

// --- pictures ---

struct Picture {
  int width = 0;
  int height = 0;
  // Rows follow each other from the top without padding, so the pixel at (x, y) is at y * width +
  // x. The top byte carries no meaning after read_png, and the comparisons leave it out.
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

// Paints the file over white on an opaque surface, so pictures with and without transparency can
// be compared pixel by pixel. An unreadable file gives an empty Picture rather than a failure
// here; share_off then counts it as wholly different.
Picture read_png(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  Picture picture;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_t* plain = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(surface),
                                                        cairo_image_surface_get_height(surface));
    cairo_t* context = cairo_create(plain);
    cairo_set_source_rgb(context, 1, 1, 1);
    cairo_paint(context);
    cairo_set_source_surface(context, surface, 0, 0);
    cairo_paint(context);
    cairo_destroy(context);
    // Cairo asks for a flush before the pixel memory is read directly, so that pending drawing has
    // reached it.
    cairo_surface_flush(plain);
    picture.width = cairo_image_surface_get_width(plain);
    picture.height = cairo_image_surface_get_height(plain);
    const int stride = cairo_image_surface_get_stride(plain);
    const unsigned char* data = cairo_image_surface_get_data(plain);
    for (int y = 0; y < picture.height; ++y) {
      // Rows are found by the stride in bytes, which Cairo chooses and which may be larger than
      // the pixels need; only `width` pixels of each row are copied. Reading whole 32-bit words
      // gives the same colour order on either byte order.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
    }
    cairo_surface_destroy(plain);
  }
  // Cairo returns a surface object even when loading fails, so it is released on both paths.
  cairo_surface_destroy(surface);
  return picture;
}

// Checks the data URL's prefix and decodes what follows. When the decoding fails the test is
// marked failed and an empty string comes back.
std::string png_bytes_of(const PageImage& image) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(image.data_url.starts_with(prefix));
  auto bytes = decode_base64(image.data_url.substr(prefix.size()));
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// Compares blue, green and red and skips the top byte. A difference of exactly 32 still counts as
// close, 33 does not. The channels are signed ints, so the subtraction can go below zero before
// abs.
bool close(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(channel(a, shift) - channel(b, shift)) > 32) return false;
  }
  return true;
}

// The share of pixels of `a` that differ by more than 32 in some channel
// from every pixel of `b` within `reach` pixels of the same place.
double share_off(const Picture& a, const Picture& b, int reach = 0) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // Nothing to compare counts as everything being off. A missing picture therefore goes over any
  // bound used here, and the division at the end never has a zero divisor.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
  std::size_t off = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint32_t pixel = a.pixels[static_cast<std::size_t>(y * a.width + x)];
      bool matched = false;
      // With reach 0 only the same place is tried; with reach 1 up to nine places are, and a
      // corner pixel has four of them inside the picture. The search stops at the first match.
      for (int dy = -reach; dy <= reach && !matched; ++dy) {
        for (int dx = -reach; dx <= reach && !matched; ++dx) {
          const int u = x + dx;
          const int v = y + dy;
          if (u < 0 || v < 0 || u >= b.width || v >= b.height) continue;
          matched = close(pixel, b.pixels[static_cast<std::size_t>(v * b.width + u)]);
        }
      }
      if (!matched) ++off;
    }
  }
  // A page picture has 774 × 1094 = 846756 pixels, so a bound of 0.005 lets 4233 of them differ.
  return static_cast<double>(off) / static_cast<double>(a.pixels.size());
}

std::uint32_t pixel_at(const Picture& picture, double x_points, double y_points) {
  const int x = static_cast<int>(x_points * kPreviewPixelsPerPoint);
  const int y = static_cast<int>(y_points * kPreviewPixelsPerPoint);
  return picture.pixels[static_cast<std::size_t>(y * picture.width + x)] & 0xFFFFFF;
}

TEST_F(StatementPdf, PagePicturesMatchTheCommittedOnes) {
  for (const std::string locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    const Statement statement = full_statement(locale);
    auto image = render_statement_page_image(statement, {}, 0);
    ASSERT_TRUE(image.ok()) << image.error();
    const std::string ours_path = temp / ("ours-" + locale + ".png");
    mt::testing::write_file(ours_path, png_bytes_of(*image));
    const std::string golden_path = kGoldens + "statement-page0-" + locale + ".png";
    // The copy comes before the committed picture is read, so in an update run the first
    // comparison is between a picture and itself. The comparison with poppler still tests the new
    // picture.
    if (std::getenv("MT_UPDATE_STATEMENT_GOLDENS") != nullptr) fs::copy_file(ours_path, golden_path, fs::copy_options::overwrite_existing);

    const Picture golden = read_png(golden_path);
    const Picture ours = read_png(ours_path);
    // The sizes are settled before single pixels are looked up further down, because pixel_at
    // would otherwise read the wrong place or past the end.
    ASSERT_EQ(ours.width, 774);
    ASSERT_EQ(ours.height, 1094);
    EXPECT_LE(share_off(ours, golden), 0.005);

    // The PDF drawn by another renderer at the same size looks the same. Its
    // glyphs land up to a pixel away from ours (each rounds the text's place
    // on the pixel grid its own way, and shades glyph edges its own way), so
    // each pixel may match a neighbour and the bound is 1 %.
    const std::string pdf_path = write("page.pdf", pdf_of(statement));
    // Both scale options are given so that the picture has exactly our size, which share_off
    // requires. pdftoppm adds the page number to the name it is given, hence "poppler-1.png"; it
    // pads that number when a document has ten pages or more.
    run("pdftoppm -png -r 72 -f 1 -l 1 -scale-to-x 774 -scale-to-y 1094 '" + pdf_path + "' '" + (temp / "poppler") + "'");
    const Picture poppler = read_png(temp / "poppler-1.png");
    // share_off looks from one side only, so it runs both ways: this call finds marks that
    // poppler's page has and the committed picture lacks, the next one finds marks missing from
    // poppler's page.
    EXPECT_LE(share_off(poppler, golden, 1), 0.01);
    EXPECT_LE(share_off(golden, poppler, 1), 0.01);

    // White around, and the first data row's shade.
    EXPECT_EQ(pixel_at(ours, 2, 2), 0xFFFFFFu);
    auto layout = statement_template(*build_statement_document(statement, {}));
    ASSERT_TRUE(layout.ok());
    const PageRect row = layout->pages[0].fills.at(0);
    // One sample near each end of the row shows that the shade spans the full width and not just
    // part of it.
    EXPECT_EQ(pixel_at(ours, row.x + 2, row.y + row.height / 2), 0xF1F5F9u);
    EXPECT_EQ(pixel_at(ours, row.x + row.width - 2, row.y + row.height / 2), 0xF1F5F9u);
  }
}

TEST_F(StatementPdf, PicturesArePagesAtOnePointThreePixelsAPoint) {
  // A4 is about 595.28 × 841.89 points; times 1.3 that is 773.86 and 1094.46, so the sizes round
  // to the nearest pixel. Neither cutting down nor rounding up would give both numbers.
  EXPECT_EQ(preview_pixels(statement_page_width), 774);
  EXPECT_EQ(preview_pixels(statement_page_height), 1094);
  // Lengths of nothing or half a pixel still come out as 1, so a picture never gets a side of zero
  // pixels.
  EXPECT_EQ(preview_pixels(0), 1);
  EXPECT_EQ(preview_pixels(0.5 / 1.3), 1);

  const Statement statement = arabic_two_pages();
  auto last = render_statement_page_image(statement, {}, 1);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->page, 1);
  EXPECT_EQ(last->pages, 2);
  // Pages count from 0, so with two pages the index 2 is the first one past the end.
  for (std::int64_t page : {2, -1}) {
    auto beyond = render_statement_page_image(statement, {}, page);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), "preview_page");
  }
  // Four base64 characters hold at most three bytes, fewer than a PNG signature's eight, so the
  // URL looks right but no picture can be read from it. The picture and the PDF must both refuse
  // it with the same error.
  auto bad_logo = render_statement_page_image(statement, {"Nile", "data:image/png;base64,AAAA"}, 0);
  ASSERT_FALSE(bad_logo.ok());
  EXPECT_EQ(bad_logo.error(), "pdf");
  auto bad_pdf = render_statement_pdf(statement, {"Nile", "data:image/png;base64,AAAA"});
  ASSERT_FALSE(bad_pdf.ok());
  EXPECT_EQ(bad_pdf.error(), "pdf");
}

// --- commands ---

class StatementCommands : public mt::testing::ProgramFixture {
 protected:
  std::string data_dir() const { return temp / mt::testing::kDataFolderName; }

  // Puts a delivery straight into the database, bypassing the program's own preparation. The row
  // belongs to user 7 whatever the snapshot says.
  void plant(const std::string& id, const Statement& statement) {
    auto done = connection->run(
        "INSERT INTO payroll_whatsapp_deliveries (id, user_id, phone, snapshot) VALUES (?1, 7, '+201001234567', ?2)", id,
        write_statement_json(statement));
    // ASSERT leaves only this helper, not the test that called it; the test goes on with the row
    // missing.
    ASSERT_TRUE(done.ok()) << done.error();
  }

  // The page is passed as JSON and not as an integer, so that a test can send a value such as 0.5.
  json preview(const std::string& id, json page) {
    return program.call("statement_preview", json{{"deliveryId", id}, {"page", std::move(page)}});
  }
  json export_to(const std::string& id, const std::string& path) {
    return program.call("whatsapp_export_statement", json{{"deliveryId", id}, {"path", path}});
  }
  std::string page0(const std::string& id) { return preview(id, 0)["ok"].value("image_data_url", ""); }
  // Writes the branding file directly, so contents can be planted without going through the save
  // command.
  void brand(const json& branding) { mt::testing::write_file(data_dir() + "/payroll-statements.json", branding.dump()); }

  std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    return names;
  }
};

TEST_F(StatementCommands, PreviewGivesAPageOfTheStoredStatement) {
  plant("d1", arabic_two_pages());
  const json first = preview("d1", 0);
  ASSERT_TRUE(first.contains("ok")) << first;
  EXPECT_EQ(mt::testing::keys_of(first["ok"]), (std::vector<std::string>{"page", "pages", "image_data_url"}));
  EXPECT_EQ(first["ok"]["page"], 0);
  EXPECT_EQ(first["ok"]["pages"], 2);
  const std::string url = first["ok"]["image_data_url"];
  ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
  // 22 is the length of "data:image/png;base64,", which the assertion above has just confirmed.
  const std::string png = decode_base64(url.substr(22)).value_or("");
  mt::testing::write_file(temp / "page.png", png);
  const Picture picture = read_png(temp / "page.png");
  EXPECT_EQ(picture.width, 774);
  EXPECT_EQ(picture.height, 1094);

  EXPECT_EQ(preview("d1", 2), json({{"err", "preview_page"}}));
  EXPECT_TRUE(preview("d1", -1).contains("err"));
  EXPECT_TRUE(preview("d1", 0.5).contains("err"));
}

TEST_F(StatementCommands, PreviewFailures) {
  EXPECT_EQ(preview("nobody", 0), json({{"err", "batch_missing"}}));
  // The snapshot is JSON cut off in the middle: the row is found but cannot be read, which gives
  // "database" and not "batch_missing".
  sql("INSERT INTO payroll_whatsapp_deliveries (id, user_id, phone, snapshot) VALUES ('bad', 7, '', '{\"entry\":')");
  EXPECT_EQ(preview("bad", 0), json({{"err", "database"}}));
  plant("d1", full_statement("en"));
  brand(json{{"company_name", "Nile"}, {"logo_data_url", "data:image/png;base64,AAAA"}});
  EXPECT_EQ(preview("d1", 0), json({{"err", "pdf"}}));
  // A branding file that is not valid JSON has an error of its own, distinct from the one just
  // above, where the file parses and only the logo cannot be drawn.
  mt::testing::write_file(data_dir() + "/payroll-statements.json", "{");
  EXPECT_EQ(preview("d1", 0), json({{"err", "branding_read"}}));
}

TEST_F(StatementCommands, BrandingIsReadAtEachRenderThePayrollIsNot) {
  plant("d1", full_statement("en"));
  const std::string plain = page0("d1");
  ASSERT_FALSE(plain.empty());
  // A payroll change after preparation: the snapshot stands.
  sql("INSERT INTO users (uid, user_id, name) VALUES (7, '107', 'Someone Else')");
  // The data URLs are compared as text, so the picture must be the same down to its encoded bytes.
  EXPECT_EQ(page0("d1"), plain);
  ASSERT_TRUE(program.call("statement_save_branding",
                           json{{"companyName", "Nile Cafe"}, {"logoPath", nullptr}, {"removeLogo", false}})
                  .contains("ok"));
  EXPECT_NE(page0("d1"), plain);
}

TEST_F(StatementCommands, ExportWritesTheSameBytesAsAnyOtherRender) {
  plant("d1", full_statement("en"));
  const std::string target = temp / "statement.pdf";
  // An existing file at the target is no obstacle: the export replaces it completely.
  mt::testing::write_file(target, "an older file");
  EXPECT_EQ(export_to("d1", target), json({{"ok", nullptr}}));
  const std::string first = mt::testing::read_file(target);
  // The program's process and this one render the same bytes.
  EXPECT_EQ(first, as_text(pdf_of(full_statement("en"))));

  // A second export writes the file again, byte for byte.
  mt::testing::write_file(target, "");
  // The file was emptied just before, so the comparison below can pass only if this call really
  // wrote it.
  EXPECT_EQ(export_to("d1", target), json({{"ok", nullptr}}));
  EXPECT_EQ(mt::testing::read_file(target), first);
  EXPECT_EQ(export_to("nobody", target), json({{"err", "batch_missing"}}));
}

TEST_F(StatementCommands, ExportRefusesPlacesItCannotOrMustNotWrite) {
  plant("d1", full_statement("en"));
  const std::string folder = temp / "out";
  fs::create_directories(folder);
  // The export does not create missing parent folders, and on the next line a folder is refused as
  // the target.
  EXPECT_EQ(export_to("d1", folder + "/missing/statement.pdf"), json({{"err", "pdf_save"}}));
  EXPECT_EQ(export_to("d1", folder), json({{"err", "pdf_save"}}));
  // A refused export must not leave a partial or temporary file behind.
  EXPECT_TRUE(leftovers(folder).empty());

  // The open database and its companions are never replaced.
  const std::int64_t before = count("SELECT count(*) FROM payroll_whatsapp_deliveries");
  // The -wal and -shm files are SQLite's write-ahead log and shared memory; replacing either under
  // an open connection could damage or lose data just as replacing the database would.
  for (const std::string name : {"attendance.db", "attendance.db-wal", "attendance.db-shm", "attendance.db.enc"}) {
    EXPECT_EQ(export_to("d1", data_dir() + "/" + name), json({{"err", "pdf_save"}})) << name;
  }
  EXPECT_EQ(count("SELECT count(*) FROM payroll_whatsapp_deliveries"), before);
  // quick_check answers "ok" when it finds no damage in the database, which an unchanged row count
  // alone would not show.
  EXPECT_EQ(text("PRAGMA quick_check"), "ok");
}

class BatchExport : public StatementCommands {
 protected:
  // A batch of `recipients` (uid, delivery id or none), each delivery
  // holding `statement` under its own name. A recipient without a phone
  // keeps its delivery (and is exported) but has no live state to read.
  void plant_batch(const std::string& id, const std::vector<std::pair<std::int64_t, std::string>>& recipients,
                   const Statement& statement, std::int64_t without_phone = -1) {
    Batch batch{.id = id, .currency = "EGP", .connection = "c", .sender = "", .recipients = {}};
    for (const auto& [uid, delivery] : recipients) {
      Recipient recipient;
      recipient.user_id = uid;
      recipient.name = "E" + std::to_string(uid);
      recipient.status = uid == without_phone ? "missing_phone" : "ready";
      if (delivery.empty()) {
        // A recipient without a delivery gets this status even when it is also the one named by
        // without_phone.
        recipient.status = "missing_calculation";
      } else {
        recipient.delivery_id = delivery;
        // plant stores user 7 for each row, yet the tests expect names ending in _8.pdf as well,
        // so the number in a file name comes from the batch's recipient and not from the delivery
        // row.
        plant(delivery, statement);
      }
      batch.recipients.push_back(recipient);
    }
    auto done = connection->run("INSERT INTO payroll_whatsapp_batches (id, recipients) VALUES (?1, ?2)", id,
                                write_batch_json(batch));
    ASSERT_TRUE(done.ok()) << done.error();
  }
  json export_all(const std::string& id, const std::string& directory) {
    return program.call("whatsapp_export_batch", json{{"batchId", id}, {"directory", directory}});
  }
  std::string chosen() {
    const std::string folder = temp / "chosen";
    fs::create_directories(folder);
    return folder;
  }
  // Directory listings come in no fixed order; sorting makes them comparable with a written list.
  std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names = leftovers(folder);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BatchExport, EachExportGetsANewFolderWithTheSameNames) {
  plant_batch("b1", {{7, "d7"}, {9, ""}, {8, "d8"}}, full_statement("en"));
  const std::string folder = chosen();
  // Recipient 9 has no delivery and is passed over, so three recipients give a count of 2.
  EXPECT_EQ(export_all("b1", folder), json({{"ok", 2}}));
  EXPECT_EQ(export_all("b1", folder), json({{"ok", 2}}));
  const std::vector<std::string> made = files_in(folder);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0], made[1]);
  for (const std::string& name : made) {
    EXPECT_TRUE(name.starts_with("MorvantaTime_")) << name;
    // 13 characters of "MorvantaTime_" and the 36 of a UUID in text form.
    EXPECT_EQ(name.size(), 13u + 36u) << name;
    EXPECT_EQ(files_in(folder + "/" + name), (std::vector<std::string>{"MorvantaTime_2025-03-01_2025-03-31_7.pdf",
                                                                       "MorvantaTime_2025-03-01_2025-03-31_8.pdf"}));
  }
  EXPECT_EQ(mt::testing::read_file(folder + "/" + made[0] + "/MorvantaTime_2025-03-01_2025-03-31_7.pdf"),
            as_text(pdf_of(full_statement("en"))));
}

TEST_F(BatchExport, ABatchWithoutDeliveriesGivesAnEmptyFolder) {
  plant_batch("b0", {{9, ""}}, full_statement("en"));
  const std::string folder = chosen();
  // Having nothing to export is a success with a count of 0, and the new folder is made all the
  // same. An unknown batch, tried below, is an error and adds no count.
  EXPECT_EQ(export_all("b0", folder), json({{"ok", 0}}));
  const std::vector<std::string> made = files_in(folder);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(files_in(folder + "/" + made[0]).empty());
  EXPECT_EQ(export_all("nothing", folder), json({{"err", "batch_missing"}}));
}

TEST_F(BatchExport, ADeliveryGoneMidwayStopsAfterTheEarlierFiles) {
  // The middle one has no phone: the batch reads back without its row.
  plant_batch("b1", {{7, "d7"}, {8, "d8"}, {6, "d6"}}, full_statement("en"), 8);
  sql("DELETE FROM payroll_whatsapp_deliveries WHERE id = 'd8'");
  const std::string folder = chosen();
  EXPECT_EQ(export_all("b1", folder), json({{"err", "database"}}));
  const std::vector<std::string> made = files_in(folder);
  ASSERT_EQ(made.size(), 1u);
  // The file for 7 stays, and there is none for 6 although its delivery exists: files are written
  // in the order of the recipients, and the export stops at the gap instead of skipping it.
  EXPECT_EQ(files_in(folder + "/" + made[0]), (std::vector<std::string>{"MorvantaTime_2025-03-01_2025-03-31_7.pdf"}));
}

TEST_F(BatchExport, TheChosenPlaceMustBeAFolder) {
  plant_batch("b1", {{7, "d7"}}, full_statement("en"));
  const std::string folder = chosen();
  mt::testing::write_file(folder + "/file", "x");
  EXPECT_EQ(export_all("b1", folder + "/file"), json({{"err", "pdf_save"}}));
  EXPECT_EQ(export_all("b1", folder + "/missing"), json({{"err", "pdf_save"}}));
  // Only the planted file remains, so neither refused call made a folder.
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"file"}));
}

TEST_F(BatchExport, StoredDatesNameNoFileOutsideTheFolder) {
  Statement escaping = full_statement("en");
  escaping.start = "../x";
  plant_batch("b1", {{7, "d7"}}, escaping);
  Statement loose = full_statement("en");
  loose.start = "2025-3-1";
  plant_batch("b2", {{8, "d8"}}, loose);
  const std::string folder = chosen();
  EXPECT_EQ(export_all("b1", folder), json({{"err", "database"}}));
  // The new folder is made before the file name is refused, so it stays behind, empty.
  const std::vector<std::string> first = files_in(folder);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(files_in(folder + "/" + first[0]).empty());
  EXPECT_FALSE(fs::exists(folder + "/x_2025-03-31_7.pdf"));

  // "2025-3-1" is not in the usual padded form but holds nothing that could change the path, so it
  // goes into the file name as it stands.
  EXPECT_EQ(export_all("b2", folder), json({{"ok", 1}}));
  bool found = false;
  for (const std::string& name : files_in(folder)) {
    // The folder left by the refused export is still there and has to be skipped; the listing does
    // not tell which folder is newer.
    if (name == first[0]) continue;
    found = files_in(folder + "/" + name) == std::vector<std::string>{"MorvantaTime_2025-3-1_2025-03-31_8.pdf"};
  }
  EXPECT_TRUE(found);
}

TEST(BatchFileNames, FromTheSnapshotsDates) {
  EXPECT_EQ(*batch_statement_file_name("2025-03-01", "2025-03-31", 17), "MorvantaTime_2025-03-01_2025-03-31_17.pdf");
  EXPECT_EQ(batch_statement_file_name("../x", "2025-03-31", 17).error(), "database");
  // The explicit length of 3 keeps the zero byte inside the string; built from the literal alone
  // it would end after "a". System calls would end a path at that byte too.
  EXPECT_EQ(batch_statement_file_name("2025-03-01", std::string("a\0b", 3), 17).error(), "database");
  auto folder = statement_export_folder();
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->starts_with("MorvantaTime_"));
  EXPECT_EQ(folder->size(), 49u);
  // In a UUID's text the version digit follows 8 digits, a dash, 4 digits and a dash, so it is at
  // index 14, counted after the 13 characters of the prefix.
  EXPECT_EQ(folder->at(13 + 14), '4');  // version 4
  EXPECT_NE(*folder, *statement_export_folder());
}

}  // namespace
}  // namespace mt::statements
