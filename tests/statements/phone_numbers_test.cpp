// Phone texts as typed in employee records to E.164, on the installed
// libphonenumber metadata.
#include "statements/phone_numbers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mt::statements {
namespace {

// Checks phone normalisation, the region test and the search for employees by phone against
// literal texts. One table pairs each typed text and country with the E.164 number or error code
// that normalize_phone_number must give. The search then runs over one set of rows twice, with a
// region and without, to show that national spellings depend on the country passed in.
struct PhoneCase {
  const char* what;
  std::string phone;
  std::string country;
  std::string expected;  // an E.164 number or an error code
};

TEST(NormalizePhoneNumber, PhonesAsOneTable) {
  // Accepted spellings all lead to this one text: under EG, "01012345678" drops its leading 0 and
  // gains +20.
  const std::string mobile = "+201012345678";
  const std::vector<PhoneCase> cases = {
      {"national with its leading 0 under EG", "01012345678", "EG", mobile},
      {"international under EG", "+2010 1234 5678", "EG", mobile},
      {"punctuation and spacing ignored", " (010) 1234-5678 ", "EG", mobile},
      {"Arabic-Indic digits", "\u0660\u0661\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", "EG", mobile},
      {"Extended Arabic-Indic digits", "\u06f0\u06f1\u06f0\u06f1\u06f2\u06f3\u06f4\u06f5\u06f6\u06f7\u06f8", "EG",
       mobile},
      {"Arabic digits after a plus", "+\u0662\u0660 \u06f1\u06f0 1234 5678", "EG", mobile},
      {"international under US", "+20 10 1234 5678", "US", mobile},
      {"international under a text that names no region", "+20 10 1234 5678", "XX", mobile},
      {"international under no country", "+20 10 1234 5678", "", mobile},
      {"international under a lower-case region", "+20 10 1234 5678", "eg", mobile},
      {"EG's international dialling prefix", "00201012345678", "EG", mobile},
      {"national under a text that names no region", "01012345678", "XX", std::string(kInvalidPhone)},
      {"national under no country", "01012345678", "", std::string(kInvalidPhone)},
      {"national under a lower-case region", "01012345678", "eg", std::string(kInvalidPhone)},
      {"empty", "", "EG", std::string(kMissingPhone)},
      {"only blanks", "   \t ", "EG", std::string(kMissingPhone)},
      {"only Unicode blanks", "\u00a0\u2003", "EG", std::string(kMissingPhone)},
      {"letters", "call me", "EG", std::string(kInvalidPhone)},
      {"a valid number with an extension", "+20 10 1234 5678 ext. 12", "EG", std::string(kInvalidPhone)},
      {"an unassigned mobile prefix of the right length", "01712345678", "EG", std::string(kInvalidPhone)},
      {"too short", "0101234", "EG", std::string(kInvalidPhone)},
  };
  for (const auto& c : cases) {
    auto number = normalize_phone_number(c.phone, c.country);
    // The result holds a number or an error code, so one expected column serves both, and a text
    // wrongly accepted shows up as a number where a code was due.
    EXPECT_EQ(number ? *number : number.error(), c.expected) << c.what;
  }
}

TEST(IsPhoneRegion, MatchesTheRegionListExactly) {
  EXPECT_TRUE(is_phone_region("EG"));
  EXPECT_TRUE(is_phone_region("US"));
  // Neither case nor blanks are forgiven: "eg" and " EG" fail although "EG" passes.
  for (const char* code : {"eg", "", "XX", "ZZ", "001", " EG"}) EXPECT_FALSE(is_phone_region(code)) << code;
}

TEST(FindEmployeesByPhone, YieldsMatchesInRowOrderAndSkipsRowsThatDoNotNormalise) {
  // The uids are deliberately out of order, so row order (7, 2, 4) cannot be mistaken for uid
  // order. Rows 3 and 9 do not normalise, and row 5 is a different number.
  const std::vector<PhoneOwner> rows = {
      {7, "010 1234 5678"}, {3, "not a phone"}, {9, ""},
      {2, "+20 101 234 5678"}, {5, "01112345678"}, {4, "\u0660\u0661\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668"},
  };
  auto matches = find_employees_by_phone(rows, "EG", "+201012345678");
  std::vector<std::int64_t> found;
  while (auto uid = matches.next()) found.push_back(*uid);
  EXPECT_EQ(found, (std::vector<std::int64_t>{7, 2, 4}));
  // The loop has already met the end once; asking again must still give nothing.
  EXPECT_EQ(matches.next(), std::nullopt);

  // Under no region the national rows no longer normalise.
  auto international_only = find_employees_by_phone(rows, "", "+201012345678");
  found.clear();
  while (auto uid = international_only.next()) found.push_back(*uid);
  // Only row 2 is written with its country code, so it alone matches without a region.
  EXPECT_EQ(found, (std::vector<std::int64_t>{2}));
}

}  // namespace
}  // namespace mt::statements
