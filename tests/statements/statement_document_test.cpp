// The statement document: the exact JSON of an English and an Arabic
// statement, and the edge cases of missing or odd data as one table.
#include "statements/statement_document.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <nlohmann/json.hpp>

#include "statement_fixtures.hpp"

namespace mt::statements {
namespace {

using testing::full_statement;

// Builds documents from the shared English or Arabic fixture and compares them with expected text,
// first as whole JSON strings and then row by row for altered input. The golden strings follow
// from the numbers in full_statement, so a change to that fixture has to be carried into both of
// them. The edge cases run as one table: a fresh statement is altered by the case, passed to
// build_statement_document and read back, mostly through expect_row, which finds a section by its
// English title. Logos that cannot be decoded are tested apart, as they end in an error and not in
// a document.
constexpr std::string_view kEnglishGolden = R"json({"rtl":false,"title":"Payslip","employee":"Sara Ali","identity":"E7 · Floor","period_name":"March 2025","period":"01/03/2025 - 31/03/2025","status":"DRAFT · not finalized","as_of":"Snapshot as of: 01/04/2025 09:30","note":"Loan balances and pending deductions are a separate ledger snapshot. They are not additional deductions from the net pay above. Preview repayments have not been posted; saved drafts can change before finalization.","detail":"Detail","basis":"Basis / reference","amount":"Amount / value","sections":[{"title":"Attendance","rows":[["Days","","20"],["Recorded absence days","","2"],["Expected hours","Scheduled days evaluated: 22","176:00"],["Actual hours","","162:05"],["Late time","","0:52"],["Regular hours","","160:00"],["Overtime","","2:05"],["Paid leave","","1"],["Unpaid leave","","2"]]},{"title":"Earnings","rows":[["Monthly salary","Fixed","12000.00 EGP"],["Transport","9725 min","500.00 EGP"]]},{"title":"Deductions","rows":[["Advance repayment — March","Fixed","1000.00 EGP"],["Automatic lateness deduction","1 incident(s)","500.00 EGP"]]},{"title":"Payroll summary","rows":[["Gross","","12500.00 EGP"],["Deductions","","1500.00 EGP"],["Net","","11000.00 EGP"],["Paid so far","","5000.00 EGP"],["Amount due to employee","","6000.00 EGP"]]},{"title":"Lateness details","rows":[["04/03/2025 · Late minutes: 12 · Billed minutes: 15","wage","25.00 EGP"],["05/03/2025 · Late minutes: 40 · Billed minutes: 45","wage · Waived · Bus strike","0.00 EGP"]]},{"title":"Payment receipts","rows":[["28/03/2025 · Bank Transfer","TR-1 first","3000.00 EGP"],["30/03/2025 10:00:00 · Check","CH-9 ","2000.00 EGP"]]},{"title":"Loans and repayment schedules","rows":[["#3 · Car repair · Active","Principal: 6000.00 EGP · Total repayable: 6750.00 EGP · Interest: 12.50%","Outstanding: 4500.00 EGP"],["28/02/2025 · 1/3","Recovered: 2250.00 EGP","2250.00 EGP"],["31/03/2025 · 2/3","Recovered: 0.00 EGP","2250.00 EGP"],["28/02/2025 18:00:00 · Payroll loan repayment","February","2250.00 EGP"]]},{"title":"Pending deductions in the ledger","rows":[["Damage — Broken cup","12/03/2025","75.00 EGP"]]}],"company_name":"Cafe Nile","has_logo":false,"prepared_with":"Prepared with MorvantaTime"})json";

// The figures are those of the English text. Typed values such as Car repair and March, the dates
// and the EGP code stay as they are, while the unit in the basis 9725 min is translated although
// the fixture gives it in English.
constexpr std::string_view kArabicGolden = R"json({"rtl":true,"title":"قسيمة الراتب","employee":"سارة علي","identity":"E7 · Floor","period_name":"March 2025","period":"01/03/2025 - 31/03/2025","status":"مسودة · غير نهائي","as_of":"بيانات الكشف بتاريخ: 01/04/2025 09:30","note":"أرصدة القروض والخصومات المعلقة لقطة مستقلة من السجل، ولا تُخصم مرة أخرى من صافي الراتب أعلاه. لم تُرحّل أقساط المعاينة بعد؛ وقد تتغير المسودات المحفوظة قبل اعتمادها.","detail":"التفاصيل","basis":"أساس الحساب / المرجع","amount":"المبلغ / القيمة","sections":[{"title":"الحضور","rows":[["الأيام","","20"],["أيام الغياب المسجّلة","","2"],["الساعات المتوقعة","أيام الجدول التي تم تقييمها: 22","176:00"],["الساعات الفعلية","","162:05"],["مدة التأخير","","0:52"],["ساعات عادية","","160:00"],["إضافي","","2:05"],["إجازة مدفوعة","","1"],["إجازة غير مدفوعة","","2"]]},{"title":"الاستحقاقات","rows":[["راتب شهري","ثابت","12000.00 EGP"],["بدل مواصلات","9725 د","500.00 EGP"]]},{"title":"الخصومات","rows":[["سداد سلفة — March","ثابت","1000.00 EGP"],["خصم التأخير التلقائي","حالات التأخير: 1","500.00 EGP"]]},{"title":"ملخص الراتب","rows":[["الإجمالي","","12500.00 EGP"],["الخصومات","","1500.00 EGP"],["الصافي","","11000.00 EGP"],["المدفوع حتى الآن","","5000.00 EGP"],["المبلغ المستحق للموظف","","6000.00 EGP"]]},{"title":"تفاصيل التأخير","rows":[["04/03/2025 · دقائق التأخير: 12 · الدقائق المحسوبة: 15","wage","25.00 EGP"],["05/03/2025 · دقائق التأخير: 40 · الدقائق المحسوبة: 45","wage · معفى · Bus strike","0.00 EGP"]]},{"title":"إيصالات الدفع","rows":[["28/03/2025 · تحويل بنكي","TR-1 first","3000.00 EGP"],["30/03/2025 10:00:00 · شيك","CH-9 ","2000.00 EGP"]]},{"title":"القروض وجداول السداد","rows":[["#3 · Car repair · نشط","أصل القرض: 6000.00 EGP · إجمالي المستحق: 6750.00 EGP · الفائدة: 12.50%","المتبقي: 4500.00 EGP"],["28/02/2025 · 1/3","المسدَّد: 2250.00 EGP","2250.00 EGP"],["31/03/2025 · 2/3","المسدَّد: 0.00 EGP","2250.00 EGP"],["28/02/2025 18:00:00 · سداد قرض من الراتب","February","2250.00 EGP"]]},{"title":"الخصومات المعلقة في السجل","rows":[["تلفيات — Broken cup","12/03/2025","75.00 EGP"]]}],"company_name":"Cafe Nile","has_logo":false,"prepared_with":"أُعدّ باستخدام MorvantaTime"})json";

// Returns the first section with exactly this title, or nullptr. The pointer leads into the
// document passed in and is valid no longer than that document.
const StatementSection* find_section(const StatementDocument& document, const std::string& title) {
  for (const auto& section : document.sections) {
    if (section.title == title) return &section;
  }
  return nullptr;
}

// A function with a result cannot use ASSERT_TRUE, so a failed build is recorded and an empty
// document returned; the caller's own comparison then fails too.
StatementDocument built(const Statement& statement, const Branding& branding = {"Cafe Nile", ""}) {
  auto document = build_statement_document(statement, branding);
  EXPECT_TRUE(document.ok());
  return document.ok() ? *document : StatementDocument{};
}

TEST(StatementDocument, EnglishGoldenJson) {
  auto document = built(full_statement("en"));
  // Key order and separators count along with the values. Traced from the fixture: 9600 regular
  // and 125 overtime minutes make 9725, printed as 162:05.
  EXPECT_EQ(write_statement_document_json(document), kEnglishGolden);
}

TEST(StatementDocument, ArabicGoldenJson) {
  auto document = built(full_statement("ar"));
  EXPECT_EQ(write_statement_document_json(document), kArabicGolden);
}

TEST(StatementDocument, SectionValueIsTitleAndRowsOfThree) {
  StatementSection section{"Payroll summary", {{"Gross", "", "1.00 EGP"}}};
  // A row becomes a bare array in the order detail, basis, amount. The typed flags are not
  // written, so the JSON does not tell a typed value from the statement's own words.
  EXPECT_EQ(statement_section_value(section).dump(), R"({"title":"Payroll summary","rows":[["Gross","","1.00 EGP"]]})");
}

TEST(StatementDocument, LineRowsTakeOnlyTheirKind) {
  auto lines = full_statement("en").entry.lines;
  auto rows = statement_line_rows("en", "EGP", lines, "deduction");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (StatementRow{"Advance repayment — March", "Fixed", "1000.00 EGP"}));
  // Kinds are matched by exact spelling: the capital E finds nothing and gives an empty list, not
  // an error.
  EXPECT_EQ(statement_line_rows("en", "EGP", lines, "Earning").size(), 0u);
  // The salary line is the statement's own word; a pay item's name was typed.
  auto earnings = statement_line_rows("en", "EGP", lines, "earning");
  ASSERT_EQ(earnings.size(), 2u);
  EXPECT_FALSE(earnings[0].detail_is_typed);
  EXPECT_TRUE(earnings[1].detail_is_typed);
}

}  // namespace

// GoogleTest finds this overload through the namespace of its argument, which does not reach into
// an unnamed namespace; hence the unnamed one is closed before it and opened again after. The
// typed flags are not printed, so rows that look alike in a failure may differ there.
void PrintTo(const StatementRow& row, std::ostream* out) {
  *out << "{\"" << row.detail << "\", \"" << row.basis << "\", \"" << row.amount << "\"}";
}

namespace {

// One entry of the table: change alters the statement and branding before the build, check reads
// the finished document. The checks may capture the text unavailable by reference because it lives
// in the same test body as the table.
struct EdgeCase {
  const char* name;
  std::function<void(Statement&, Branding&)> change;
  std::function<void(const StatementDocument&)> check;
};

// Returns void so that ASSERT can stop it before a null section or an index past the end is used.
// That leaves this function alone; the calling check goes on to its next row.
void expect_row(const StatementDocument& document, const std::string& section, std::size_t index,
                const StatementRow& row) {
  const auto* found = find_section(document, section);
  ASSERT_NE(found, nullptr) << section;
  ASSERT_LT(index, found->rows.size()) << section;
  EXPECT_EQ(found->rows[index], row) << section << " row " << index;
}

TEST(StatementDocument, EdgeCases) {
  const std::string unavailable = "Unavailable in this saved report";
  const EdgeCase cases[] = {
      {"no attendance block", [](Statement& s, Branding&) { s.attendance.reset(); },
       [&](const StatementDocument& d) {
         // Days, worked time and leave come from the entry, so they remain when the attendance
         // block is gone.
         expect_row(d, "Attendance", 0, {"Days", "", "20"});
         // Absent days, expected time and late time are taken from the attendance block. Without
         // it their rows keep their places and say so, where a 0 would read as a real count.
         expect_row(d, "Attendance", 1, {"Recorded absence days", "", unavailable});
         expect_row(d, "Attendance", 2, {"Expected hours", "", unavailable});
         expect_row(d, "Attendance", 3, {"Actual hours", "", "162:05"});
         expect_row(d, "Attendance", 4, {"Late time", "", unavailable});
         expect_row(d, "Attendance", 5, {"Regular hours", "", "160:00"});
         expect_row(d, "Attendance", 6, {"Overtime", "", "2:05"});
         expect_row(d, "Attendance", 7, {"Paid leave", "", "1"});
         expect_row(d, "Attendance", 8, {"Unpaid leave", "", "2"});
       }},
      {"no expected minutes", [](Statement& s, Branding&) { s.attendance->expected_minutes.reset(); },
       [&](const StatementDocument& d) {
         expect_row(d, "Attendance", 1, {"Recorded absence days", "", "2"});
         // The block still holds evaluated_days = 22, but the basis is empty too: the day count is
         // printed only beside a known expected time.
         expect_row(d, "Attendance", 2, {"Expected hours", "", unavailable});
         expect_row(d, "Attendance", 4, {"Late time", "", "0:52"});
       }},
      {"expected minutes", [](Statement&, Branding&) {},
       [&](const StatementDocument& d) {
         expect_row(d, "Attendance", 2, {"Expected hours", "Scheduled days evaluated: 22", "176:00"});
       }},
      {"no earning lines, all five summary rows",
       [](Statement& s, Branding&) { std::erase_if(s.entry.lines, [](auto& l) { return l.kind == "earning"; }); },
       [&](const StatementDocument& d) {
         // An Earnings section without rows is kept, so the sections after it keep their positions
         // and the summary is still at index 3.
         ASSERT_EQ(d.sections.size(), 8u);
         EXPECT_EQ(d.sections[1].title, "Earnings");
         EXPECT_TRUE(d.sections[1].rows.empty());
         ASSERT_EQ(d.sections[3].rows.size(), 5u);
         // Totals are read from the entry, not summed from the lines: 1100000 - 500000 = 600000
         // cents, even with no earnings left.
         expect_row(d, "Payroll summary", 4, {"Amount due to employee", "", "6000.00 EGP"});
       }},
      {"deduction:advance|March", [](Statement&, Branding&) {},
       [&](const StatementDocument& d) {
         expect_row(d, "Deductions", 0, {"Advance repayment — March", "Fixed", "1000.00 EGP"});
       }},
      {"cheque and an unexpected method",
       [](Statement& s, Branding&) { s.entry.payments[0].method = "barter"; },
       [&](const StatementDocument& d) {
         // An unknown method does not fail the build; barter is shown as Cash. A paid_at without a
         // time part prints as a date alone.
         expect_row(d, "Payment receipts", 0,
                    {.detail = "28/03/2025 · Cash", .basis = "TR-1 first", .amount = "3000.00 EGP"});
         // Reference and notes are joined by a space that stays when the notes are empty. The cell
         // then holds one typed value, so basis_is_typed is expected here but not for TR-1 first,
         // which joins two.
         expect_row(d, "Payment receipts", 1,
                    {.detail = "30/03/2025 10:00:00 · Check", .basis = "CH-9 ", .amount = "2000.00 EGP",
                     .basis_is_typed = true});
       }},
      {"waived with an empty reason", [](Statement& s, Branding&) { s.entry.late_deductions[1].waiver_reason = ""; },
       [&](const StatementDocument& d) {
         // An empty reason is still a set optional, so both separators are printed with nothing
         // after the last.
         expect_row(d, "Lateness details", 1,
                    {"05/03/2025 · Late minutes: 40 · Billed minutes: 45", "wage · Waived · ", "0.00 EGP"});
         expect_row(d, "Lateness details", 0,
                    {"04/03/2025 · Late minutes: 12 · Billed minutes: 15", "wage", "25.00 EGP"});
       }},
      {"loan without interest_bp, installments not a list",
       [](Statement& s, Branding&) {
         // A missing rate reads as 0.00%, and a string in place of the installments list gives no
         // schedule rows; neither fails the build.
         s.loans[0].erase("interest_bp");
         s.loans[0]["installments"] = "many";
         s.loans[0]["written_off_note"] = "Forgiven";
         s.loans.push_back(nlohmann::ordered_json{{"id", "x"}, {"recoveries", {1}}});
       },
       [&](const StatementDocument& d) {
         const auto* loans = find_section(d, "Loans and repayment schedules");
         ASSERT_NE(loans, nullptr);
         // Three rows from the first loan (heading, recovery, write-off note) and two from the
         // second (heading, recovery).
         ASSERT_EQ(loans->rows.size(), 5u);
         EXPECT_EQ(loans->rows[0].basis,
                   "Principal: 6000.00 EGP · Total repayable: 6750.00 EGP · Interest: 0.00%");
         EXPECT_EQ(loans->rows[1].detail, "28/02/2025 18:00:00 · Payroll loan repayment");
         EXPECT_EQ(loans->rows[2], (StatementRow{.detail = "Forgiven", .detail_is_typed = true}));
         // A text id falls back to 0, a missing note leaves its place empty, and a missing status
         // leaves the bare key prefix untranslated.
         EXPECT_EQ(loans->rows[3].detail, "#0 ·  · payroll.loans.status_");
         EXPECT_EQ(loans->rows[4], (StatementRow{.detail = " · payroll.whatsapp.pdf.recovery_",
                                                 .amount = "0.00 EGP",
                                                 .basis_is_typed = true}));
       }},
      {"identity with the code alone", [](Statement& s, Branding&) { s.department.clear(); },
       [](const StatementDocument& d) { EXPECT_EQ(d.identity, "E7"); }},
      {"identity with the department alone", [](Statement& s, Branding&) { s.employee_id.clear(); },
       [](const StatementDocument& d) { EXPECT_EQ(d.identity, "Floor"); }},
      {"identity with neither", [](Statement& s, Branding&) { s.employee_id.clear(), s.department.clear(); },
       [](const StatementDocument& d) { EXPECT_EQ(d.identity, ""); }},
      {"empty company name", [](Statement&, Branding& b) { b.company_name.clear(); },
       [](const StatementDocument& d) {
         EXPECT_EQ(d.company_name, "");
         EXPECT_FALSE(d.has_logo);
       }},
      {"paid INT64_MIN",
       [](Statement& s, Branding&) { s.entry.paid_cents = std::numeric_limits<std::int64_t>::min(); },
       [&](const StatementDocument& d) {
         // 1100000 + 9223372036854775808 is past the largest 64-bit value, so the result stops at
         // 9223372036854775807 cents.
         expect_row(d, "Payroll summary", 4, {"Amount due to employee", "", "92233720368547758.07 EGP"});
       }},
      {"logo bytes from the data URL", [](Statement&, Branding& b) { b.logo_data_url = "data:image/png;base64,iVBORw=="; },
       [](const StatementDocument& d) {
         EXPECT_TRUE(d.has_logo);
         // Eight base64 characters, two of them padding, give these four bytes. They are no
         // complete picture, yet the document takes them: it reads the encoding, not the image.
         EXPECT_EQ(d.logo, std::string("\x89PNG", 4));
       }},
  };
  for (const auto& edge : cases) {
    SCOPED_TRACE(edge.name);
    // Made anew for each case, so that one case's change cannot reach the next.
    Statement statement = full_statement("en");
    Branding branding{"Cafe Nile", ""};
    edge.change(statement, branding);
    auto document = build_statement_document(statement, branding);
    ASSERT_TRUE(document.ok()) << document.error();
    edge.check(*document);
  }
}

TEST(StatementDocument, UndecodableLogoIsPdf) {
  // In turn: five characters without padding, a character outside the base64 alphabet, an empty
  // payload, and no base64 part at all.
  const char* logos[] = {"data:image/png;base64,iVBOR", "data:image/png;base64,iVB*Rw==", "data:image/png;base64,",
                         "data:image/png"};
  for (const char* logo : logos) {
    auto document = build_statement_document(full_statement("en"), {"Cafe Nile", logo});
    ASSERT_FALSE(document.ok()) << logo;
    EXPECT_EQ(document.error(), "pdf");
  }
}

}  // namespace
}  // namespace mt::statements
