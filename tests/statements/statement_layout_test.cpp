// The statement on its pages: real layouts of an English and an Arabic
// statement, read back through the page model and Pango's own runs.
#include "statements/statement_layout.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text_encoding.hpp"
#include "logo_fixtures.hpp"
#include "statement_fixtures.hpp"
#include "statements/logo_image.hpp"

namespace mt::statements {
namespace {

using testing::full_statement;
using mt::testing::jpeg_bytes;
using mt::testing::jpeg_with_scans;
using mt::testing::png_bytes;
using mt::testing::png_header_only;
using testing::long_statement;
using testing::negative_statement;

// Lays out fixture statements and measures the result: where texts, row fills and the logo stand,
// which glyphs and fonts Pango chose, and how logo bytes are checked, decoded and counted. A
// statement goes through build_statement_document and then statement_template; find_text picks a
// line out of the pages by its exact text, and glyphs_of turns that line's runs into positions.
// The pointers from find_text lead into the layout, which has to outlive them. Positions are in
// points, so millimetre sizes pass through this factor. Tests that use the decode counter compare
// differences, not totals.
constexpr double kMillimetre = 72.0 / 25.4;
// Right edge of the text area: the margin plus a text width of 174 mm, about 493.2 points. Arabic
// lines start from this edge as English ones do from statement_margin.
constexpr double kRight = statement_margin + 174 * kMillimetre;

std::string data_url(const std::string& media, const std::string& bytes) {
  return "data:" + media + ";base64," + encode_base64(bytes);
}

Result<StatementLayout> lay_out(const Statement& statement, const Branding& branding = {"Cafe Nile", ""}) {
  auto document = build_statement_document(statement, branding);
  if (!document) return fail(document.error());
  return statement_template(*document);
}

// Records a failure and returns a layout without pages, since a function with a result cannot use
// ASSERT. Check for pages, or use at(0), before reading the first one.
StatementLayout laid_out(const Statement& statement, const Branding& branding = {"Cafe Nile", ""}) {
  auto layout = lay_out(statement, branding);
  EXPECT_TRUE(layout.ok()) << (layout.ok() ? "" : layout.error());
  return layout.ok() ? std::move(*layout) : StatementLayout{};
}

// Compares one laid-out line at a time and wants the whole of it, so a cell that wraps is not
// found by its full text.
const PageText* find_text(const StatementPage& page, const std::string& text) {
  for (const auto& line : page.texts) {
    if (line.text() == text) return &line;
  }
  return nullptr;
}

// Page index and line of the first line equal to `text`.
std::pair<int, const PageText*> find_text(const StatementLayout& layout, const std::string& text) {
  for (std::size_t index = 0; index < layout.pages.size(); ++index) {
    if (const auto* found = find_text(layout.pages[index], text)) return {static_cast<int>(index), found};
  }
  return {-1, nullptr};
}

// One drawn glyph with the facts the tests compare. byte counts from the start of the layout's
// text, not of the line, so start_index is subtracted before it is matched to the line's own text.
struct GlyphFact {
  std::string family;
  PangoGlyph glyph;
  double x;       // left edge, from the line's origin
  int byte;       // of its cluster in the layout's text
  bool rtl;
};

// Pango keeps the runs of a line, and the glyphs in a run, in visual order from left to right.
// Adding up widths therefore gives true left edges for Arabic as well, while byte leads back to
// the place in the text.
std::vector<GlyphFact> glyphs_of(const PageText& text) {
  std::vector<GlyphFact> facts;
  double x = 0;
  for (GSList* run = text.line->runs; run != nullptr; run = run->next) {
    auto* item = static_cast<PangoGlyphItem*>(run->data);
    PangoFontDescription* font = pango_font_describe(item->item->analysis.font);
    std::string family = pango_font_description_get_family(font);
    pango_font_description_free(font);
    for (int index = 0; index < item->glyphs->num_glyphs; ++index) {
      const PangoGlyphInfo& info = item->glyphs->glyphs[index];
      // An odd embedding level means that the run reads right to left. log_clusters counts from
      // the run's start, so the item's offset is added.
      facts.push_back({family, info.glyph, x, item->item->offset + item->glyphs->log_clusters[index],
                       (item->item->analysis.level % 2) == 1});
      x += static_cast<double>(info.geometry.width) / PANGO_SCALE;
    }
  }
  return facts;
}

TEST(StatementLayout, AShortStatementIsOnePage) {
  for (const char* locale : {"en", "ar"}) {
    auto layout = laid_out(testing::short_statement(locale));
    ASSERT_EQ(layout.pages.size(), 1u) << locale;
    EXPECT_NE(find_text(layout.pages[0], "1 / 1"), nullptr);
  }
}

TEST(StatementLayout, LaterPagesStartWithTheColumnHeadsAndEveryPageHasItsFooter) {
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    auto document = build_statement_document(long_statement(locale), {"Cafe Nile", ""});
    ASSERT_TRUE(document.ok());
    auto layout = statement_template(*document);
    ASSERT_TRUE(layout.ok());
    // The fixture puts 60 copies of the salary line before the one already there, and these 61
    // rows run over three pages.
    ASSERT_EQ(layout->pages.size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
      const auto& page = layout->pages[index];
      std::string footer = std::to_string(index + 1) + " / 3";
      const PageText* found = find_text(page, footer);
      ASSERT_NE(found, nullptr) << footer;
      EXPECT_NEAR(found->x + found->width / 2, statement_page_width / 2, 0.5);
      for (const auto& text : page.texts) EXPECT_LE(text.baseline, found->baseline);
      if (index == 0) continue;
      double top = page.texts.front().baseline;
      for (const auto& text : page.texts) top = std::min(top, text.baseline);
      // Gathers the texts that share the topmost baseline, with a hundredth of a point allowed for
      // rounding. A set drops their order across the page, so one check serves both directions.
      std::set<std::string> first_line;
      for (const auto& text : page.texts) {
        if (std::abs(text.baseline - top) < 0.01) first_line.insert(text.text());
      }
      EXPECT_EQ(first_line, (std::set<std::string>{document->detail, document->basis, document->amount}));
    }
  }
}

TEST(StatementLayout, OnlyAnEnormousRowBreaksAcrossPages) {
  Statement statement = full_statement("en");
  auto late = statement.entry.late_deductions.front();
  statement.entry.late_deductions.clear();
  for (int row = 0; row < 30; ++row) {
    // late is reused for all 30 rows; emplace puts in a new empty string, without which a row
    // would also carry the words of the rows before it.
    late.waiver_reason.emplace();
    for (int word = 0; word < 25; ++word) *late.waiver_reason += "r" + std::to_string(row) + "w" + std::to_string(word) + " ";
    statement.entry.late_deductions.push_back(late);
  }
  std::string giant;
  for (int word = 0; word < 4000; ++word) giant += "giant" + std::to_string(word) + " ";
  statement.entry.payments[1].notes = giant;
  auto layout = laid_out(statement);
  ASSERT_GE(layout.pages.size(), 3u);

  std::set<int> giant_pages;
  std::vector<std::set<int>> row_pages(30);
  for (std::size_t index = 0; index < layout.pages.size(); ++index) {
    for (const auto& text : layout.pages[index].texts) {
      std::string line = text.text();
      if (line.find("giant") != std::string::npos) giant_pages.insert(static_cast<int>(index));
      for (int row = 0; row < 30; ++row) {
        // The second and the last of the 25 words mark the row's two ends, so a row split between
        // them shows up on two pages. The space after w1 keeps w10 to w19 from matching.
        if (line.find("r" + std::to_string(row) + "w1 ") != std::string::npos ||
            line.find("r" + std::to_string(row) + "w24") != std::string::npos) {
          row_pages[row].insert(static_cast<int>(index));
        }
      }
    }
  }
  EXPECT_GE(giant_pages.size(), 3u);
  for (int row = 0; row < 30; ++row) EXPECT_EQ(row_pages[row].size(), 1u) << "row " << row;
  // Nothing is set below the text area.
  for (const auto& page : layout.pages) {
    for (const auto& text : page.texts) {
      // The footer stands below the text area and is skipped by its slash; column captions such as
      // Basis / reference are passed over by the same test.
      if (text.text().find(" / ") != std::string::npos) continue;
      EXPECT_LE(text.baseline, statement_page_height - statement_margin + 0.01) << text.text();
    }
  }
}

TEST(StatementLayout, ArabicIsMirroredAndEnglishIsNot) {
  Branding branding{"Cafe Nile", data_url("image/png", png_bytes(200, 100))};
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    bool rtl = std::string(locale) == "ar";
    auto layout = laid_out(full_statement(locale), branding);
    ASSERT_FALSE(layout.pages.empty());
    const auto& page = layout.pages[0];
    auto title = find_text(page, rtl ? "قسيمة الراتب" : "Payslip");
    auto detail = find_text(page, rtl ? "التفاصيل" : "Detail");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(page.logo.has_value());
    // The mirrored page is measured by right edges, x plus width, since that is where its lines
    // begin. The 7 points at the detail caption are the space inside a table cell.
    if (rtl) {
      EXPECT_NEAR(title->x + title->width, kRight, 0.5);
      EXPECT_NEAR(detail->x + detail->width, kRight - 7, 0.5);
      EXPECT_NEAR(page.logo->rect.x + page.logo->rect.width, kRight, 0.5);
    } else {
      EXPECT_NEAR(title->x, statement_margin, 0.5);
      EXPECT_NEAR(detail->x, statement_margin + 7, 0.5);
      EXPECT_NEAR(page.logo->rect.x, statement_margin, 0.5);
    }
    // Latin-only texts follow the document's direction.
    auto identity = find_text(page, "E7 · Floor");
    ASSERT_NE(identity, nullptr);
    if (rtl) {
      EXPECT_NEAR(identity->x + identity->width, kRight, 0.5);
    } else {
      EXPECT_NEAR(identity->x, statement_margin, 0.5);
    }
    // The name stands in the grid's second column, beside the logo.
    auto name = find_text(page, "Cafe Nile");
    ASSERT_NE(name, nullptr);
    if (rtl) {
      EXPECT_NEAR(name->x + name->width, kRight - page.logo->rect.width - 12, 0.5);
    } else {
      EXPECT_NEAR(name->x, statement_margin + page.logo->rect.width + 12, 0.5);
    }
  }
}

// With no logo the first column has no width but the 12-point gap after it stays, so the name does
// not start at the margin. An empty company name is replaced on the page by the product's name.
TEST(StatementLayout, WithoutALogoTheNameStartsAtTheSecondColumn) {
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    auto layout = laid_out(full_statement(locale), {"", ""});
    const auto& page = layout.pages.at(0);
    EXPECT_FALSE(page.logo.has_value());
    auto name = find_text(page, "MorvantaTime");
    ASSERT_NE(name, nullptr);
    if (std::string(locale) == "ar") {
      EXPECT_NEAR(name->x + name->width, kRight - 12, 0.5);
    } else {
      EXPECT_NEAR(name->x, statement_margin + 12, 0.5);
    }
  }
}

// Rows are counted within each table. Days is row 1 and Unpaid leave row 9, both filled; Monthly
// salary would be the tenth if the count ran on, but it starts the next table and is filled again.
TEST(StatementLayout, OddDataRowsAreFilled) {
  auto layout = laid_out(full_statement("en"));
  const auto& page = layout.pages.at(0);
  // Looks for a fill that takes in the line's baseline and checks that it spans the text width. A
  // missing text records its own failure, so it cannot pass for an unfilled row.
  auto filled = [&](const std::string& text) {
    const PageText* line = find_text(page, text);
    EXPECT_NE(line, nullptr) << text;
    if (line == nullptr) return false;
    for (const auto& fill : page.fills) {
      if (line->baseline > fill.y && line->baseline < fill.y + fill.height) {
        EXPECT_NEAR(fill.x, statement_margin, 0.01);
        EXPECT_NEAR(fill.width, 174 * kMillimetre, 0.01);
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(filled("Detail"));
  EXPECT_TRUE(filled("Days"));
  EXPECT_FALSE(filled("Recorded absence days"));
  EXPECT_TRUE(filled("Expected hours"));
  EXPECT_FALSE(filled("Actual hours"));
  EXPECT_TRUE(filled("Unpaid leave"));
  EXPECT_TRUE(filled("Monthly salary"));
}

TEST(StatementLayout, EveryGlyphIsKnownAndLatinInsideArabicIsNotoSans) {
  Statement statement = full_statement("ar");
  statement.entry.user_name = "Sara Ali";
  for (const auto& layout : {laid_out(full_statement("en")), laid_out(statement), laid_out(long_statement("ar")),
                             laid_out(negative_statement("en")), laid_out(negative_statement("ar"))}) {
    for (const auto& page : layout.pages) {
      for (const auto& text : page.texts) {
        for (const auto& glyph : glyphs_of(text)) {
          // Pango sets this bit on a glyph when no font has the character; it would be drawn as a
          // box.
          EXPECT_EQ(glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG, 0u) << text.text();
          EXPECT_TRUE(glyph.family == "Noto Sans" || glyph.family == "Noto Sans Arabic") << glyph.family;
        }
      }
    }
  }
  // The negative amounts carry the minus sign (U+2212): the net, the
  // deduction given back and the amount due.
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    auto layout = laid_out(negative_statement(locale));
    std::vector<std::string> negative;
    for (const auto& page : layout.pages) {
      for (const auto& text : page.texts) {
        if (text.text().find("\u2212") != std::string::npos) negative.push_back(text.text());
      }
    }
    // From the fixture: net -50000 cents, the lateness deduction -50000, and the amount due -50000
    // - 20000 = -70000. That is 500.00 twice and 700.00 once.
    EXPECT_GE(negative.size(), 3u);
    for (const char* amount : {"500.00", "700.00"}) {
      EXPECT_TRUE(std::any_of(negative.begin(), negative.end(),
                              [&](const std::string& text) { return text.find(amount) != std::string::npos; }))
          << amount;
    }
  }
  auto layout = laid_out(statement);
  auto name = find_text(layout.pages.at(0), "Sara Ali");
  ASSERT_NE(name, nullptr);
  for (const auto& glyph : glyphs_of(*name)) EXPECT_EQ(glyph.family, "Noto Sans");
  auto title = find_text(layout.pages.at(0), "قسيمة الراتب");
  ASSERT_NE(title, nullptr);
  for (const auto& glyph : glyphs_of(*title)) {
    // The title's first word is five letters of two bytes each, so its space is at byte 10.
    if (glyph.byte != 10) {
      EXPECT_EQ(glyph.family, "Noto Sans Arabic");  // the space may come from either
    }
  }
}

// The glyphs `character` gets when set alone, in the same fonts: a letter
// may be drawn as a body and its dots.
std::multiset<PangoGlyph> alone(const PageText& context, const std::string& character) {
  // Takes the context and font description of the line under test, so that a difference in glyphs
  // comes from joining and not from another font or size.
  PangoLayout* layout = pango_layout_new(pango_layout_get_context(context.line->layout));
  pango_layout_set_font_description(layout, pango_layout_get_font_description(context.line->layout));
  pango_layout_set_text(layout, character.data(), static_cast<int>(character.size()));
  std::multiset<PangoGlyph> glyphs;
  for (GSList* run = pango_layout_get_line_readonly(layout, 0)->runs; run != nullptr; run = run->next) {
    auto* item = static_cast<PangoGlyphItem*>(run->data);
    for (int index = 0; index < item->glyphs->num_glyphs; ++index) glyphs.insert(item->glyphs->glyphs[index].glyph);
  }
  g_object_unref(layout);
  return glyphs;
}

// An amount reads as it is written in both directions: the minus before the
// digits, the digits left to right; in Arabic the currency stays at the left
// of the number, where it stands beside a positive amount.
TEST(StatementLayout, ANegativeAmountKeepsItsMinusBeforeTheDigits) {
  const std::string minus_sign = "\u2212";
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    const bool rtl = std::string(locale) == "ar";
    auto layout = laid_out(negative_statement(locale));
    int amounts = 0;
    for (const auto& page : layout.pages) {
      for (const auto& text : page.texts) {
        const std::string line = text.text();
        const auto minus = line.find(minus_sign);
        if (minus == std::string::npos) continue;
        const auto glyphs = glyphs_of(text);
        // Finds a glyph by its byte in the line. A lambda that returns a value cannot use ASSERT,
        // so a missing glyph is recorded with ADD_FAILURE and 0.0 merely ends the call.
        auto x_of = [&](std::size_t at) {
          for (const auto& glyph : glyphs) {
            if (glyph.byte == text.line->start_index + static_cast<int>(at)) return glyph.x;
          }
          ADD_FAILURE() << "no glyph at byte " << at << " of " << line;
          return 0.0;
        };
        // U+2212 takes three bytes in UTF-8, so the digits begin three bytes after the minus, not
        // one.
        const auto digits = minus + minus_sign.size();
        auto end = digits;
        while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '.')) ++end;
        ASSERT_GT(end, digits) << line;
        const auto currency = line.find("EGP", end);
        ASSERT_NE(currency, std::string::npos) << line;
        EXPECT_LT(x_of(minus), x_of(digits)) << line;
        EXPECT_LT(x_of(digits), x_of(end - 1)) << line;
        if (rtl) {
          // In the text the currency follows the number in both languages, yet in Arabic it must
          // land on the left. A net of minus 500.00 shows EGP, the minus and then the 5, going
          // from left to right.
          EXPECT_LT(x_of(currency), x_of(minus)) << line;
        } else {
          EXPECT_GT(x_of(currency), x_of(end - 1)) << line;
        }
        ++amounts;
      }
    }
    EXPECT_GE(amounts, 3);
  }
}

// A name stands on its own line and reads in the direction of its own first
// letter, whatever the page's: a Latin name that starts with a sign or ends
// in a bracket keeps both where it wrote them on an Arabic page, an Arabic
// name keeps its sign at its right on an English page. The line still stands
// at the page's start side.
TEST(StatementLayout, ANameReadsInItsOwnDirection) {
  struct Case {
    const char* locale;
    const char* name;
    bool reads_left_to_right;
  };
  const Case cases[] = {
      {"ar", "=cmd", true},
      {"ar", "John Smith (Jr.)", true},
      {"ar", "-Ali 2", true},
      {"en", "=محمد", false},
      {"en", "محمد (علي).", false},
  };
  for (const auto& named : cases) {
    // The name is tried in both places because their start edges differ: the employee stands at
    // the margin, the company 12 points further in, as no logo is given.
    for (const bool as_company : {false, true}) {
      SCOPED_TRACE(std::string(named.locale) + " " + named.name + (as_company ? " as company" : " as employee"));
      const bool rtl_page = std::string(named.locale) == "ar";
      Statement statement = full_statement(named.locale);
      if (!as_company) statement.entry.user_name = named.name;
      auto layout = laid_out(statement, {as_company ? named.name : "Cafe Nile", ""});
      const PageText* line = find_text(layout.pages.at(0), named.name);
      ASSERT_NE(line, nullptr);
      const std::string text = line->text();
      // The left edge of the first glyph of each character, in text order.
      std::map<int, double> left_of;
      for (const auto& glyph : glyphs_of(*line)) {
        const int at = glyph.byte - line->line->start_index;
        // A character can be drawn by several glyphs, so its leftmost edge is kept. The map sorts
        // by byte, which makes begin the first character of the text and rbegin the last.
        left_of[at] = left_of.contains(at) ? std::min(left_of[at], glyph.x) : glyph.x;
      }
      ASSERT_GE(left_of.size(), 3u);
      const double first = left_of.begin()->second;
      const double last = left_of.rbegin()->second;
      for (const auto& [at, x] : left_of) {
        // First and last are compared with the characters between them, which shows a sign or
        // bracket at the wrong end. For =cmd the sign must be left of c and m, and d right of
        // both.
        if (at == left_of.begin()->first || at == left_of.rbegin()->first) continue;
        if (named.reads_left_to_right) {
          EXPECT_LT(first, x) << text << " byte " << at;
          EXPECT_GT(last, x) << text << " byte " << at;
        } else {
          EXPECT_GT(first, x) << text << " byte " << at;
          EXPECT_LT(last, x) << text << " byte " << at;
        }
      }
      if (rtl_page) {
        EXPECT_NEAR(line->x + line->width, as_company ? kRight - 12 : kRight, 0.5);
      } else {
        EXPECT_NEAR(line->x, as_company ? statement_margin + 12 : statement_margin, 0.5);
      }
    }
  }
}

// A cell that holds one typed value (a one-off adjustment's label, a payment's
// reference, a repayment's note, a write-off note) reads in its own direction
// too; the statement's own texts beside them keep the page's.
TEST(StatementLayout, ATypedCellReadsInItsOwnDirection) {
  Statement statement = full_statement("ar");
  statement.entry.lines.push_back(
      {.description = "-Eid bonus", .kind = "earning", .amount_cents = 100, .basis = "fixed"});
  statement.entry.payments.at(0).reference = "-TR";
  // The cell joins reference and notes; with the notes emptied it holds the reference and a space,
  // which is why -TR is looked up with a space behind it.
  statement.entry.payments.at(0).notes = "";
  statement.loans.at(0)["written_off_note"] = "+forgiven";
  statement.loans.at(0)["recoveries"][0]["note"] = "=feb";
  auto layout = laid_out(statement);
  for (const std::string typed : {"-Eid bonus", "-TR ", "+forgiven", "=feb"}) {
    SCOPED_TRACE(typed);
    const PageText* cell = find_text(layout, typed).second;
    ASSERT_NE(cell, nullptr);
    const auto glyphs = glyphs_of(*cell);
    ASSERT_GE(glyphs.size(), 3u);
    auto left_of = [&](int at) {
      for (const auto& glyph : glyphs) {
        if (glyph.byte == cell->line->start_index + at) return glyph.x;
      }
      ADD_FAILURE() << "no glyph at byte " << at;
      return 0.0;
    };
    // The sign stands before the letters, at the left.
    EXPECT_LT(left_of(0), left_of(1));
    EXPECT_LT(left_of(1), left_of(static_cast<int>(typed.size()) - 1));
  }
  // The statement's own words still run right to left.
  const PageText* net = find_text(layout, "الصافي").second;
  ASSERT_NE(net, nullptr);
  for (const auto& glyph : glyphs_of(*net)) EXPECT_TRUE(glyph.rtl);
}

TEST(StatementLayout, ArabicIsShapedAndRunsRightToLeft) {
  const std::string word = "الصافي";
  const std::vector<std::string> letters = {"ا", "ل", "ص", "ا", "ف", "ي"};
  auto layout = laid_out(full_statement("ar"));
  auto net = find_text(layout, word).second;
  ASSERT_NE(net, nullptr);
  // Each letter's glyphs, and where the leftmost of them stands.
  struct Letter {
    std::multiset<PangoGlyph> glyphs;
    double x = 1e9;
  };
  std::map<std::size_t, Letter> drawn;
  for (const auto& glyph : glyphs_of(*net)) {
    EXPECT_TRUE(glyph.rtl);
    // Each of these letters is two bytes of UTF-8.
    Letter& letter = drawn[static_cast<std::size_t>((glyph.byte - net->line->start_index) / 2)];
    // Index 0 is the first alef at bytes 0 and 1, index 1 the lam at bytes 2 and 3. The glyphs are
    // gathered per letter because its dots may be glyphs of their own.
    letter.glyphs.insert(glyph.glyph);
    letter.x = std::min(letter.x, glyph.x);
  }
  ASSERT_EQ(drawn.size(), letters.size());
  int joined = 0;
  for (const auto& [index, letter] : drawn) {
    const auto single = alone(*net, letters.at(index));
    if (index == 0) {
      EXPECT_EQ(letter.glyphs, single) << "the first alef joins nothing";
    } else if (letter.glyphs != single) {
      ++joined;
    }
  }
  // The lam, sad and second alef join in one group and the fa and ya in another, since alef does
  // not join to what follows it. These five differ from their single shapes; unshaped text would
  // give 0.
  EXPECT_EQ(joined, 5);
  // Right to left: the first letter stands rightmost, the last leftmost.
  for (std::size_t index = 1; index < letters.size(); ++index) EXPECT_LT(drawn[index].x, drawn[index - 1].x);
}

TEST(StatementLayout, ValuesAreSetAsPlainText) {
  Statement statement = full_statement("en");
  // Newline, line separator, tab and control character become one space each, so the name stays on
  // one line and ends in a space. The company name below holds markup signs that must be printed
  // as written.
  statement.entry.user_name = "A\nB\u2028C\tD\x01";
  auto layout = laid_out(statement, {"<b>A & B</b>", ""});
  const auto& page = layout.pages.at(0);
  EXPECT_NE(find_text(page, "<b>A & B</b>"), nullptr);
  EXPECT_NE(find_text(page, "A B C D "), nullptr);
}

// The box is 24 mm by 18 mm and the smaller scale wins. 400 by 100 is limited by width and gives
// 24 by 6; 60 by 180 is limited by height and gives 6 by 18; 4 by 3 has the box's own ratio and is
// enlarged to fill it.
TEST(StatementLayout, LogosFitTheBoxKeepingTheirRatio) {
  struct Case {
    const char* name;
    std::string url;
    double width;
    double height;
  };
  const Case cases[] = {
      {"wide PNG", data_url("image/png", png_bytes(400, 100)), 24 * kMillimetre, 6 * kMillimetre},
      {"tall JPEG", data_url("image/jpeg", jpeg_bytes(60, 180)), 6 * kMillimetre, 18 * kMillimetre},
      {"small PNG grows", data_url("image/png", png_bytes(4, 3)), 24 * kMillimetre, 18 * kMillimetre},
      {"largest PNG", data_url("image/png", png_bytes(4096, 4096)), 18 * kMillimetre, 18 * kMillimetre},
  };
  for (const auto& logo : cases) {
    SCOPED_TRACE(logo.name);
    auto layout = laid_out(full_statement("en"), {"Cafe Nile", logo.url});
    ASSERT_FALSE(layout.pages.empty());
    ASSERT_TRUE(layout.pages[0].logo.has_value());
    EXPECT_NEAR(layout.pages[0].logo->rect.width, logo.width, 0.01);
    EXPECT_NEAR(layout.pages[0].logo->rect.height, logo.height, 0.01);
  }
}

// cairo can put attached JPEG data into a PDF as it is instead of storing decoded pixels, so the
// bytes on the surface must be the very ones that came in.
TEST(StatementLayout, JpegLogoKeepsItsOwnBytes) {
  std::string jpeg = jpeg_bytes(30, 20);
  auto logo = decode_logo(jpeg);
  ASSERT_TRUE(logo.ok()) << logo.error();
  const unsigned char* data = nullptr;
  unsigned long length = 0;
  cairo_surface_get_mime_data(logo->surface.get(), CAIRO_MIME_TYPE_JPEG, &data, &length);
  ASSERT_EQ(length, jpeg.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), jpeg);
}

// The size limit is 4096 pixels a side, so 4097 is refused, and a height of 0 as well. Whatever
// the cause, the caller gets the same short code pdf.
TEST(StatementLayout, BadLogosArePdf) {
  const std::pair<const char*, std::string> cases[] = {
      {"30000 × 30000 declared", png_header_only(30000, 30000)},
      {"4097 wide", png_header_only(4097, 10)},
      {"zero high", png_header_only(10, 0)},
      {"not a picture", "GIF89a......"},
      {"PNG cut short", png_bytes(50, 50).substr(0, 60)},
      {"JPEG of 80 000 scans", jpeg_with_scans(80000)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto layout = lay_out(full_statement("en"), {"Cafe Nile", data_url("image/png", bytes)});
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.error(), "pdf");
  }
}

TEST(LogoImage, ScansAreCountedByWalkingTheSegments) {
  const std::string jpeg = jpeg_bytes(30, 20);
  const std::string soi = jpeg.substr(0, 2);
  // A comment segment full of bytes that look like scan markers.
  std::string comment_body;
  // 200 pairs are 400 bytes; with the two length bytes themselves that makes 402, the 0x0192
  // written below. Change the loop and the length has to change too, or the walk lands in the
  // wrong place.
  for (int i = 0; i < 200; ++i) comment_body += "\xFF\xDA";
  const std::string comment = "\xFF\xFE" + std::string(1, '\x01') + std::string(1, '\x92') + comment_body;
  // A bare scan: its header, then data with a restart marker, a stuffed FF
  // and fill before the next marker.
  const std::string scan = std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) +
                           std::string("\x12\xFF\xD0\x34\xFF\x00\x56\xFF", 8);
  // No frame header is written, just start, scans and end: the count needs markers, not a picture
  // that can be decoded. The lengths 10 and 8 given for scan are needed because its bytes include
  // zeros.
  auto scans = [&](int count) {
    std::string bytes = soi;
    for (int i = 0; i < count; ++i) bytes += scan;
    return bytes + "\xFF\xD9";
  };
  // A scan piece is 18 bytes, 10 of header and 8 of data. The cut case keeps 2 + 18 + 12 bytes, so
  // the second scan has its header and two data bytes and still counts. Scans behind the end
  // marker do not.
  const std::pair<const char*, std::pair<std::string, std::size_t>> cases[] = {
      {"written by a library", {jpeg, 1}},
      {"marker bytes inside a comment", {soi + comment + jpeg.substr(2), 1}},
      {"restart markers and stuffing inside the data", {scans(3), 3}},
      {"bytes after the end of image", {jpeg + scan + scan, 1}},
      {"cut inside a scan's data", {scans(2).substr(0, 2 + scan.size() + 12), 2}},
      {"no JPEG", {"hello", 0}},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(count_jpeg_scans(expected.first), expected.second);
  }
  EXPECT_EQ(count_jpeg_scans(jpeg_with_scans(80000)), 80000u);
}

TEST(LogoImage, AJpegOfAHundredScansDecodesAndOneMoreIsRefused) {
  EXPECT_TRUE(decode_logo(jpeg_with_scans(static_cast<int>(max_logo_scans))).ok());
  const std::size_t before = logo_decode_count();
  auto refused = decode_logo(jpeg_with_scans(static_cast<int>(max_logo_scans) + 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "JPEG with more than 100 scans");
  EXPECT_EQ(logo_decode_count(), before) << "refused before decoding";
}

TEST(LogoImage, EachCallGetsItsOwnSurfaceOverPixelsDecodedOnce) {
  const std::string png = png_bytes(41, 29);  // a size no other case draws
  // Equal bytes share their decoded pixels, so a picture decoded earlier would add 0 to the
  // counter instead of 1.
  const std::size_t before = logo_decode_count();
  auto second = decode_logo(png);
  {
    auto first = decode_logo(png);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(logo_decode_count(), before + 1);
    EXPECT_NE(first->surface.get(), second->surface.get());
    EXPECT_EQ(cairo_image_surface_get_data(first->surface.get()), cairo_image_surface_get_data(second->surface.get()));
  }
  // The pixels outlive every other surface over them.
  EXPECT_EQ(cairo_image_surface_get_width(second->surface.get()), 41);
  EXPECT_EQ(cairo_image_surface_get_height(second->surface.get()), 29);
}

// Reading and accepting are separate steps: the 30000 by 30000 header can be read but fails
// check_logo_size, and the 4096 by 4096 one passes both with no pixel data behind it.
TEST(LogoImage, SizeComesFromTheHeader) {
  std::string jpeg = jpeg_bytes(33, 21);
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
    bool accepted;
    int width;
    int height;
  };
  const Case cases[] = {
      {"PNG", png_bytes(7, 5), true, true, 7, 5},
      {"JPEG", jpeg, true, true, 33, 21},
      {"huge PNG header", png_header_only(30000, 30000), true, false, 30000, 30000},
      {"largest PNG header", png_header_only(4096, 4096), true, true, 4096, 4096},
      {"JPEG without a frame", jpeg.substr(0, 20), false, false, 0, 0},
      {"empty", "", false, false, 0, 0},
      {"text", "hello", false, false, 0, 0},
  };
  for (const auto& logo : cases) {
    SCOPED_TRACE(logo.name);
    auto header = read_logo_header(logo.bytes);
    ASSERT_EQ(header.ok(), logo.read);
    EXPECT_EQ(check_logo_size(logo.bytes).ok(), logo.accepted);
    if (!logo.read) continue;
    EXPECT_EQ(header->width, logo.width);
    EXPECT_EQ(header->height, logo.height);
  }
  EXPECT_EQ(logo_media_type(read_logo_header(jpeg)->format), "image/jpeg");
  EXPECT_EQ(logo_media_type(read_logo_header(png_bytes(1, 1))->format), "image/png");
}

std::string pixels(const StatementPage& page) {
  int width = 298;
  int height = 421;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* context = cairo_create(surface);
  // A new ARGB surface has all its bytes zero. Without this white ground the search for dark bytes
  // in DrawingIsTheSameEveryTime would succeed on an empty page.
  cairo_set_source_rgb(context, 1, 1, 1);
  cairo_paint(context);
  cairo_scale(context, 0.5, 0.5);
  page.draw(context);
  cairo_destroy(context);
  // cairo requires a flush before the pixel memory is read directly. The bytes are copied because
  // the surface is destroyed afterwards.
  cairo_surface_flush(surface);
  std::string bytes(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                    static_cast<std::size_t>(cairo_image_surface_get_stride(surface) * height));
  // With this variable set, the page is drawn again at double size and saved as a PNG. bytes has
  // already been copied, so the comparison is not affected. The static count numbers the files
  // across calls and starts from 0 in a new run, which overwrites files of the same name.
  if (const char* folder = std::getenv("MT_STATEMENT_PREVIEW_DIR")) {
    static int count = 0;
    cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1191, 1684);
    context = cairo_create(surface);
    cairo_set_source_rgb(context, 1, 1, 1);
    cairo_paint(context);
    cairo_scale(context, 2, 2);
    page.draw(context);
    cairo_destroy(context);
    cairo_surface_write_to_png(surface, (std::string(folder) + "/page" + std::to_string(count++) + ".png").c_str());
  }
  cairo_surface_destroy(surface);
  return bytes;
}

TEST(StatementLayout, DrawingIsTheSameEveryTime) {
  Branding branding{"Cafe Nile", data_url("image/jpeg", jpeg_bytes(120, 60))};
  for (const char* locale : {"en", "ar"}) {
    // The two layouts are built separately, so the comparison covers the layout work as well as
    // the drawing.
    auto first = laid_out(long_statement(locale), branding);
    auto second = laid_out(long_statement(locale), branding);
    ASSERT_EQ(first.pages.size(), second.pages.size());
    for (std::size_t index = 0; index < first.pages.size(); ++index) {
      std::string drawn = pixels(first.pages[index]);
      EXPECT_EQ(drawn, pixels(second.pages[index]));
      EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x40; }))
          << "nothing dark was drawn";
    }
  }
}

}  // namespace
}  // namespace mt::statements
