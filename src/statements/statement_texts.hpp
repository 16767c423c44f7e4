// statement_texts: every word, date, amount and duration printed on a payroll
// statement, in the statement's own locale whatever language the interface
// shows. The texts are the interface's two dictionaries (locales/en.json and
// locales/ar.json), compiled into the program; each is parsed once, on its
// first lookup, and then shared read-only by every thread.
//
// None of these functions fails: what cannot be translated or formatted
// prints as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mt::statements {

// The text of `key` in the Arabic table when `locale` is exactly "ar", else in
// the English one; `key` itself when the table has no such key. A key missing
// from the Arabic table is not looked for in the English one: a statement
// never mixes its languages.
std::string localized_text(std::string_view locale, std::string_view key);

// Times the table `localized_text` uses for `locale` has been parsed in this
// process: 0 before its first lookup, 1 ever after.
int text_table_parse_count(std::string_view locale);

// `text` with every occurrence of `placeholder` (e.g. "{count}") replaced by
// `value`, verbatim.
std::string fill_placeholder(std::string_view text, std::string_view placeholder, std::string_view value);

// A stored date or date-time whose first ten bytes are a real date
// "YYYY-MM-DD", written "DD/MM/YYYY" followed by the rest with every "T" made
// a space: "2025-03-01T08:30:00" gives "01/03/2025 08:30:00". Any other text
// comes back unchanged.
std::string format_statement_date(std::string_view text);

// Cents as "units.cc CUR" with no grouping: 250 and "EGP" give "2.50 EGP";
// below zero it starts with U+2212 MINUS SIGN. An empty currency leaves the
// trailing space.
std::string format_statement_money(std::int64_t cents, std::string_view currency);

// Minutes as "h:mm": 125 gives "2:05". Below zero both parts carry their own
// sign, the minutes still two digits: -65 gives "-1:-05", -5 gives "0:-05".
std::string format_hours_minutes(std::int64_t minutes);

// The printed label of a pay line or pending deduction from its stored
// description: "deduction:<reason>[|note]", "loan:<seq>/<count>[|note]", one
// of the built-in line codes, or a name a user gave (printed as entered).
std::string statement_line_label(std::string_view locale, std::string_view description);

// The printed basis of a pay line or lateness row: "fixed", "<pct>% of gross",
// "<n> min" and "<n> incident(s)" are translated, anything else prints as
// stored.
std::string statement_basis_text(std::string_view locale, std::string_view basis);

}  // namespace mt::statements
