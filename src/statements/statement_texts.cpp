/*
 * Turns the codes, dates, cents and minutes stored in a payroll statement into the words and
 * figures it prints. Two dictionaries, English and Arabic, are built on demand by table_for;
 * localized_text reads them, and the label and basis formatters go through it and then insert
 * numbers with fill_placeholder. The label formatter picks its case by prefix or exact code, the
 * basis formatter by ending and then by a pattern table, and both fall back to the stored text.
 * The date, money and duration formatters use no dictionary. Threads share the two maps, which do
 * not change once built, and their atomic parse counters.
 */
#include "statements/statement_texts.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/dates.hpp"
#include "core/text_encoding.hpp"
#include "statements/embedded_texts.hpp"

namespace mt::statements {
namespace {

constexpr std::string_view kArabicLocale = "ar";
constexpr std::string_view kMinusSign = "\u2212";
constexpr std::string_view kNoteSeparator = " \u2014 ";

constexpr std::string_view kDeductionPrefix = "deduction:";
constexpr std::string_view kLoanPrefix = "loan:";
constexpr std::string_view kRateSuffix = "% of gross";
constexpr std::string_view kMinutesSuffix = "min";
constexpr std::string_view kIncidentsSuffix = "incident(s)";
// The engine's other numbered bases, read byte for byte: "{int}" stands for
// a run of digits, "{dec}" for one with an optional fraction, and the
// numbers fill the key's placeholders in order.
constexpr std::string_view kIntegerToken = "{int}";
constexpr std::string_view kDecimalToken = "{dec}";
// Ties one stored form to its dictionary key and the placeholders in the translated text. Unused
// slots are empty views. A pattern with more than three tokens would need a longer array, since
// statement_basis_text reads it with at(), which throws past the end.
struct NumberedBasis {
  std::string_view pattern;
  std::string_view key;
  std::array<std::string_view, 3> placeholders;
};
// A pattern has to match the whole basis, so the order of the rows does not decide the outcome: "3
// day(s) @ daily rate" fails the first row on its leftover text and matches the second.
constexpr NumberedBasis kNumberedBases[] = {
    {"{int} day(s)", "payroll.line.basis_days", {"{days}"}},
    {"{int} day(s) @ daily rate", "payroll.line.basis_days_daily_rate", {"{days}"}},
    {"{int} min @ {dec}%", "payroll.line.basis_minutes_at_rate", {"{minutes}", "{pct}"}},
    {"{int} started {int}-minute block(s) \u00d7 fixed amount", "payroll.line.basis_late_blocks_fixed",
     {"{blocks}", "{interval}"}},
    {"{int} started {int}-minute block(s) \u00d7 {int} bp of scheduled-day pay", "payroll.line.basis_late_blocks_rate",
     {"{blocks}", "{interval}", "{bp}"}},
    {"{int} started {int}-minute block(s) \u00d7 wage value", "payroll.line.basis_late_blocks_wage",
     {"{blocks}", "{interval}"}},
};
// Listed explicitly so that a name a user typed is not looked up: localized_text would miss it and
// print "payroll.line." in front of the name.
constexpr std::string_view kBuiltInLineCodes[] = {"regular_hours", "salary",       "overtime",
                                                  "paid_leave",    "unpaid_leave", "late_arrival"};

// Looked up by std::string_view without building a key string.
struct TextHash {
  using is_transparent = void;
  // The standard gives a string and a view of the same characters equal hashes, so a stored key
  // and a looked-up view meet in the same bucket.
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Atomic because text_table_parse_count may read a count while another thread is parsing.
std::atomic<int> english_parses{0};
std::atomic<int> arabic_parses{0};

// The tables are fixed data of the program and always parse; were one ever
// broken, every lookup in it would print its key rather than stop a statement.
TextMap parse_table(std::string_view text, std::atomic<int>& parses) {
  parses.fetch_add(1);
  TextMap map;
  // With exceptions turned off, text that does not parse yields a discarded value, which is no
  // object, so the map comes back empty.
  const auto table = nlohmann::json::parse(text, nullptr, false);
  if (!table.is_object()) return map;
  for (const auto& [key, value] : table.items()) {
    // A value that is not text is dropped, and looking it up then gives back the key.
    if (value.is_string()) map.emplace(key, value.get<std::string>());
  }
  return map;
}

// A function-local static is initialised once under the compiler's guard;
// afterwards every thread reads it without locking.
const TextMap& table_for(std::string_view locale) {
  if (locale == kArabicLocale) {
    // Each static sits in its own branch, so asking for one language does not parse the other.
    static const TextMap arabic = parse_table(embedded_arabic_texts(), arabic_parses);
    return arabic;
  }
  static const TextMap english = parse_table(embedded_english_texts(), english_parses);
  return english;
}

struct Split {
  std::string_view head;
  std::string_view tail;  // empty also when there was no separator
};

// Both views point into `text`, which must outlive them. Later separators stay in the tail:
// "a|b|c" gives "a" and "b|c", so a note may itself contain a bar.
Split split_at_first(std::string_view text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

std::string with_note(std::string label, std::string_view note) {
  // A description that ends in a bare "|" therefore prints like one without a note.
  if (!note.empty()) {
    label += kNoteSeparator;
    label += note;
  }
  return label;
}

std::string two_digits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The count in "<digits> <unit>" (white space around and between), or
// nothing when `basis` is not that.
std::optional<std::string_view> count_before(std::string_view basis, std::string_view unit) {
  // The result is a view into `basis`: "30 min" gives the head "30 " and the count "30".
  const std::string_view text = trim_unicode_white_space(basis);
  if (!text.ends_with(unit)) return std::nullopt;
  const std::string_view head = text.substr(0, text.size() - unit.size());
  const std::string_view count = trim_unicode_white_space(head);
  // Equal sizes mean that no white space stood before the unit, so "30min" is refused, as is a
  // unit with no count.
  if (count.empty() || count.size() == head.size()) return std::nullopt;
  if (!std::ranges::all_of(count, is_digit)) return std::nullopt;
  return count;
}

// Returns the index just past the run of digits starting at `at`, or `at` itself when there is
// none; numbers_in uses that equality to detect a missing number.
std::size_t digits_from(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end;
}

// The numbers of `text` read against `pattern` (see kNumberedBases), or
// nothing when it does not match as a whole.
std::optional<std::vector<std::string_view>> numbers_in(std::string_view text, std::string_view pattern) {
  // Each round matches the literal text up to the next token and then reads that token's number.
  // `at` moves only over matched text, so it stays within the text and substr cannot throw.
  std::vector<std::string_view> numbers;
  std::size_t at = 0;
  while (!pattern.empty()) {
    const auto token = pattern.find('{');
    const std::string_view literal = pattern.substr(0, token);
    if (text.substr(at, literal.size()) != literal) return std::nullopt;
    at += literal.size();
    // No token is left, so the literal just matched was the end of the pattern.
    if (token == std::string_view::npos) break;
    pattern = pattern.substr(token);
    const bool decimal = pattern.starts_with(kDecimalToken);
    if (!decimal && !pattern.starts_with(kIntegerToken)) return std::nullopt;
    pattern = pattern.substr((decimal ? kDecimalToken : kIntegerToken).size());
    std::size_t end = digits_from(text, at);
    if (end == at) return std::nullopt;
    // "12.5" is taken whole, while "12." is refused because a point needs at least one digit after
    // it.
    if (decimal && end < text.size() && text[end] == '.') {
      const std::size_t fraction_end = digits_from(text, end + 1);
      if (fraction_end == end + 1) return std::nullopt;
      end = fraction_end;
    }
    numbers.push_back(text.substr(at, end - at));
    at = end;
  }
  if (at != text.size()) return std::nullopt;
  return numbers;
}

// The magnitude of a signed amount, INT64_MIN included.
std::uint64_t magnitude(std::int64_t value) {
  // Negating in unsigned arithmetic is defined for the lowest value too, where a plain minus would
  // overflow: -250 gives 250.
  const auto bits = static_cast<std::uint64_t>(value);
  return value < 0 ? ~bits + 1 : bits;
}

}  // namespace

std::string localized_text(std::string_view locale, std::string_view key) {
  const TextMap& table = table_for(locale);
  const auto found = table.find(key);
  if (found == table.end()) return std::string(key);
  return found->second;
}

int text_table_parse_count(std::string_view locale) {
  // Reads the counter without touching the table, so asking does not cause a parse.
  return (locale == kArabicLocale ? arabic_parses : english_parses).load();
}

std::string fill_placeholder(std::string_view text, std::string_view placeholder, std::string_view value) {
  // An empty placeholder is found at each position without moving `from` forward, so the loop
  // below would not end.
  if (placeholder.empty()) return std::string(text);
  std::string filled;
  std::size_t from = 0;
  // The search runs over the original text and resumes after each match, so a placeholder that
  // occurs inside `value` is not replaced again.
  for (auto at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
    filled.append(text.substr(from, at - from));
    filled.append(value);
    from = at + placeholder.size();
  }
  filled.append(text.substr(from));
  return filled;
}

std::string format_statement_date(std::string_view text) {
  constexpr std::size_t kDateBytes = 10;
  if (text.size() < kDateBytes) return std::string(text);
  // A UTF-8 continuation byte at the cut means a character straddles it.
  if (text.size() > kDateBytes && (static_cast<unsigned char>(text[kDateBytes]) & 0xC0) == 0x80) {
    return std::string(text);
  }
  // A date that does not parse leaves the text as stored, so the fixed offsets below only meet a
  // printed YYYY-MM-DD.
  const auto date = parse_iso_date(text.substr(0, kDateBytes));
  if (!date) return std::string(text);
  std::string printed = format_iso_date(*date);  // YYYY-MM-DD
  printed = printed.substr(8, 2) + "/" + printed.substr(5, 2) + "/" + printed.substr(0, 4);
  for (const char c : text.substr(kDateBytes)) printed.push_back(c == 'T' ? ' ' : c);
  return printed;
}

std::string format_statement_money(std::int64_t cents, std::string_view currency) {
  // The sign is taken off before splitting, so -5 cents becomes 0 and 05 behind one minus sign,
  // not a sign on each part.
  const std::uint64_t amount = magnitude(cents);
  std::string money;
  if (cents < 0) money = kMinusSign;
  money += std::to_string(amount / 100);
  money += '.';
  money += two_digits(amount % 100);
  money += ' ';
  money += currency;
  return money;
}

std::string format_hours_minutes(std::int64_t minutes) {
  // Division truncates toward zero, so the remainder has the sign of `minutes`: -65 splits into -1
  // and -5, and -5 into 0 and -5.
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  std::string printed = std::to_string(hours) + ":";
  if (rest < 0) printed += '-';
  printed += two_digits(magnitude(rest));
  return printed;
}

std::string statement_line_label(std::string_view locale, std::string_view description) {
  if (description.starts_with(kDeductionPrefix)) {
    // The note is cut off first so that it does not become part of the dictionary key; a reason
    // the table lacks prints as that whole key.
    const Split reason = split_at_first(description.substr(kDeductionPrefix.size()), '|');
    std::string key = "payroll.ded.reason_";
    key += reason.head;
    return with_note(localized_text(locale, key), reason.tail);
  }
  if (description.starts_with(kLoanPrefix)) {
    const Split loan = split_at_first(description.substr(kLoanPrefix.size()), '|');
    // "loan:2/6|March" has the head "2/6", which fills {seq} with 2 and {n} with 6, and the note
    // "March". Without a slash, {n} is filled with nothing.
    const Split instalment = split_at_first(loan.head, '/');
    std::string label = localized_text(locale, "payroll.payslip.loan_repayment");
    label = fill_placeholder(label, "{seq}", instalment.head);
    label = fill_placeholder(label, "{n}", instalment.tail);
    return with_note(std::move(label), loan.tail);
  }
  for (const std::string_view code : kBuiltInLineCodes) {
    if (description == code) return localized_text(locale, "payroll.line." + std::string(code));
  }
  return std::string(description);
}

std::string statement_basis_text(std::string_view locale, std::string_view basis) {
  if (basis == "fixed") return localized_text(locale, "payroll.adj.fixed_basis");
  if (basis.ends_with(kRateSuffix)) {
    // The part before the suffix is only trimmed, not checked to be a number: "12.5% of gross"
    // passes on "12.5".
    const std::string_view percent = trim_unicode_white_space(basis.substr(0, basis.size() - kRateSuffix.size()));
    return fill_placeholder(localized_text(locale, "payroll.adj.rate_basis"), "{pct}", percent);
  }
  // The hours a pay item is priced on, and the late arrivals a lateness line charges.
  if (const auto minutes = count_before(basis, kMinutesSuffix)) {
    return fill_placeholder(localized_text(locale, "payroll.minutes_title"), "{minutes}", *minutes);
  }
  if (const auto incidents = count_before(basis, kIncidentsSuffix)) {
    return fill_placeholder(localized_text(locale, "payroll.line.late_incidents"), "{count}", *incidents);
  }
  const std::string_view text = trim_unicode_white_space(basis);
  for (const auto& form : kNumberedBases) {
    const auto numbers = numbers_in(text, form.pattern);
    if (!numbers) continue;
    std::string translated = localized_text(locale, form.key);
    for (std::size_t i = 0; i < numbers->size(); ++i) {
      // Numbers and placeholders pair up by position: "2 started 15-minute block(s) × wage value"
      // puts 2 in {blocks} and 15 in {interval}.
      translated = fill_placeholder(translated, form.placeholders.at(i), (*numbers)[i]);
    }
    return translated;
  }
  return std::string(basis);
}

}  // namespace mt::statements
