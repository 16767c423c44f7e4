/*
 * Checks the conversion of raw bytes to UTF-8 text, counting and cutting that text by character,
 * and base64 in both directions. Inputs and expected results are mostly spelled as byte escapes,
 * so the outcome does not depend on the encoding of the source. The decoding tests go from a named
 * encoding, through byte-order marks, to the function that tries UTF-8 first and then
 * Windows-1256.
 */
#include "core/text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mt {
namespace {

// U+FFFD in UTF-8.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The number of replacements depends on where a sequence stops being possible. ED allows 80 to 9F
// as its second byte, so in ED A0 80 each byte is replaced alone, giving three; F4 90 80 80 gives
// four in the same way.
TEST(DecodeText, ReplacesEachMaximalIllFormedSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
    bool had_errors;
  };
  const std::string r = kReplacement;
  // Literals are split after some escapes because a hex escape takes in every hex digit that
  // follows: "\xFFb" would not be FF and then b.
  const std::vector<Case> cases = {
      {"plain", "plain", false},
      {"\xD8\xB3\xD8\xA7", "\xD8\xB3\xD8\xA7", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
      {"a\xFF" "b", "a" + r + "b", true},
      // A truncated three-byte sequence is one replacement, then the next byte.
      {"\xE2\x82" "A", r + "A", true},
      {"\xE2\x82", r, true},
      // Surrogates and overlong forms are refused at their second byte.
      {"\xED\xA0\x80", r + r + r, true},
      {"\xC0\xAF", r + r, true},
      {"\xF4\x90\x80\x80", r + r + r + r, true},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = decode_text(c.bytes, TextEncoding::Utf8);
    EXPECT_EQ(decoded.text, c.text) << c.bytes;
    EXPECT_EQ(decoded.had_errors, c.had_errors) << c.bytes;
  }
}

TEST(DecodeText, ByteOrderMarkWinsOverTheFallbackAndIsRemoved) {
  EXPECT_EQ(decode_text("\xEF\xBB\xBF" "abc", TextEncoding::Windows1256).text, "abc");
  // The length is given because the text holds a zero byte, which would end a plain C string.
  // After the mark FF FE the low byte comes first, so 2C 06 is U+062C, or D8 AC in UTF-8.
  EXPECT_EQ(decode_text(std::string("\xFF\xFE" "a\0\x2C\x06", 6), TextEncoding::Utf8).text, "a\xD8\xAC");
  EXPECT_EQ(decode_text(std::string("\xFE\xFF\0a\x06\x2C", 6), TextEncoding::Utf8).text, "a\xD8\xAC");
  // A lone surrogate and an odd last byte are replaced.
  const DecodedText broken = decode_text(std::string("\xFF\xFE\x00\xD8" "a", 5), TextEncoding::Utf8);
  // 00 D8 is the high surrogate D800 without a partner, and the single byte left over is half a
  // unit: one replacement each.
  EXPECT_EQ(broken.text, std::string(kReplacement) + kReplacement);
  EXPECT_TRUE(broken.had_errors);
  // The units D83D and DE00 combine to 10000 + F400 + 200 = 1F600 in hex.
  const DecodedText pair = decode_text(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), TextEncoding::Utf8);
  EXPECT_EQ(pair.text, "\xF0\x9F\x98\x80");
}

TEST(DecodeText, Windows1256GivesEveryByteACharacter) {
  // "أحمد", the euro sign, an Arabic comma and the last byte of the table.
  EXPECT_EQ(decode_text("\xC3\xCD\xE3\xCF", TextEncoding::Windows1256).text,
            "\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF");
  EXPECT_EQ(decode_text("\x80\xA1\xFF", TextEncoding::Windows1256).text, "\xE2\x82\xAC\xD8\x8C\xDB\x92");
  // The counter is an int because an eight-bit one could never reach 256 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const DecodedText decoded = decode_text(std::string(1, static_cast<char>(byte)), TextEncoding::Windows1256);
    EXPECT_FALSE(decoded.had_errors) << byte;
    EXPECT_EQ(decoded.text.find(kReplacement), std::string::npos) << byte;
  }
}

TEST(DecodeUtf8ElseWindows1256, FallsBackOnMalformedInputOrAReplacementCharacter) {
  EXPECT_EQ(decode_utf8_else_windows1256("\xD8\xB3\xD8\xA7\xD8\xB1\xD8\xA9"), "\xD8\xB3\xD8\xA7\xD8\xB1\xD8\xA9");
  // D3 needs a continuation byte and C7 is not one, so the UTF-8 reading fails and the
  // Windows-1256 reading gives the same word as the line before.
  EXPECT_EQ(decode_utf8_else_windows1256("\xD3\xC7\xD1\xC9"), "\xD8\xB3\xD8\xA7\xD8\xB1\xD8\xA9");
  // Valid UTF-8 holding U+FFFD is read byte by byte as Windows-1256.
  EXPECT_EQ(decode_utf8_else_windows1256("x\xEF\xBF\xBD"), "x\xC3\xAF\xD8\x9F\xC2\xBD");
  // The byte-order mark binds the second reading too.
  EXPECT_EQ(decode_utf8_else_windows1256("\xEF\xBB\xBF" "\xC3\xCD"), std::string(kReplacement) + kReplacement);
}

TEST(Characters, CountAndCutByScalarValueNeverInsideOne) {
  struct Case {
    std::string text;
    std::size_t count;
    std::size_t cut;
    std::string first;
  };
  // A cut of 0 gives nothing and a cut past the end gives the whole text. The last row has 1 + 3 +
  // 4 + 1 bytes; cutting at 3 characters keeps the first 8.
  const std::vector<Case> cases = {
      {"", 0, 3, ""},
      {"abc", 3, 0, ""},
      {"abc", 3, 2, "ab"},
      {"abc", 3, 5, "abc"},
      {"\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF", 4, 3, "\xD8\xA3\xD8\xAD\xD9\x85"},  // two bytes each
      {"a\xE2\x82\xAC\xF0\x9F\x98\x80z", 4, 3, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},  // three and four
  };
  for (const auto& c : cases) {
    EXPECT_EQ(character_count(c.text), c.count) << c.text;
    EXPECT_EQ(first_characters(c.text, c.cut), c.first) << c.text << " cut at " << c.cut;
  }
}

}  // namespace
}  // namespace mt

TEST(DecodeBase64, TakesStandardPaddedTextAndNothingElse) {
  struct Case {
    std::string_view text;
    // nullopt means refused, which keeps it apart from the empty string that empty input decodes
    // to.
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TWE=", std::string("Ma")},
      {"TWFu", std::string("Man")},
      {"TQ==", std::string("M")},
      {"+/8A", std::string("\xfb\xff\x00", 3)},
      {"TWE", std::nullopt},        // not a multiple of four
      {"TQ=A", std::nullopt},       // padding before data
      {"T===", std::nullopt},       // too much padding
      {"TW E", std::nullopt},       // white space
      {"TQ==TWFu", std::nullopt},   // padding in the middle
      {"TW-_", std::nullopt},       // the URL alphabet
  };
  for (const auto& c : cases) EXPECT_EQ(mt::decode_base64(c.text), c.bytes) << c.text;
}

TEST(EncodeBase64, StandardAlphabetPaddedAndDecodedBackByteForByte) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(mt::encode_base64(bytes), text) << text;
  std::string every_byte;
  // 769 bytes leave one over after groups of three, so padding is covered. As 256 is one more than
  // a multiple of three, each value also passes through all three positions of a group.
  for (int i = 0; i < 256 * 3 + 1; ++i) every_byte.push_back(static_cast<char>(i % 256));
  EXPECT_EQ(mt::decode_base64(mt::encode_base64(every_byte)), every_byte);
}
