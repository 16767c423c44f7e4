// The statement's texts and value formatters over the dictionaries compiled
// into the program.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "statements/embedded_texts.hpp"
#include "statements/statement_texts.hpp"

namespace mt::statements {
namespace {

// Reads a file below MT_SOURCE_ROOT in binary mode, so no line ending is converted on the way in.
// A file that cannot be opened raises no error here: nothing is streamed and the result is an
// empty string, which callers have to check for themselves.
std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(MT_SOURCE_ROOT) + "/" + relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Compares the complete files, so even a difference in whitespace or key order between the JSON on
// disk and the embedded text fails the test.
TEST(StatementTexts, CarryTheDictionariesByteForByte) {
  const std::string english = source_file("locales/en.json");
  const std::string arabic = source_file("locales/ar.json");
  // An unreadable dictionary reads as empty and would equal an empty embedded text, so both files
  // must have content before the comparison means anything.
  ASSERT_FALSE(english.empty());
  ASSERT_FALSE(arabic.empty());
  EXPECT_EQ(embedded_english_texts(), english);
  EXPECT_EQ(embedded_arabic_texts(), arabic);
}

struct Lookup {
  const char* locale;
  const char* key;
  const char* expected;
};

// The locale has to match exactly: "AR", " ar", "fr" and the empty string all get the English
// text. A key found in no table comes back as the text itself, which other formatters make visible
// too, as the "deduction:xyz" label shows.
TEST(StatementTexts, LookUpByTheStatementsOwnLocale) {
  const Lookup cases[] = {
      {"en", "payroll.col.net", "Net"},
      {"ar", "payroll.col.net", "الصافي"},
      {"AR", "payroll.col.net", "Net"},
      {"", "payroll.col.net", "Net"},
      {" ar", "payroll.col.net", "Net"},
      {"fr", "payroll.col.net", "Net"},
      {"ar", "no.such.key", "no.such.key"},
      {"en", "no.such.key", "no.such.key"},
      {"ar", "", ""},
  };
  for (const auto& c : cases) {
    // The brackets make an empty locale or a leading space visible in the failure message.
    EXPECT_EQ(localized_text(c.locale, c.key), c.expected) << "[" << c.locale << "] " << c.key;
  }
}

struct Dictionary {
  const char* key;
  const char* english;
  const char* arabic;
};

// Every text the statement prints, as the dictionaries must hold it.
TEST(StatementTexts, HoldEveryStatementTextInBothLanguages) {
  // Lookups return placeholders such as {count} or {seq} unfilled, so the expected texts contain
  // them literally. Keys with the same English text can still differ in Arabic:
  // payroll.col.overtime and payroll.line.overtime are both "Overtime" in English but have two
  // Arabic texts, so one cannot stand in for the other.
  const Dictionary cases[] = {
      {"payroll.payslip.title", "Payslip", "قسيمة الراتب"},
      {"payroll.whatsapp.pdf.preview", "PREVIEW · not finalized", "معاينة · غير نهائي"},
      {"payroll.whatsapp.pdf.draft", "DRAFT · not finalized", "مسودة · غير نهائي"},
      {"payroll.whatsapp.pdf.finalized", "FINALIZED", "نهائي"},
      {"payroll.whatsapp.pdf.as_of", "Snapshot as of", "بيانات الكشف بتاريخ"},
      {"payroll.whatsapp.pdf.detail", "Detail", "التفاصيل"},
      {"payroll.whatsapp.pdf.basis", "Basis / reference", "أساس الحساب / المرجع"},
      {"payroll.whatsapp.pdf.amount", "Amount / value", "المبلغ / القيمة"},
      {"payroll.whatsapp.pdf.balance_note",
       "Loan balances and pending deductions are a separate ledger snapshot. They are not additional deductions "
       "from the net pay above. Preview repayments have not been posted; saved drafts can change before "
       "finalization.",
       "أرصدة القروض والخصومات المعلقة لقطة مستقلة من السجل، ولا تُخصم مرة أخرى من صافي الراتب أعلاه. لم تُرحّل "
       "أقساط المعاينة بعد؛ وقد تتغير المسودات المحفوظة قبل اعتمادها."},
      {"payroll.statements.pdf.prepared_with", "Prepared with MorvantaTime", "أُعدّ باستخدام MorvantaTime"},
      {"payroll.whatsapp.pdf.attendance", "Attendance", "الحضور"},
      {"payroll.col.days", "Days", "الأيام"},
      {"payroll.statements.pdf.absent", "Recorded absence days", "أيام الغياب المسجّلة"},
      {"payroll.statements.pdf.expected", "Expected hours", "الساعات المتوقعة"},
      {"payroll.statements.pdf.expected_basis", "Scheduled days evaluated: {count}",
       "أيام الجدول التي تم تقييمها: {count}"},
      {"payroll.statements.pdf.actual", "Actual hours", "الساعات الفعلية"},
      {"payroll.statements.pdf.late", "Late time", "مدة التأخير"},
      {"payroll.line.regular_hours", "Regular hours", "ساعات عادية"},
      {"payroll.col.overtime", "Overtime", "إضافي"},
      {"payroll.col.paid_leave", "Paid leave", "إجازة مدفوعة"},
      {"payroll.col.unpaid_leave", "Unpaid leave", "إجازة غير مدفوعة"},
      {"payroll.statements.pdf.unavailable", "Unavailable in this saved report", "غير متوفر في هذا التقرير المحفوظ"},
      {"payroll.whatsapp.pdf.earnings", "Earnings", "الاستحقاقات"},
      {"payroll.col.deductions", "Deductions", "الخصومات"},
      {"payroll.whatsapp.pdf.summary", "Payroll summary", "ملخص الراتب"},
      {"payroll.col.gross", "Gross", "الإجمالي"},
      {"payroll.col.net", "Net", "الصافي"},
      {"payroll.whatsapp.pdf.paid", "Paid so far", "المدفوع حتى الآن"},
      {"payroll.whatsapp.pdf.due", "Amount due to employee", "المبلغ المستحق للموظف"},
      {"payroll.whatsapp.pdf.lateness", "Lateness details", "تفاصيل التأخير"},
      {"payroll.whatsapp.pdf.observed", "Late minutes", "دقائق التأخير"},
      {"payroll.whatsapp.pdf.billed", "Billed minutes", "الدقائق المحسوبة"},
      {"payroll.whatsapp.pdf.waived", "Waived", "معفى"},
      {"payroll.whatsapp.pdf.payments", "Payment receipts", "إيصالات الدفع"},
      {"payroll.payment.method_cash", "Cash", "نقداً"},
      {"payroll.payment.method_bank", "Bank Transfer", "تحويل بنكي"},
      {"payroll.payment.method_check", "Check", "شيك"},
      {"payroll.whatsapp.pdf.loans", "Loans and repayment schedules", "القروض وجداول السداد"},
      {"payroll.loans.status_active", "Active", "نشط"},
      {"payroll.loans.status_paused", "Paused", "معلَّق"},
      {"payroll.loans.status_closed", "Closed", "مسدَّد"},
      {"payroll.loans.status_written_off", "Written off", "مشطوب"},
      {"payroll.loans.col.principal", "Principal", "أصل القرض"},
      {"payroll.loans.create.repayable", "Total repayable", "إجمالي المستحق"},
      {"payroll.whatsapp.pdf.interest", "Interest", "الفائدة"},
      {"payroll.loans.col.outstanding", "Outstanding", "المتبقي"},
      {"payroll.loans.details.paid", "Recovered", "المسدَّد"},
      {"payroll.whatsapp.pdf.recovery_manual", "Manual loan repayment", "سداد قرض يدوي"},
      {"payroll.whatsapp.pdf.recovery_payroll", "Payroll loan repayment", "سداد قرض من الراتب"},
      {"payroll.whatsapp.pdf.pending", "Pending deductions in the ledger", "الخصومات المعلقة في السجل"},
      {"payroll.line.salary", "Monthly salary", "راتب شهري"},
      {"payroll.line.overtime", "Overtime", "عمل إضافي"},
      {"payroll.line.paid_leave", "Paid leave", "إجازة مدفوعة"},
      {"payroll.line.unpaid_leave", "Unpaid leave (deduction)", "إجازة غير مدفوعة (خصم)"},
      {"payroll.line.late_arrival", "Automatic lateness deduction", "خصم التأخير التلقائي"},
      {"payroll.payslip.loan_repayment", "Loan repayment ({seq}/{n})", "سداد قرض ({seq}/{n})"},
      {"payroll.ded.reason_penalty", "Penalty", "جزاء"},
      {"payroll.ded.reason_damage", "Damage", "تلفيات"},
      {"payroll.ded.reason_advance", "Advance repayment", "سداد سلفة"},
      {"payroll.ded.reason_other", "Other", "أخرى"},
      {"payroll.adj.fixed_basis", "Fixed", "ثابت"},
      {"payroll.adj.rate_basis", "{pct}% of gross", "{pct}% من الإجمالي"},
      {"payroll.minutes_title", "{minutes} min", "{minutes} د"},
      {"payroll.line.late_incidents", "{count} incident(s)", "حالات التأخير: {count}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localized_text("en", c.key), c.english) << c.key;
    EXPECT_EQ(localized_text("ar", c.key), c.arabic) << c.key;
  }
}

struct Filling {
  const char* text;
  const char* placeholder;
  const char* value;
  const char* expected;
};

// The inserted value is not searched again: filling {n} in "{n}{n}" with the value "{n}" gives
// "{n}{n}" back, where repeated replacement from the start would never finish. An empty value
// simply removes the placeholder, and a text without it is returned unchanged.
TEST(StatementTexts, FillEveryOccurrenceOfAPlaceholderVerbatim) {
  const Filling cases[] = {
      {"Scheduled days evaluated: {count}", "{count}", "21", "Scheduled days evaluated: 21"},
      {"{n} of {n}", "{n}", "3", "3 of 3"},
      {"{n}{n}", "{n}", "{n}", "{n}{n}"},
      {"no placeholder", "{n}", "3", "no placeholder"},
      {"{pct}% of gross", "{pct}", "", "% of gross"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_placeholder(c.text, c.placeholder, c.value), c.expected) << c.text;
  }
}

struct Printed {
  const char* given;
  const char* expected;
};

TEST(StatementTexts, WriteStoredDatesAsDayMonthYear) {
  // The first ten bytes must form a real calendar date: 2024-02-29 is reordered because 2024 is a
  // leap year, while 2025-02-30 is returned untouched. Whatever follows the date is kept, except
  // that a "T" separator becomes a space, so "2025-03-01T08:30:00Z" gives "01/03/2025 08:30:00Z".
  // Input that is too short, or already in day/month/year form, also passes through unchanged.
  const Printed cases[] = {
      {"2025-03-01", "01/03/2025"},
      {"2025-03-01 14:05", "01/03/2025 14:05"},
      {"2025-03-01T08:30:00", "01/03/2025 08:30:00"},
      {"2025-03-01T08:30:00Z", "01/03/2025 08:30:00Z"},
      {"2024-02-29", "29/02/2024"},
      {"2025-02-30", "2025-02-30"},
      {"01/03/2025", "01/03/2025"},
      {"", ""},
      {"2025-03", "2025-03"},
      {"2025-3-01x", "2025-3-01x"},
      // "é" takes bytes 9 and 10: the cut would split it.
      {"2025-03-0\xC3\xA9 x", "2025-03-0\xC3\xA9 x"},
      {"2025-03-01\xC3\xA9", "01/03/2025\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_statement_date(c.given), c.expected) << c.given;
}

// The amount is a signed count of hundredths, so 250 stands for 2.50.
struct Money {
  std::int64_t cents;
  const char* currency;
  const char* expected;
};

TEST(StatementTexts, WriteMoneyWithoutGrouping) {
  const Money cases[] = {
      {250, "EGP", "2.50 EGP"},
      {-5, "EGP", "\u22120.05 EGP"},
      {-250, "EGP", "\u22122.50 EGP"},
      {0, "", "0.00 "},
      {100, "USD", "1.00 USD"},
      {123456789, "EGP", "1234567.89 EGP"},
      {std::numeric_limits<std::int64_t>::max(), "EGP", "92233720368547758.07 EGP"},
      {std::numeric_limits<std::int64_t>::min(), "EGP", "\u221292233720368547758.08 EGP"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_statement_money(c.cents, c.currency), c.expected) << c.cents;
}

struct Duration {
  std::int64_t minutes;
  const char* expected;
};

TEST(StatementTexts, WriteMinutesAsHoursAndMinutes) {
  // Hours and minutes are the quotient and remainder of division by 60, truncated toward zero, and
  // each part carries its own sign: -65 gives -1 and -5, written "-1:-05". With -5 the quotient is
  // 0, so only the minutes show the sign. Minutes are padded to two digits, hours are not padded.
  // The sign here is an ASCII hyphen, unlike in money.
  const Duration cases[] = {
      {125, "2:05"},
      {0, "0:00"},
      {600, "10:00"},
      {59, "0:59"},
      {-65, "-1:-05"},
      {-5, "0:-05"},
      {-60, "-1:00"},
      {std::numeric_limits<std::int64_t>::min(), "-153722867280912930:-08"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_hours_minutes(c.minutes), c.expected) << c.minutes;
}

// Shared by the pay line and basis tests: the stored text goes in as given, and expected is its
// printed form in that locale.
struct Translated {
  const char* locale;
  const char* given;
  const char* expected;
};

TEST(StatementTexts, LabelPayLinesInBothLanguages) {
  // A coded line is split at its first "|", and the rest becomes a note after an em dash:
  // "deduction:other|a|b" keeps "a|b" whole. An empty note drops the dash as well. For
  // "loan:3/12|Car", 3 fills {seq} and 12 fills {n}; without a slash {n} is filled with nothing,
  // giving "(3/)". An unknown deduction reason shows its dictionary key. Matching is
  // case-sensitive, and text that is no known code, such as "Bonus", is printed as stored.
  const Translated cases[] = {
      {"en", "deduction:penalty|Broken glass", "Penalty \u2014 Broken glass"},
      {"en", "deduction:damage|", "Damage"},
      {"en", "deduction:damage", "Damage"},
      {"en", "deduction:other|a|b", "Other \u2014 a|b"},
      {"en", "deduction:xyz", "payroll.ded.reason_xyz"},
      {"en", "loan:3/12", "Loan repayment (3/12)"},
      {"en", "loan:3", "Loan repayment (3/)"},
      {"en", "loan:3/12|Car", "Loan repayment (3/12) \u2014 Car"},
      {"en", "regular_hours", "Regular hours"},
      {"en", "salary", "Monthly salary"},
      {"en", "overtime", "Overtime"},
      {"en", "paid_leave", "Paid leave"},
      {"en", "unpaid_leave", "Unpaid leave (deduction)"},
      {"en", "late_arrival", "Automatic lateness deduction"},
      {"en", "Regular_hours", "Regular_hours"},
      {"en", "Bonus", "Bonus"},
      {"en", "", ""},
      {"ar", "late_arrival", "خصم التأخير التلقائي"},
      {"ar", "salary", "راتب شهري"},
      {"ar", "deduction:penalty|زجاج مكسور", "جزاء \u2014 زجاج مكسور"},
      {"ar", "deduction:advance", "سداد سلفة"},
      {"ar", "deduction:xyz", "payroll.ded.reason_xyz"},
      {"ar", "loan:3/12|سيارة", "سداد قرض (3/12) \u2014 سيارة"},
      {"ar", "loan:3", "سداد قرض (3/)"},
      {"ar", "Regular_hours", "Regular_hours"},
      {"ar", "مكافأة", "مكافأة"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statement_line_label(c.locale, c.given), c.expected) << "[" << c.locale << "] " << c.given;
  }
}

TEST(StatementTexts, TranslateBasesInBothLanguages) {
  // Plain minutes and "% of gross" tolerate extra spaces around the number, so " 30  min " becomes
  // "30 min". The composite forms demand exact inner spacing: "125  min @ 150%" with two spaces
  // stays as it is, although outer spaces are trimmed. Arabic reorders the block form: in "2
  // started 15-minute block(s)" the count 2 comes first and the length 15 moves into the closing
  // parenthesis. Only the U+00D7 sign is recognised there, not the letter x.
  const Translated cases[] = {
      {"en", "fixed", "Fixed"},
      {"en", " 12.5 % of gross", "12.5% of gross"},
      {"en", "10% of gross", "10% of gross"},
      {"en", "Fixed", "Fixed"},
      {"en", "", ""},
      {"en", "per day", "per day"},
      {"en", "9725 min", "9725 min"},
      {"en", " 30  min ", "30 min"},
      {"en", "3 incident(s)", "3 incident(s)"},
      {"en", "0 incident(s)", "0 incident(s)"},
      {"en", "125 min @ 150%", "125 min @ 150%"},
      {"en", "min", "min"},
      {"en", " min", " min"},
      {"en", "30min", "30min"},
      {"en", "2.5 min", "2.5 min"},
      {"en", "-5 min", "-5 min"},
      {"en", "5 admin", "5 admin"},
      {"en", "x incident(s)", "x incident(s)"},
      {"en", "3 day(s)", "3 day(s)"},
      {"en", "2 day(s) @ daily rate", "2 day(s) @ daily rate"},
      {"en", "125 min @ 137.5%", "125 min @ 137.5%"},
      {"en", "2 started 15-minute block(s) \u00d7 fixed amount", "2 started 15-minute block(s) \u00d7 fixed amount"},
      {"en", "2 started 15-minute block(s) \u00d7 250 bp of scheduled-day pay",
       "2 started 15-minute block(s) \u00d7 250 bp of scheduled-day pay"},
      {"en", "1 started 30-minute block(s) \u00d7 wage value", "1 started 30-minute block(s) \u00d7 wage value"},
      {"ar", "fixed", "ثابت"},
      {"ar", "10% of gross", "10% من الإجمالي"},
      {"ar", "9725 min", "9725 د"},
      {"ar", " 30  min ", "30 د"},
      {"ar", "3 incident(s)", "حالات التأخير: 3"},
      {"ar", "125 min @ 150%", "125 د \u00d7 150%"},
      {"ar", " 125 min @ 137.5% ", "125 د \u00d7 137.5%"},
      {"ar", "3 day(s)", "عدد الأيام: 3"},
      {"ar", "2 day(s) @ daily rate", "عدد الأيام (2) \u00d7 الأجر اليومي"},
      {"ar", "2 started 15-minute block(s) \u00d7 fixed amount", "2 \u00d7 مبلغ ثابت (عدد الفترات المبدوءة، كل فترة 15 د)"},
      {"ar", "2 started 15-minute block(s) \u00d7 250 bp of scheduled-day pay",
       "2 \u00d7 نقاط الأساس (250) من أجر اليوم المجدول (عدد الفترات المبدوءة، كل فترة 15 د)"},
      {"ar", "1 started 30-minute block(s) \u00d7 wage value", "1 \u00d7 قيمة الأجر (عدد الفترات المبدوءة، كل فترة 30 د)"},
      // Near misses stay as the engine wrote them.
      {"ar", "125 min @ 150.%", "125 min @ 150.%"},
      {"ar", "125  min @ 150%", "125  min @ 150%"},
      {"ar", "125 min @ %", "125 min @ %"},
      {"ar", "2.5 day(s)", "2.5 day(s)"},
      {"ar", "day(s)", "day(s)"},
      {"ar", "2 day(s) @ daily rate, adjusted", "2 day(s) @ daily rate, adjusted"},
      {"ar", "2 started 15-minute block(s) x wage value", "2 started 15-minute block(s) x wage value"},
      {"ar", "2 started 15-minute block(s) \u00d7 -5 bp of scheduled-day pay",
       "2 started 15-minute block(s) \u00d7 -5 bp of scheduled-day pay"},
      {"ar", "2024-03-01 \u2013 2024-03-31", "2024-03-01 \u2013 2024-03-31"},
      {"ar", "30min", "30min"},
      {"ar", "Fixed", "Fixed"},
      {"ar", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statement_basis_text(c.locale, c.given), c.expected) << "[" << c.locale << "] " << c.given;
  }
}

// Set in the environment of the fresh process that makes the first lookup.
constexpr const char* kFirstLookupProcess = "MT_STATEMENT_TEXTS_FIRST_LOOKUP";

// Needs a process in which neither table has been parsed yet, because the counts it checks cover
// earlier lookups too.
void check_eight_first_lookups_parse_the_arabic_table_once() {
  // Stops at once if the Arabic table is already loaded, since the threads would then not be
  // racing for the first parse.
  ASSERT_EQ(text_table_parse_count("ar"), 0);
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // Sized before the threads start, so each thread writes its own element without a lock and the
  // vector never reallocates under them.
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while threads run; the latch and
    // the results are captured by reference and outlive the threads thanks to the joins below.
    threads.emplace_back([&, i] {
      // Holds every thread until all eight have arrived, so the lookups start together. Without it
      // the first thread could finish parsing before the last one is created.
      start.arrive_and_wait();
      seen[i] = localized_text("ar", "payroll.col.net");
    });
  }
  // Joining makes the results safe to read here, and destroying a thread that is still joinable
  // would terminate the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(text_table_parse_count("ar"), 1);
  // A key found in the Arabic table must not cause the English one to be parsed.
  EXPECT_EQ(text_table_parse_count("en"), 0);
  for (const auto& text : seen) EXPECT_EQ(text, "الصافي");
}

// Earlier tests of this process may have looked up the table already, so the
// check runs in a fresh process of this test program that runs this test
// alone; its failures print there and fail its exit status here.
TEST(StatementTexts, ParseTheArabicTableOnceWhenManyThreadsLookFirst) {
  // The variable marks the child process. Returning here is what ends the recursion: otherwise the
  // child would spawn another copy of itself.
  if (std::getenv(kFirstLookupProcess) != nullptr) {
    check_eight_first_lookups_parse_the_arabic_table_once();
    return;
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Built from the running test's own names, so the filter still selects this test after a rename.
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const std::string marker = std::string(kFirstLookupProcess) + "=1";
  std::vector<char*> environment;
  // Only the pointers are copied, so the child inherits the whole environment plus the marker. The
  // marker string has to stay alive until the spawn, and the list must end with a null pointer.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  environment.push_back(const_cast<char*>(marker.c_str()));
  environment.push_back(nullptr);
  // On Linux this path leads to the running executable, so the child is the same test program
  // whatever the working directory.
  char self[] = "/proc/self/exe";
  char brief[] = "--gtest_brief=1";  // its failures still print in full
  char* const arguments[] = {self, const_cast<char*>(filter.c_str()), brief, nullptr};
  pid_t child = -1;
  // posix_spawn returns an error number, with 0 for success. Stopping on failure matters because
  // child would not hold a valid id, and waitpid with -1 waits for any child.
  ASSERT_EQ(::posix_spawn(&child, self, nullptr, nullptr, arguments, environment.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status is only meaningful after a normal exit, so a child killed by a signal fails
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mt::statements
