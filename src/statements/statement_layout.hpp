// statement_layout: a StatementDocument set on A4 pages in the program's own
// fonts: the head with logo and company name, the employee's lines, one
// three-column table per section (its header row repeated on each page it
// continues on), the closing note and an "n / N" footer on every page. An
// Arabic document runs right to left with its grid and tables mirrored.
//
// The result is a list of pages of positioned text lines, fills and the
// logo, each drawable onto any Cairo context in points; the PDF file and the
// page picture are made from them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "statements/statement_document.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoLayoutLine PangoLayoutLine;

namespace mt::statements {

// A4 in points.
inline constexpr double statement_page_width = 595.2755905511812;
inline constexpr double statement_page_height = 841.8897637795276;
inline constexpr double statement_margin = 51.02362204724409;  // 18 mm

struct PageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct PageColour {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// One line of set text; `x` is its left edge and `baseline` its baseline, in
// points from the page's top left corner.
struct PageText {
  std::shared_ptr<PangoLayout> layout;  // keeps `line` alive
  PangoLayoutLine* line = nullptr;
  double x = 0;
  double baseline = 0;
  double width = 0;   // logical extent
  double ascent = 0;  // the line's box above the baseline: the cap height
  PageColour colour;
  // The characters of this line (UTF-8, as given to the shaper).
  std::string text() const;
};

struct PageLogo {
  PageRect rect;
  std::shared_ptr<cairo_surface_t> surface;  // drawn scaled into `rect`
};

struct StatementPage {
  std::vector<PageRect> fills;  // the zebra rows, #f1f5f9
  std::vector<PageText> texts;
  std::optional<PageLogo> logo;
  // Draws the page onto `context`, whose user space is in points with the
  // page's top left corner at the origin. Nothing else is drawn (no page
  // background).
  void draw(cairo_t* context) const;
};

struct StatementLayout {
  std::vector<StatementPage> pages;
};

// The pages of `document`. Every failure (an unreadable logo, a logo promised
// but missing, the fonts not loading, an unexpected exception) is "pdf".
Result<StatementLayout> statement_template(const StatementDocument& document);

}  // namespace mt::statements
