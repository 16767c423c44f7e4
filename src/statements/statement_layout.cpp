#include "statements/statement_layout.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string_view>

#include "core/panic.hpp"
#include "statements/logo_image.hpp"
#include "statements/statement_fonts.hpp"

namespace mt::statements {
namespace {

constexpr double millimetre = 72.0 / 25.4;
constexpr double text_width = statement_page_width - 2 * statement_margin;
constexpr double body_top = statement_margin;
constexpr double body_bottom = statement_page_height - statement_margin;
constexpr double cell_inset = 7;
constexpr double column_gap = 12;
constexpr double breakable_row_height = 245 * millimetre;
constexpr double logo_box_width = 24 * millimetre;
constexpr double logo_box_height = 18 * millimetre;
constexpr double paragraph_gap = 12;  // 1.2 em of the body text
constexpr double cap_height = 0.714;   // Noto Sans, in em
constexpr double leading = 0.6;        // em
constexpr double heading_gap = 6;
constexpr double body_size = 10;
constexpr PageColour ink{0, 0, 0};
constexpr PageColour muted{0x47 / 255.0, 0x55 / 255.0, 0x69 / 255.0};
constexpr PageColour zebra{0xf1 / 255.0, 0xf5 / 255.0, 0xf9 / 255.0};
constexpr std::string_view em_space = "\u2003";

double points(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }

// Values are plain text: what Pango would read as a line or paragraph break,
// and every other control character, prints as a blank; bytes that are not
// UTF-8 print as U+FFFD.
std::string plain_text(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result;
  for (const gchar* at = valid; *at != '\0'; at = g_utf8_next_char(at)) {
    gunichar character = g_utf8_get_char(at);
    bool blank = character < 0x20 || (character >= 0x7f && character <= 0x9f) || character == 0x2028 ||
                 character == 0x2029;
    if (blank) {
      result.push_back(' ');
    } else {
      result.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
    }
  }
  g_free(valid);
  return result;
}

constexpr std::string_view minus_sign = "\u2212";
constexpr std::string_view left_to_right_mark = "\u200e";
constexpr std::string_view right_to_left_mark = "\u200f";

bool is_amount_character(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// In a right-to-left paragraph an amount's minus sign, a neutral character,
// would stand at the right of the digits. A left-to-right mark before it
// makes sign and digits one left-to-right run, and a right-to-left mark after
// the digits leaves the currency at the number's left, where it stands beside
// a positive amount. Both marks are invisible.
std::string amounts_read_left_to_right(std::string_view text) {
  std::string result;
  std::size_t at = 0;
  for (auto minus = text.find(minus_sign); minus != std::string_view::npos; minus = text.find(minus_sign, at)) {
    std::size_t end = minus + minus_sign.size();
    while (end < text.size() && is_amount_character(text[end])) ++end;
    result.append(text.substr(at, minus - at));
    const bool amount = end > minus + minus_sign.size();
    if (amount) result.append(left_to_right_mark);
    result.append(text.substr(minus, end - minus));
    if (amount) result.append(right_to_left_mark);
    at = end;
  }
  result.append(text.substr(at));
  return result;
}

template <class T>
std::shared_ptr<T> own_object(T* object) {
  return std::shared_ptr<T>(object, [](T* held) { g_object_unref(held); });
}

// One set line, positioned inside its paragraph (top left at 0, 0).
struct SetLine {
  std::shared_ptr<PangoLayout> layout;
  PangoLayoutLine* line = nullptr;
  double x = 0;
  double top = 0;
  double baseline = 0;
  double bottom = 0;
  double width = 0;
  PageColour colour;
};

struct Paragraph {
  std::vector<SetLine> lines;
  double height = 0;
  double first_baseline = 0;
};

enum class Side { start, centre };

struct TextStyle {
  double size = body_size;
  bool bold = false;
  PageColour colour = ink;
  // The line's box reaches down to the font's descent, so the space below
  // a heading is kept clear of Arabic's deep descenders.
  bool descent_in_box = false;
};

PageText page_text(const SetLine& line, double box_x, double paragraph_top) {
  PageText text;
  text.layout = line.layout;
  text.line = line.line;
  text.x = box_x + line.x;
  text.baseline = paragraph_top + line.baseline;
  text.width = line.width;
  text.ascent = line.baseline - line.top;
  text.colour = line.colour;
  return text;
}

class Typesetter {
 public:
  static Result<Typesetter> make(bool rtl) {
    auto map = statement_font_map();
    if (!map) return fail(map.error());
    return Typesetter(*map, rtl);
  }

  bool rtl() const { return rtl_; }

  // `bold_from` marks where a bold tail starts (the status after the period).
  Paragraph set(const std::string& text, const TextStyle& style, double width, Side side = Side::start,
                bool left_to_right = false, std::size_t bold_from = std::string::npos) const {
    return set_text(text, style, width, side, left_to_right, bold_from, false);
  }

  // A value that is a whole paragraph (a name, a note) reads in the direction
  // of its own first letter: "=cmd" on an Arabic page keeps its sign before
  // the letters. It still stands at the page's start side.
  Paragraph set_value(const std::string& text, const TextStyle& style, double width) const {
    return set_text(text, style, width, Side::start, false, std::string::npos, true);
  }

 private:
  Paragraph set_text(const std::string& text, const TextStyle& style, double width, Side side, bool left_to_right,
                     std::size_t bold_from, bool own_direction) const {
    PangoContext* context = left_to_right ? ltr_context_.get() : document_context_.get();
    auto layout = own_object(pango_layout_new(context));
    pango_layout_set_auto_dir(layout.get(), own_direction ? TRUE : FALSE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, statement_font_families);
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    if (bold_from < text.size()) {
      PangoAttrList* attributes = pango_attr_list_new();
      PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
      bold->start_index = static_cast<guint>(bold_from);
      bold->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(attributes, bold);
      pango_layout_set_attributes(layout.get(), attributes);
      pango_attr_list_unref(attributes);
    }
    pango_layout_set_width(layout.get(), static_cast<int>(std::floor(width * PANGO_SCALE)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    PangoAlignment alignment = side == Side::centre ? PANGO_ALIGN_CENTER
                               : rtl_ && !left_to_right ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT;
    // Pango reads left and right the other way round in a paragraph that runs
    // against the page, so the start side is asked for by its other name.
    if (own_direction && side != Side::centre && runs_against_page(layout.get())) {
      alignment = alignment == PANGO_ALIGN_RIGHT ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    }
    pango_layout_set_alignment(layout.get(), alignment);

    // Lines are measured as the page's typesetting tradition does: from the
    // cap height down to the baseline, the next baseline 0.6 em further below
    // that line's box. Descenders reach into the space below; Noto Sans
    // Arabic's tall ascent does not push rows apart.
    Paragraph paragraph;
    double cap = cap_height * style.size;
    double pitch = cap + leading * style.size;
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    int index = 0;
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle own;
      pango_layout_line_get_extents(line, nullptr, &own);
      double baseline = cap + index * pitch;
      double descent = style.descent_in_box
                           ? points(logical.y + logical.height - pango_layout_iter_get_baseline(iter))
                           : 0;
      paragraph.lines.push_back({layout, line, points(logical.x - own.x), baseline - cap, baseline,
                                 baseline + descent, points(logical.width), style.colour});
      ++index;
    } while (pango_layout_iter_next_line(iter));
    paragraph.height = paragraph.lines.back().bottom;
    paragraph.first_baseline = cap;
    pango_layout_iter_free(iter);
    return paragraph;
  }

  bool runs_against_page(PangoLayout* layout) const {
    const PangoDirection own = pango_layout_line_get_resolved_direction(pango_layout_get_line_readonly(layout, 0));
    return rtl_ ? own == PANGO_DIRECTION_LTR : own == PANGO_DIRECTION_RTL;
  }

  Typesetter(PangoFontMap* map, bool rtl)
      : rtl_(rtl), document_context_(make_context(map, rtl)), ltr_context_(make_context(map, false)) {}

  // Hinting off and unrounded positions: the picture and the PDF break lines
  // alike. Direction comes from the document, never guessed from the text.
  static std::shared_ptr<PangoContext> make_context(PangoFontMap* map, bool rtl) {
    auto context = own_object(pango_font_map_create_context(map));
    pango_cairo_context_set_resolution(context.get(), 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    pango_context_set_base_dir(context.get(), rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_context_set_language(context.get(), pango_language_from_string(rtl ? "ar" : "en"));
    return context;
  }

  bool rtl_;
  std::shared_ptr<PangoContext> document_context_;
  std::shared_ptr<PangoContext> ltr_context_;
};

// A table row: three cells aligned on their first baselines.
struct TableRow {
  struct Cell {
    Paragraph text;
    double x = 0;       // left edge of the text box
    double offset = 0;  // from the row's top inset to the paragraph's top
  };
  std::vector<Cell> cells;
  double height = 0;
};

class PageFlow {
 public:
  PageFlow(const Typesetter& typesetter, const StatementDocument& document)
      : typesetter_(typesetter), document_(document) {
    // Columns 2 : 2 : 1.4 of the text width; in a right-to-left document the
    // detail column stands at the right.
    double unit = text_width / 5.4;
    double widths[3] = {2 * unit, 2 * unit, 1.4 * unit};
    double x = statement_margin;
    if (typesetter.rtl()) {
      double right = statement_margin + text_width;
      for (int column = 0; column < 3; ++column) {
        right -= widths[column];
        column_x_[column] = right;
      }
    } else {
      for (int column = 0; column < 3; ++column) {
        column_x_[column] = x;
        x += widths[column];
      }
    }
    for (int column = 0; column < 3; ++column) column_width_[column] = widths[column];
    header_ = set_row({document.detail, document.basis, document.amount}, true, {false, false, false});
    new_page();
  }

  std::vector<StatementPage> take_pages() { return std::move(pages_); }

  void space(double height) { y_ += height; }

  // Lines of a paragraph flow over pages; a page break comes only between lines.
  void flow(const Paragraph& paragraph, double x) {
    double offset = 0;
    for (const auto& line : paragraph.lines) {
      if (y_ + line.bottom - offset > body_bottom && y_ > body_top) {
        new_page();
        offset = line.top;
      }
      place(line, x, y_ - offset);
    }
    y_ += paragraph.height - offset;
  }

  void head(const LogoImage* logo) {
    double logo_width = 0;
    double logo_height = 0;
    if (logo != nullptr) {
      double scale = std::min(logo_box_width / logo->width, logo_box_height / logo->height);
      logo_width = logo->width * scale;
      logo_height = logo->height * scale;
    }
    const std::string& company = document_.company_name.empty() ? std::string("MorvantaTime") : document_.company_name;
    double name_width = text_width - logo_width - column_gap;
    Paragraph name = typesetter_.set_value(plain_text(company), {16, true, ink}, name_width);
    double row_height = std::max(logo_height, name.height);
    double name_x = typesetter_.rtl() ? statement_margin : statement_margin + logo_width + column_gap;
    if (logo != nullptr) {
      double logo_x = typesetter_.rtl() ? statement_margin + text_width - logo_width : statement_margin;
      pages_.back().logo = PageLogo{{logo_x, y_, logo_width, logo_height}, logo->surface};
    }
    for (const auto& line : name.lines) place(line, name_x, y_ + (row_height - name.height) / 2);
    y_ += row_height;
  }

  void heading(const std::string& text, double size) {
    space(heading_gap);
    flow(typesetter_.set(plain_text(text), {size, true, ink, true}, text_width), statement_margin);
    space(heading_gap);
  }

  void section(const StatementSection& section) {
    Paragraph title = typesetter_.set(plain_text(section.title), {12, true, ink, true}, text_width);
    std::vector<TableRow> rows;
    for (const auto& row : section.rows) {
      const std::array<bool, 3> typed = {row.detail_is_typed, row.basis_is_typed, false};
      rows.push_back(set_row({row.detail, row.basis, row.amount}, false, typed));
    }
    // The heading stays with the header row and the start of the first row.
    const TableRow& first = rows.front();
    double first_part = first.height > breakable_row_height
                            ? 2 * cell_inset + first.cells.front().text.lines.front().bottom
                            : first.height;
    if (y_ + 2 * heading_gap + title.height + header_.height + first_part > body_bottom && y_ > body_top) {
      new_page();
    }
    space(heading_gap);
    flow(title, statement_margin);
    space(heading_gap);
    place_row(header_, false);
    for (std::size_t index = 0; index < rows.size(); ++index) {
      bool filled = index % 2 == 0;  // the header is row 0: the first data row is odd
      const TableRow& row = rows[index];
      if (row.height > breakable_row_height) {
        place_breaking_row(row, filled);
        continue;
      }
      if (y_ + row.height > body_bottom) new_table_page();
      place_row(row, filled);
    }
  }

  double y() const { return y_; }

 private:
  TableRow set_row(const std::array<std::string, 3>& texts, bool bold, const std::array<bool, 3>& typed) const {
    TableRow row;
    double baseline = 0;
    for (int column = 0; column < 3; ++column) {
      TableRow::Cell cell;
      std::string text = plain_text(texts[column]);
      if (typesetter_.rtl()) text = amounts_read_left_to_right(text);
      const TextStyle style{body_size, bold, ink};
      const double width = column_width_[column] - 2 * cell_inset;
      cell.text = typed[column] ? typesetter_.set_value(text, style, width) : typesetter_.set(text, style, width);
      cell.x = column_x_[column] + cell_inset;
      baseline = std::max(baseline, cell.text.first_baseline);
      row.cells.push_back(std::move(cell));
    }
    double content = 0;
    for (auto& cell : row.cells) {
      cell.offset = baseline - cell.text.first_baseline;
      content = std::max(content, cell.offset + cell.text.height);
    }
    row.height = content + 2 * cell_inset;
    return row;
  }

  void place_row(const TableRow& row, bool filled) {
    if (filled) pages_.back().fills.push_back({statement_margin, y_, text_width, row.height});
    for (const auto& cell : row.cells) {
      for (const auto& line : cell.text.lines) place(line, cell.x, y_ + cell_inset + cell.offset);
    }
    y_ += row.height;
  }

  // A row taller than a page's worth flows on: each page takes the lines that
  // fit, with the row's inset above and below them.
  void place_breaking_row(const TableRow& row, bool filled) {
    struct Piece {
      const TableRow::Cell* cell;
      const SetLine* line;
      double top;  // in the row, inset included
      double bottom;
    };
    std::vector<Piece> pieces;
    for (const auto& cell : row.cells) {
      for (const auto& line : cell.text.lines) {
        pieces.push_back({&cell, &line, cell_inset + cell.offset + line.top, cell_inset + cell.offset + line.bottom});
      }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.top < b.top; });
    std::size_t next = 0;
    double start = 0;  // the row's coordinate at this page's top of the row
    bool fresh = false;
    while (next < pieces.size()) {
      double room = body_bottom - y_ - cell_inset;
      std::size_t end = next;
      while (end < pieces.size() && pieces[end].bottom - start <= room) ++end;
      if (end == next) {
        if (!fresh) {
          new_table_page();
          fresh = true;
          continue;
        }
        ++end;  // a single line taller than the page: set it anyway
      }
      double bottom = 0;
      for (std::size_t at = next; at < end; ++at) bottom = std::max(bottom, pieces[at].bottom);
      double height = end == pieces.size() ? row.height - start : bottom - start + cell_inset;
      if (filled) pages_.back().fills.push_back({statement_margin, y_, text_width, height});
      for (std::size_t at = next; at < end; ++at) {
        const Piece& piece = pieces[at];
        place(*piece.line, piece.cell->x, y_ + piece.top - piece.line->top - start);
      }
      y_ += height;
      next = end;
      if (next < pieces.size()) {
        start = pieces[next].top - cell_inset;
        new_table_page();
        fresh = true;
      }
    }
  }

  void new_table_page() {
    new_page();
    place_row(header_, false);
  }

  void new_page() {
    pages_.emplace_back();
    y_ = body_top;
  }

  void place(const SetLine& line, double box_x, double paragraph_top) {
    pages_.back().texts.push_back(page_text(line, box_x, paragraph_top));
  }

  const Typesetter& typesetter_;
  const StatementDocument& document_;
  double column_x_[3] = {};
  double column_width_[3] = {};
  TableRow header_;
  std::vector<StatementPage> pages_;
  double y_ = body_top;
};

void add_footers(const Typesetter& typesetter, std::vector<StatementPage>& pages) {
  std::string total = std::to_string(pages.size());
  for (std::size_t index = 0; index < pages.size(); ++index) {
    // Always left to right: "2 / 3" must not read "3 / 2" in Arabic.
    Paragraph footer = typesetter.set(std::to_string(index + 1) + " / " + total, {9, false, ink},
                                      statement_page_width, Side::centre, true);
    double top = body_bottom + (statement_margin - footer.height) / 2;
    for (const auto& line : footer.lines) pages[index].texts.push_back(page_text(line, 0, top));
  }
}

Result<StatementLayout> lay_out(const StatementDocument& document) {
  std::optional<LogoImage> logo;
  if (document.has_logo) {
    auto decoded = decode_logo(document.logo);
    if (!decoded) return fail(std::string(statement_render_error));
    logo = std::move(*decoded);
  }
  auto typesetter = Typesetter::make(document.rtl);
  if (!typesetter) return fail(std::string(statement_render_error));

  PageFlow flow(*typesetter, document);
  flow.head(logo ? &*logo : nullptr);
  flow.heading(document.title, 16);
  auto line = [&](const std::string& text, const TextStyle& style) {
    if (text.empty()) return;
    flow.flow(typesetter->set(plain_text(text), style, text_width), statement_margin);
    flow.space(paragraph_gap);
  };
  auto value_line = [&](const std::string& text, const TextStyle& style) {
    if (text.empty()) return;
    flow.flow(typesetter->set_value(plain_text(text), style, text_width), statement_margin);
    flow.space(paragraph_gap);
  };
  value_line(document.employee, {14, true, ink});
  // The code and the department are two values in the page's order.
  line(document.identity, {});
  std::string period = plain_text(document.period);
  period.append(em_space);
  std::size_t bold_from = period.size();
  period.append(plain_text(document.status));
  flow.flow(typesetter->set(period, {}, text_width, Side::start, false, bold_from), statement_margin);
  flow.space(paragraph_gap);
  value_line(document.period_name, {});
  line(document.as_of, {9, false, ink});
  for (const auto& section : document.sections) {
    if (!section.rows.empty()) flow.section(section);
  }
  flow.space(8);
  line(document.note, {9, false, muted});
  flow.flow(typesetter->set(plain_text(document.prepared_with), {8, false, muted}, text_width), statement_margin);

  StatementLayout layout{flow.take_pages()};
  add_footers(*typesetter, layout.pages);
  return layout;
}

}  // namespace

std::string PageText::text() const {
  const char* all = pango_layout_get_text(line->layout);
  return std::string(all + line->start_index, static_cast<std::size_t>(line->length));
}

void StatementPage::draw(cairo_t* context) const {
  cairo_save(context);
  cairo_set_source_rgb(context, zebra.red, zebra.green, zebra.blue);
  for (const auto& fill : fills) cairo_rectangle(context, fill.x, fill.y, fill.width, fill.height);
  cairo_fill(context);
  if (logo) {
    cairo_save(context);
    cairo_translate(context, logo->rect.x, logo->rect.y);
    cairo_scale(context, logo->rect.width / cairo_image_surface_get_width(logo->surface.get()),
                logo->rect.height / cairo_image_surface_get_height(logo->surface.get()));
    cairo_set_source_surface(context, logo->surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
    cairo_paint(context);
    cairo_restore(context);
  }
  for (const auto& text : texts) {
    cairo_set_source_rgb(context, text.colour.red, text.colour.green, text.colour.blue);
    cairo_move_to(context, text.x, text.baseline);
    pango_cairo_show_layout_line(context, text.line);
  }
  cairo_restore(context);
}

Result<StatementLayout> statement_template(const StatementDocument& document) {
  try {
    return lay_out(document);
  } catch (...) {
    log_panic(describe_panic(std::current_exception()));
    return fail(std::string(statement_render_error));
  }
}

}  // namespace mt::statements
