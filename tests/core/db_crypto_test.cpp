/*
 * Exercises the sealing and opening of byte containers under a key text, in memory or as a stream,
 * together with key derivation, digests and random ids. A container is 44 bytes longer than its
 * content: a 28-byte header that begins with the salt, then the ciphertext, then a closing tag.
 * Sealing draws fresh header bytes, so tests cannot compare with a fixed output; they decrypt
 * again or rebuild the container from its own header with reference_container. That outside
 * reference, like the stored vectors, catches a mistake made alike in encrypting and decrypting,
 * which a round trip would hide.
 */
#include "core/db_crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "support/bytes_of.hpp"
#include "support/reference_container.hpp"

namespace mt {
namespace {

// The stored vectors decrypt under exactly this text, so changing it means making them again.
const std::string kKey = "test-machine-key-0123";

using testing::bytes_of;

// Takes two digits at a time, so "d3cf" gives the bytes d3 and cf. An odd last digit is dropped,
// and stoi throws on a pair that does not begin with a number.
Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Reads alternating words, a name and its hex text, from a path fixed at compile time. A file that
// cannot be opened gives an empty map and no error, which is why the caller checks the count
// before using the entries.
std::map<std::string, Bytes> load_vectors() {
  std::ifstream in(MT_SOURCE_ROOT "/tests/fixtures/core/container-vectors.txt");
  std::map<std::string, Bytes> vectors;
  std::string name, hex;
  while (in >> name >> hex) vectors[name] = from_hex(hex);
  return vectors;
}

TEST(DbCrypto, EmptyPlaintextGivesA44ByteContainerThatDecryptsToEmpty) {
  auto sealed = encrypt_database_bytes(kKey, {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 44u);
  auto plain = decrypt_database_bytes(kKey, *sealed);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(plain->empty());
}

TEST(DbCrypto, TwoEncryptionsDifferAndBothDecrypt) {
  const Bytes plaintext = bytes_of("SQLite format 3\0 and some rows");
  auto first = encrypt_database_bytes(kKey, plaintext);
  auto second = encrypt_database_bytes(kKey, plaintext);
  ASSERT_TRUE(first && second);
  // Key and content are the same, so only fresh header bytes can make the two differ.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->size(), plaintext.size() + 44);
  EXPECT_EQ(*decrypt_database_bytes(kKey, *first), plaintext);
  EXPECT_EQ(*decrypt_database_bytes(kKey, *second), plaintext);
}

TEST(DbCrypto, ShortAndForeignContainersFailWithTheFixedTexts) {
  struct Case {
    const char* what;
    Bytes container;
    std::string key;
    std::string error;
  };
  auto sealed = encrypt_database_bytes(kKey, bytes_of("payload"));
  ASSERT_TRUE(sealed);
  // One bit is flipped in each region. The seven bytes of "payload" occupy positions 28 to 34, so
  // index 30 is ciphertext, while index 0 is salt and the last byte belongs to the tag.
  Bytes flipped_first = *sealed;
  flipped_first[0] ^= 0x01;
  Bytes flipped_last = *sealed;
  flipped_last.back() ^= 0x80;
  Bytes flipped_middle = *sealed;
  flipped_middle[30] ^= 0x10;

  // The two texts divide at 12 bytes: 11 are refused as no container at all, while 12 already
  // count as a failed decryption, although that is still shorter than the 28-byte header. The key
  // with a trailing blank shows that key material is used as given, without trimming.
  const std::vector<Case> cases = {
      {"11 bytes", Bytes(11, 7), kKey, "Invalid encrypted file"},
      {"empty", Bytes{}, kKey, "Invalid encrypted file"},
      {"12 bytes", Bytes(12, 7), kKey, "Decryption failed \u2014 wrong machine"},
      {"27 bytes", Bytes(27, 7), kKey, "Decryption failed \u2014 wrong machine"},
      {"flipped salt", flipped_first, kKey, "Decryption failed \u2014 wrong machine"},
      {"flipped tag", flipped_last, kKey, "Decryption failed \u2014 wrong machine"},
      {"flipped ciphertext", flipped_middle, kKey, "Decryption failed \u2014 wrong machine"},
      {"other key material", *sealed, kKey + " ", "Decryption failed \u2014 wrong machine"},
      {"not a container", bytes_of("SQLite format 3 but plain, long enough to be read"), kKey,
       "Decryption failed \u2014 wrong machine"},
  };
  for (const auto& c : cases) {
    auto result = decrypt_database_bytes(c.key, c.container);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

TEST(DbCrypto, VectorsMadeOutsideOurCodeDecrypt) {
  auto vectors = load_vectors();
  ASSERT_EQ(vectors.size(), 2u);
  // operator[] adds an empty entry for a name the file lacks, so a misspelt name shows up here as
  // a failed decryption.
  auto salted = decrypt_database_bytes(kKey, vectors["salted"]);
  ASSERT_TRUE(salted) << salted.error();
  EXPECT_EQ(std::string(salted->begin(), salted->end()), "MorvantaTime salted vector");
  ASSERT_GE(vectors["legacy"].size(), 28u);
  // No argument says which kind of container this is: the same call must open both.
  auto legacy = decrypt_database_bytes(kKey, vectors["legacy"]);
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(std::string(legacy->begin(), legacy->end()), "MorvantaTime legacy vector with more bytes");
}

// Bytes the cipher cannot shortcut, the same on every run.
Bytes scattered_bytes(std::size_t size) {
  Bytes bytes(size);
  // The start value must not be zero, because shifts and exclusive-ors of zero stay zero and every
  // byte would come out the same.
  std::uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

TEST(DbCrypto, AStreamedContainerHasTheLayoutOfOneCipherCallOverTheWhole) {
  constexpr std::size_t kPiece = kContainerPieceBytes;
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t most_per_read;  // what the source hands over at a time
  };
  // The sizes cover no content, a single piece that is not full, and whole pieces with a
  // remainder. The last case repeats a size with at most 1000 bytes per read, so the result must
  // not depend on how the source divides its bytes.
  const std::vector<Case> cases = {
      {"empty", 0, kPiece},
      {"one byte short of a piece", kPiece - 1, kPiece},
      {"two pieces and a bit", 2 * kPiece + 77, kPiece},
      {"the same in short reads", 2 * kPiece + 77, 1000},
  };
  for (const auto& c : cases) {
    const Bytes plaintext = scattered_bytes(c.size);
    PlaintextSource plain_bytes = bytes_source(plaintext);
    // Returning less than was asked for is allowed and does not mean the source has ended.
    auto source = [&](std::uint8_t* buffer, std::size_t capacity) {
      return plain_bytes(buffer, std::min(capacity, c.most_per_read));
    };
    Bytes container;
    std::size_t largest_piece = 0;
    auto sink = [&](const std::uint8_t* bytes, std::size_t size) -> Status {
      container.insert(container.end(), bytes, bytes + size);
      // Tracked because a stream that gathered everything and handed it over once would still
      // produce the right bytes; the limit shows that it works in pieces.
      largest_piece = std::max(largest_piece, size);
      return {};
    };
    auto sealed = encrypt_database_stream(kKey, source, sink);
    ASSERT_TRUE(sealed) << c.what << ": " << sealed.error();
    ASSERT_EQ(container.size(), plaintext.size() + 44) << c.what;
    EXPECT_LE(largest_piece, kPiece) << c.what;
    // The header is random, so it is taken from the output and given to the reference, which must
    // then arrive at the same ciphertext and tag.
    const Bytes header(container.begin(), container.begin() + 28);
    EXPECT_TRUE(container == reference_container(kKey, header, plaintext)) << c.what;
    auto plain = decrypt_database_bytes(kKey, container);
    ASSERT_TRUE(plain) << c.what;
    EXPECT_TRUE(*plain == plaintext) << c.what;

    // The in-memory function is held to the same reference, so both ways of sealing yield one
    // format.
    auto whole = encrypt_database_bytes(kKey, plaintext);
    ASSERT_TRUE(whole) << c.what;
    EXPECT_TRUE(*whole == reference_container(kKey, Bytes(whole->begin(), whole->begin() + 28), plaintext)) << c.what;
  }
}

TEST(DbCrypto, AStreamedContainerAnswersItsSourcesAndSinksFailuresAsWorded) {
  // Three full pieces leave work to do when the source fails on its second read and the sink on
  // its third write.
  const Bytes plaintext = scattered_bytes(3 * kContainerPieceBytes);
  std::size_t reads = 0;
  auto failing_source = [&](std::uint8_t* buffer, std::size_t capacity) -> Result<std::size_t> {
    // The first read succeeds, so the failure strikes in mid-stream. Its text must reach the
    // caller as it is, with nothing put before or after it.
    if (++reads == 2) return fail("Read image: Input/output error (os error 5)");
    std::copy_n(plaintext.data(), capacity, buffer);
    return capacity;
  };
  auto ignoring_sink = [](const std::uint8_t*, std::size_t) -> Status { return {}; };
  auto unreadable = encrypt_database_stream(kKey, failing_source, ignoring_sink);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Read image: Input/output error (os error 5)");

  PlaintextSource plain_bytes = bytes_source(plaintext);
  std::size_t pieces_read = 0;
  auto source = [&](std::uint8_t* buffer, std::size_t capacity) {
    ++pieces_read;
    return plain_bytes(buffer, capacity);
  };
  std::size_t writes = 0;
  auto full_sink = [&](const std::uint8_t*, std::size_t) -> Status {
    if (++writes == 3) return fail("Write copy: No space left on device (os error 28)");
    return {};
  };
  auto unwritable = encrypt_database_stream(kKey, source, full_sink);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "Write copy: No space left on device (os error 28)");
  // At most two of the three pieces may have been read when the third write fails, so the stream
  // must not read all its input ahead of writing.
  EXPECT_LT(pieces_read, 3u) << "nothing more is read once the sink has failed";
}

TEST(DbCrypto, FileKeyIsDigestOfKeyMaterialThenSalt) {
  std::array<std::uint8_t, 16> salt{};
  // Sixteen different byte values make a swapped or dropped salt byte change the digest.
  for (int i = 0; i < 16; ++i) salt[i] = static_cast<std::uint8_t>(i);
  // sha256sum of the bytes "abc" followed by 00 01 .. 0f, computed outside our code.
  const Bytes expected = from_hex("d3cf82474f34c5da65cd1b10502d8919bb6fe7eadc7d7c1ffe8acf759ea824f2");
  const auto key = derive_file_key("abc", salt);
  EXPECT_EQ(Bytes(key.begin(), key.end()), expected);
}

TEST(DbCrypto, TextDigestsAreTheKnownVectors) {
  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Compares the text overload with the byte overload, so equal content gives equal digests
  // whichever one a caller uses.
  EXPECT_EQ(sha256_hex(std::string_view("manual")), sha256_hex(bytes_of("manual")));
}

TEST(DbCrypto, UuidsAreVersionFourInLowerCaseHyphenatedForm) {
  auto first = random_uuid_v4();
  auto second = random_uuid_v4();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const std::string& id : {*first, *second}) {
    // Stops before the indexing below could run past a shorter text. The 36 characters are 32 hex
    // digits and 4 hyphens.
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        EXPECT_EQ(id[i], '-') << id;
      } else {
        EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;
    // Index 19 holds the variant, whose top two bits are 1 and 0, which leaves 8, 9, a and b as
    // possible digits.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace mt
