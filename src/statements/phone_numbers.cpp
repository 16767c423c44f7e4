/*
 * Turns typed phone texts into E.164 numbers with libphonenumber and finds the employees who own a
 * given number. A text is trimmed, its Arabic script digits are folded to ASCII, and it is parsed
 * under a region and checked for validity. The lookup sends each row through the same steps and
 * compares the results, so two spellings of one number match.
 */
#include "statements/phone_numbers.hpp"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <set>

#include "core/text_encoding.hpp"

namespace mt::statements {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// libphonenumber's name for "no region": only a number with its country code
// parses under it.
constexpr const char* kNoRegion = "ZZ";

const std::set<std::string>& supported_regions() {
  static const std::set<std::string> regions = [] {
    std::set<std::string> found;
    PhoneNumberUtil::GetInstance()->GetSupportedRegions(&found);
    return found;
  }();
  return regions;
}

// U+0660..U+0669 (D9 A0..D9 A9) and U+06F0..U+06F9 (DB B0..DB B9) to ASCII
// digits; every other byte is kept as it is.
std::string fold_arabic_digits(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size() && (lead == 0xD9 || lead == 0xDB)) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // The second byte of the script's zero: D9 A3 gives A3 - A0 = 3 and so "3", DB B5 gives B5 -
      // B0 = 5 and so "5".
      const unsigned char first = lead == 0xD9 ? 0xA0 : 0xB0;
      if (next >= first && next <= first + 9) {
        folded.push_back(static_cast<char>('0' + (next - first)));
        ++i;
        continue;
      }
    }
    folded.push_back(text[i]);
  }
  return folded;
}

}  // namespace

bool is_phone_region(std::string_view code) { return supported_regions().contains(std::string(code)); }

Result<std::string> normalize_phone_number(std::string_view phone, std::string_view default_country) {
  const std::string_view trimmed = trim_unicode_white_space(phone);
  if (trimmed.empty()) return fail(std::string(kMissingPhone));
  const std::string folded = fold_arabic_digits(trimmed);
  const std::string region = is_phone_region(default_country) ? std::string(default_country) : kNoRegion;

  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  PhoneNumber number;
  if (util.Parse(folded, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
    return fail(std::string(kInvalidPhone));
  }
  // The E.164 form has no place for an extension: without this test the text would silently become
  // the main number.
  if (number.has_extension() || !util.IsValidNumber(number)) return fail(std::string(kInvalidPhone));
  std::string e164;
  util.Format(number, PhoneNumberUtil::E164, &e164);
  return e164;
}

// The position moves on before the comparison, so the next call resumes after the row just
// returned; once the rows are used up, each further call gives none. The target is compared as it
// stands and must already be in E.164 form.
std::optional<std::int64_t> EmployeesByPhone::next() {
  while (at_ < rows_.size()) {
    const PhoneOwner& row = rows_[at_++];
    auto number = normalize_phone_number(row.phone, default_country_);
    if (number && *number == target_) return row.uid;
  }
  return std::nullopt;
}

EmployeesByPhone find_employees_by_phone(std::span<const PhoneOwner> rows, std::string_view default_country,
                                         std::string_view target) {
  return EmployeesByPhone(rows, std::string(default_country), std::string(target));
}

}  // namespace mt::statements
