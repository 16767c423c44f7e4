// statement_document: every text one statement prints, already translated and
// formatted in the statement's locale, grouped into its sections. It is made
// from the stored snapshot and the branding alone (no database, settings or
// clock), so the same inputs always give the same document.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)
#include "payroll/payroll_records.hpp"
#include "statements/branding.hpp"
#include "statements/statement_snapshot.hpp"

namespace mt::statements {

// Detail, basis and amount; an empty basis or amount is the empty text.
struct StatementRow {
  std::string detail;
  std::string basis;
  std::string amount;
  // A cell that holds only what someone typed (a pay item's or adjustment's
  // name, a reference, a note) rather than the statement's own words; it
  // reads in the direction of its own first letter. Not part of the JSON form.
  bool detail_is_typed = false;
  bool basis_is_typed = false;
  friend bool operator==(const StatementRow&, const StatementRow&) = default;
};

struct StatementSection {
  std::string title;
  std::vector<StatementRow> rows;  // a section without rows is not printed
  friend bool operator==(const StatementSection&, const StatementSection&) = default;
};

struct StatementDocument {
  bool rtl = false;
  std::string title;
  std::string employee;
  std::string identity;
  std::string period_name;
  std::string period;
  std::string status;
  std::string as_of;
  std::string note;
  std::string detail;  // the three column heads
  std::string basis;
  std::string amount;
  std::vector<StatementSection> sections;
  std::string company_name;
  bool has_logo = false;
  std::string prepared_with;
  // The logo picture's bytes, decoded from the branding's data URL; empty
  // without a logo. Not part of the JSON form.
  std::string logo;
};

// The failure text of every step from snapshot to laid-out pages.
inline constexpr std::string_view statement_render_error = "pdf";

// The document of `statement` under `branding`. Fails only with "pdf", when
// the logo's Base64 does not decode.
Result<StatementDocument> build_statement_document(const Statement& statement, const Branding& branding);

// One row per pay line whose kind is exactly `kind`, in line order.
std::vector<StatementRow> statement_line_rows(std::string_view locale, std::string_view currency,
                                              std::span<const payroll::PayrollLine> lines, std::string_view kind);

// {"title": …, "rows": [[detail, basis, amount], …]}
json statement_section_value(const StatementSection& section);

// The document as compact JSON, keys in the order of the record (the logo
// bytes left out).
std::string write_statement_document_json(const StatementDocument& document);

}  // namespace mt::statements
