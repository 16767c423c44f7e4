// Recipient phone numbers: a phone text as typed in the employee records
// (spaces, punctuation, national or international form, Arabic script digits)
// becomes one checked international number in E.164 form, so that a statement
// goes to a number the messaging service accepts and two employees sharing a
// phone are noticed. Parsing and validity are libphonenumber's, with the
// metadata of the installed library; its number rules are loaded once per
// process on first use and shared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mt::statements {

inline constexpr std::string_view kMissingPhone = "missing_phone";
inline constexpr std::string_view kInvalidPhone = "invalid_phone";

// True when `code` is exactly a region code of libphonenumber's region list
// ("EG"; "eg" and "" are not).
bool is_phone_region(std::string_view code);

// "+" country code and national significant number, or "missing_phone" (blank
// text) or "invalid_phone" (does not parse, not a valid number of its region,
// or carries an extension). `default_country` reads national numbers; a text
// that names no region reads none, so only international numbers pass.
Result<std::string> normalize_phone_number(std::string_view phone, std::string_view default_country);

// One active employee as the phone lookup reads it: a NULL phone is "".
struct PhoneOwner {
  std::int64_t uid = 0;
  std::string phone;
};

// The uids of the rows whose phone normalises to exactly `target`, one per
// next() and in row order; rows that do not normalise never match. Reads the
// rows in place: they must outlive the lookup.
class EmployeesByPhone {
 public:
  EmployeesByPhone(std::span<const PhoneOwner> rows, std::string default_country, std::string target)
      : rows_(rows), default_country_(std::move(default_country)), target_(std::move(target)) {}
  std::optional<std::int64_t> next();

 private:
  std::span<const PhoneOwner> rows_;
  std::string default_country_;
  std::string target_;
  std::size_t at_ = 0;
};

EmployeesByPhone find_employees_by_phone(std::span<const PhoneOwner> rows, std::string_view default_country,
                                         std::string_view target);

}  // namespace mt::statements
