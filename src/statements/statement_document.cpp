/*
 * Turns a stored statement and the branding into a document whose texts are all worded and
 * formatted, ready for layout or JSON. build_statement_document fills the headings, then collects
 * the sections in the order they are pushed: SectionWriter makes those that need the whole
 * statement, and statement_line_rows makes the two taken from pay lines. Loans arrive as loose
 * JSON, so they pass through tolerant readers that replace odd values instead of failing. The logo
 * is decoded last and is the one step that can fail the build. The JSON functions write the
 * finished document without the logo bytes or the typed-cell flags.
 */
#include "statements/statement_document.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/saturating.hpp"
#include "core/text_encoding.hpp"
#include "dispatch/json_text.hpp"
#include "statements/statement_texts.hpp"

namespace mt::statements {
namespace {

// Carries its own spaces, so parts are appended directly on either side of it.
constexpr std::string_view separator = " · ";

// Loan objects are read leniently: a key that is absent or of another type
// reads as 0, "" or no list, so an odd stored loan prints zeros, never fails.
std::int64_t loan_integer(const json& object, std::string_view key) {
  // Looking up a key in a value that is not an object also yields end(), so this needs no type
  // check of its own.
  auto found = object.find(key);
  if (found == object.end()) return 0;
  // Unsigned numbers are tested first because is_number_integer() is true for them as well. A
  // value above the signed limit, such as 9223372036854775808, reads as 0 instead of turning
  // negative.
  if (found->is_number_unsigned()) {
    auto value = found->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(value);
  }
  // Here the number is stored as signed, so negative amounts pass through unchanged. A
  // floating-point 12.0 matches neither test and reads as 0.
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return 0;
}

std::string loan_text(const json& object, std::string_view key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The pointer leads into `object` itself, so it holds only while that object is alive and
// unchanged. Null stands for both an absent key and a value that is not an array; an empty array
// still gives a pointer.
const json* loan_list(const json& object, std::string_view key) {
  auto found = object.find(key);
  return found != object.end() && found->is_array() ? &*found : nullptr;
}

// Builds sections from one statement, sharing its locale and currency among the rows. It keeps a
// reference, not a copy, so the statement must outlive the writer; the sections it returns own
// their texts and may live longer.
class SectionWriter {
 public:
  explicit SectionWriter(const Statement& statement) : statement_(statement) {}

  std::string text(std::string_view key) const { return localized_text(statement_.locale, key); }
  std::string money(std::int64_t cents) const { return format_statement_money(cents, statement_.currency); }

  // Day counts, regular time and overtime come from the pay entry and always print. Absence,
  // expected time and lateness come from the optional attendance block and print the "unavailable"
  // text without it, so missing data is not mistaken for zero.
  StatementSection attendance() const {
    const auto& entry = statement_.entry;
    const auto& block = statement_.attendance;
    std::string unavailable = text("payroll.statements.pdf.unavailable");
    // Expected minutes can be missing even when the block exists. Then only the expected row reads
    // as unavailable, with an empty basis, while absent days and lateness still show their
    // numbers. Testing `block` first keeps the second test from reading an empty optional.
    bool has_expected = block && block->expected_minutes;
    return {text("payroll.whatsapp.pdf.attendance"),
            {
                {text("payroll.col.days"), "", std::to_string(entry.days_present)},
                {text("payroll.statements.pdf.absent"), "",
                 block ? std::to_string(block->absent_days) : unavailable},
                {text("payroll.statements.pdf.expected"),
                 has_expected ? fill_placeholder(text("payroll.statements.pdf.expected_basis"), "{count}",
                                                 std::to_string(block->evaluated_days))
                              : "",
                 has_expected ? format_hours_minutes(*block->expected_minutes) : unavailable},
                {text("payroll.statements.pdf.actual"), "",
                 format_hours_minutes(saturating_add(entry.minutes_regular, entry.minutes_overtime))},
                {text("payroll.statements.pdf.late"), "",
                 block ? format_hours_minutes(block->late_minutes) : unavailable},
                {text("payroll.line.regular_hours"), "", format_hours_minutes(entry.minutes_regular)},
                {text("payroll.col.overtime"), "", format_hours_minutes(entry.minutes_overtime)},
                {text("payroll.col.paid_leave"), "", std::to_string(entry.paid_leave_days)},
                {text("payroll.col.unpaid_leave"), "", std::to_string(entry.unpaid_leave_days)},
            }};
  }

  // The due amount is worked out here from net and paid, not read from the entry: net 100000 and
  // paid 40000 cents give 60000 due. Paying more than the net gives a negative due amount, which
  // is passed on as it is.
  StatementSection summary() const {
    const auto& entry = statement_.entry;
    return {text("payroll.whatsapp.pdf.summary"),
            {
                {text("payroll.col.gross"), "", money(entry.gross_cents)},
                {text("payroll.col.deductions"), "", money(entry.deductions_cents)},
                {text("payroll.col.net"), "", money(entry.net_cents)},
                {text("payroll.whatsapp.pdf.paid"), "", money(entry.paid_cents)},
                // Saturates like the hours above: a stored INT64_MIN paid must not wrap.
                {text("payroll.whatsapp.pdf.due"), "", money(saturating_sub(entry.net_cents, entry.paid_cents))},
            }};
  }

  // One row per late deduction in stored order, with date, observed and billed minutes in the
  // detail cell. A waived deduction keeps its stored amount in the amount column; only the basis
  // text tells that it was waived.
  StatementSection lateness() const {
    StatementSection section{text("payroll.whatsapp.pdf.lateness"), {}};
    for (const auto& late : statement_.entry.late_deductions) {
      std::string detail = format_statement_date(late.work_date);
      detail.append(separator).append(text("payroll.whatsapp.pdf.observed")).append(": ");
      detail.append(std::to_string(late.observed_minutes));
      detail.append(separator).append(text("payroll.whatsapp.pdf.billed")).append(": ");
      detail.append(std::to_string(late.billed_minutes));
      std::string basis = statement_basis_text(statement_.locale, late.basis);
      if (late.status == "waived") basis.append(separator).append(text("payroll.whatsapp.pdf.waived"));
      // Added whenever a reason is stored, whatever the status, so it does not depend on the
      // waived label above.
      if (late.waiver_reason) basis.append(separator).append(*late.waiver_reason);
      section.rows.push_back({std::move(detail), std::move(basis), money(late.amount_cents)});
    }
    return section;
  }

  StatementSection payments() const {
    StatementSection section{text("payroll.whatsapp.pdf.payments"), {}};
    for (const auto& payment : statement_.entry.payments) {
      // A method other than these two exact values is labelled as cash, including an empty one. A
      // new payment method therefore needs its own case here, or statements will show it as cash.
      std::string_view method_key = payment.method == "bank_transfer" ? "payroll.payment.method_bank"
                                    : payment.method == "cheque"      ? "payroll.payment.method_check"
                                                                      : "payroll.payment.method_cash";
      std::string paid = format_statement_date(payment.paid_at) + std::string(separator) + text(method_key);
      // The basis counts as typed when at most one of reference and notes is filled, since the
      // cell then holds a single person's text. With both filled, the flag stays false.
      section.rows.push_back({.detail = std::move(paid),
                              .basis = payment.reference + " " + payment.notes,
                              .amount = money(payment.amount_cents),
                              // Reference and note together keep the page's order.
                              .basis_is_typed = payment.reference.empty() || payment.notes.empty()});
    }
    return section;
  }

  // All loans share this one section. Each adds its heading row, followed by its own instalments,
  // recoveries and write-off note, before the next loan starts.
  StatementSection loans() const {
    StatementSection section{text("payroll.whatsapp.pdf.loans"), {}};
    for (const auto& loan : statement_.loans) append_loan(section.rows, loan);
    return section;
  }

  StatementSection pending() const {
    StatementSection section{text("payroll.whatsapp.pdf.pending"), {}};
    for (const auto& deduction : statement_.pending_deductions) {
      // Reason and note are packed into the form "deduction:reason|note" so that
      // statement_line_label, which also words the pay lines, can word them here. Reason "damage"
      // with note "phone" is passed as "deduction:damage|phone".
      section.rows.push_back(
          {statement_line_label(statement_.locale, "deduction:" + deduction.reason_code + "|" + deduction.note),
           deduction.incident_date ? format_statement_date(*deduction.incident_date) : "",
           money(deduction.amount_cents)});
    }
    return section;
  }

 private:
  void append_loan(std::vector<StatementRow>& rows, const json& loan) const {
    // A loan that is not an object is handled as an empty one, so it still gets a heading row,
    // with id #0 and zero amounts. The second call receives an object and passes this test, so the
    // recursion goes one level deep.
    if (!loan.is_object()) return append_loan(rows, json::object());
    std::string head = "#" + std::to_string(loan_integer(loan, "id"));
    head.append(separator).append(loan_text(loan, "note"));
    head.append(separator).append(text("payroll.loans.status_" + loan_text(loan, "status")));
    // The rate can use the money formatter because a basis point is a hundredth of a percent, just
    // as a cent is a hundredth of its unit: 1250 means 12.5 percent. The currency is left empty,
    // and trimming removes any white space around the number.
    std::string rate(trim_unicode_white_space(format_statement_money(loan_integer(loan, "interest_bp"), "")));
    std::string terms = text("payroll.loans.col.principal") + ": " + money(loan_integer(loan, "principal_cents"));
    terms.append(separator).append(text("payroll.loans.create.repayable")).append(": ");
    terms.append(money(loan_integer(loan, "total_repayable_cents")));
    terms.append(separator).append(text("payroll.whatsapp.pdf.interest")).append(": ").append(rate).append("%");
    rows.push_back({std::move(head), std::move(terms),
                    text("payroll.loans.col.outstanding") + ": " + money(loan_integer(loan, "outstanding_cents"))});

    // The total comes from the loan's own field, not from the length of the list, so seq 3 with a
    // count of 12 prints "3/12" even if fewer instalments are stored.
    std::string count = std::to_string(loan_integer(loan, "installments_count"));
    if (const json* installments = loan_list(loan, "installments")) {
      for (const auto& item : *installments) {
        // The two branches differ in value category, so the result is a temporary: a copy of the
        // item or an empty object. Binding it to a const reference keeps it alive through the loop
        // body.
        const json& installment = item.is_object() ? item : json::object();
        rows.push_back({format_statement_date(loan_text(installment, "due_date")) + std::string(separator) +
                            std::to_string(loan_integer(installment, "seq")) + "/" + count,
                        text("payroll.loans.details.paid") + ": " + money(loan_integer(installment, "recovered_cents")),
                        money(loan_integer(installment, "amount_cents"))});
      }
    }
    if (const json* recoveries = loan_list(loan, "recoveries")) {
      for (const auto& item : *recoveries) {
        // As with instalments, an item that is not an object still gives a row, with an empty note
        // and a zero amount.
        const json& recovery = item.is_object() ? item : json::object();
        rows.push_back({.detail = format_statement_date(loan_text(recovery, "created_at")) + std::string(separator) +
                                  text("payroll.whatsapp.pdf.recovery_" + loan_text(recovery, "source")),
                        .basis = loan_text(recovery, "note"),
                        .amount = money(loan_integer(recovery, "amount_cents")),
                        .basis_is_typed = true});
      }
    }
    std::string written_off = loan_text(loan, "written_off_note");
    // An absent or empty note adds no row. Otherwise the note stands alone in the detail cell,
    // marked as typed, with the other two cells empty.
    if (!written_off.empty()) {
      rows.push_back({.detail = std::move(written_off), .basis = {}, .amount = {}, .detail_is_typed = true});
    }
  }

  const Statement& statement_;
};

// Puts the separator in only when both parts have text, so a lone employee id or department has no
// stray dot beside it. Two empty parts give an empty text.
std::string join_present(std::string_view first, std::string_view second) {
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  return std::string(first) + std::string(separator) + std::string(second);
}

}  // namespace

std::vector<StatementRow> statement_line_rows(std::string_view locale, std::string_view currency,
                                              std::span<const payroll::PayrollLine> lines, std::string_view kind) {
  std::vector<StatementRow> rows;
  for (const auto& line : lines) {
    if (line.kind != kind) continue;
    std::string label = statement_line_label(locale, line.description);
    // A label left as stored is the name a pay item or adjustment was given.
    const bool typed = label == line.description;
    // `typed` has to be settled before this move, because label may no longer hold its text
    // afterwards.
    rows.push_back({.detail = std::move(label),
                    .basis = statement_basis_text(locale, line.basis),
                    .amount = format_statement_money(line.amount_cents, currency),
                    .detail_is_typed = typed});
  }
  return rows;
}

Result<StatementDocument> build_statement_document(const Statement& statement, const Branding& branding) {
  SectionWriter writer(statement);
  StatementDocument document;
  // Only the exact locale "ar" sets right-to-left; a longer tag such as "ar-EG" would not match.
  document.rtl = statement.locale == "ar";
  document.title = writer.text("payroll.payslip.title");
  document.employee = statement.entry.user_name;
  document.identity = join_present(statement.employee_id, statement.department);
  document.period_name = statement.period_name;
  document.period = format_statement_date(statement.start) + " - " + format_statement_date(statement.end);
  document.status = writer.text("payroll.whatsapp.pdf." + statement.status);
  document.as_of = writer.text("payroll.whatsapp.pdf.as_of") + ": " + format_statement_date(statement.as_of);
  document.note = writer.text("payroll.whatsapp.pdf.balance_note");
  document.detail = writer.text("payroll.whatsapp.pdf.detail");
  document.basis = writer.text("payroll.whatsapp.pdf.basis");
  document.amount = writer.text("payroll.whatsapp.pdf.amount");

  // The order of these calls is the order of the sections in the document. The first four are
  // added even when they have no rows, so earnings and deductions keep their place in the JSON;
  // the last four are added only when the statement has data for them.
  document.sections.push_back(writer.attendance());
  document.sections.push_back(
      {writer.text("payroll.whatsapp.pdf.earnings"),
       statement_line_rows(statement.locale, statement.currency, statement.entry.lines, "earning")});
  document.sections.push_back(
      {writer.text("payroll.col.deductions"),
       statement_line_rows(statement.locale, statement.currency, statement.entry.lines, "deduction")});
  document.sections.push_back(writer.summary());
  if (!statement.entry.late_deductions.empty()) document.sections.push_back(writer.lateness());
  if (!statement.entry.payments.empty()) document.sections.push_back(writer.payments());
  if (!statement.loans.empty()) document.sections.push_back(writer.loans());
  if (!statement.pending_deductions.empty()) document.sections.push_back(writer.pending());

  document.company_name = branding.company_name;
  // Set from the URL being present, before any decoding, so that the last check can compare what
  // was promised with what was decoded.
  document.has_logo = !branding.logo_data_url.empty();
  document.prepared_with = writer.text("payroll.statements.pdf.prepared_with");

  // Everything after the first comma is taken as Base64, and the part before it is not examined:
  // "data:image/png;base64,AAAA" decodes "AAAA". An empty URL has no comma and no promised logo,
  // so it passes both steps and gives a document without a picture.
  auto comma = branding.logo_data_url.find(',');
  if (comma != std::string::npos) {
    auto bytes = decode_base64(std::string_view(branding.logo_data_url).substr(comma + 1));
    if (!bytes) return fail(std::string(statement_render_error));
    document.logo = std::move(*bytes);
  }
  // A logo promised but absent (no comma, or nothing after it) cannot be drawn.
  if (document.has_logo && document.logo.empty()) return fail(std::string(statement_render_error));
  return document;
}

// A row becomes a plain array, so its meaning rests on position: detail, basis, amount. Changing
// the order here changes the format for whoever reads it.
json statement_section_value(const StatementSection& section) {
  json rows = json::array();
  for (const auto& row : section.rows) rows.push_back(json::array({row.detail, row.basis, row.amount}));
  return json{{"title", section.title}, {"rows", std::move(rows)}};
}

// has_logo still tells a reader that a picture exists, although its bytes are absent. A field
// added to the document reaches the JSON only if it is listed here too.
std::string write_statement_document_json(const StatementDocument& document) {
  json sections = json::array();
  for (const auto& section : document.sections) sections.push_back(statement_section_value(section));
  json value = {
      {"rtl", document.rtl},
      {"title", document.title},
      {"employee", document.employee},
      {"identity", document.identity},
      {"period_name", document.period_name},
      {"period", document.period},
      {"status", document.status},
      {"as_of", document.as_of},
      {"note", document.note},
      {"detail", document.detail},
      {"basis", document.basis},
      {"amount", document.amount},
      {"sections", std::move(sections)},
      {"company_name", document.company_name},
      {"has_logo", document.has_logo},
      {"prepared_with", document.prepared_with},
  };
  return compact_json_text(value);
}

}  // namespace mt::statements
