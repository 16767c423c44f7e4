/*
 * Encrypts a database into a sealed container and opens one again, with SHA-256 digests, random
 * bytes and UUIDs beside it. A container is a 16-byte salt, a 12-byte nonce, the ciphertext and a
 * 16-byte tag. Encryption derives a key from the key material and a fresh salt, then pulls pieces
 * from a source, seals them in place and pushes them to a sink. Decryption works on the whole
 * container in memory and tries that layout first, then an older one without a salt, whose key is
 * the digest of the key material alone.
 */
#include "core/db_crypto.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace mt {
namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 2 to the 36th is 68,719,476,736 bytes, or 64 GiB; both encryption functions refuse a longer
// plaintext.
constexpr std::uint64_t kGcmPlaintextLimit = std::uint64_t{1} << 36;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string openssl_error(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  if (code == 0) return std::string(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  // Only the oldest queued error is reported. The others are dropped so that they cannot turn up
  // as the reason for a later, unrelated failure.
  ERR_clear_error();
  return text;
}

// AES-256-GCM over a stream, with no associated data; each update encrypts its
// piece in place.
class GcmEncryption {
 public:
  // A failed allocation leaves ctx_ null, which begin() reports; update() and finish() rely on
  // begin() having succeeded.
  GcmEncryption() : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {}

  Status begin(const std::uint8_t* key, const std::uint8_t* nonce) {
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce handed over, as the nonce is read with the length set by then.
    if (!ctx_ || EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, key, nonce) != 1) {
      return fail(openssl_error("aead::Error"));
    }
    return {};
  }

  // GCM is a stream mode: the ciphertext of a piece has the piece's length.
  Status update(std::uint8_t* piece, std::size_t size) {
    int written = 0;
    if (EVP_EncryptUpdate(ctx_.get(), piece, &written, piece, static_cast<int>(size)) != 1 ||
        static_cast<std::size_t>(written) != size) {
      return fail(openssl_error("aead::Error"));
    }
    return {};
  }

  // Call once, after the last update(): the tag exists only when the whole stream has been through
  // the cipher.
  Result<std::array<std::uint8_t, kTagSize>> finish() {
    std::array<std::uint8_t, kTagSize> tag{};
    std::uint8_t nothing[16];  // GCM gives no bytes at the end; the call still wants room
    int written = 0;
    if (EVP_EncryptFinal_ex(ctx_.get(), nothing, &written) != 1 || written != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
      return fail(openssl_error("aead::Error"));
    }
    return tag;
  }

 private:
  CipherContext ctx_;
};

// Nothing on an authentication failure; the caller decides what that means.
std::optional<Bytes> gcm_decrypt(const std::uint8_t* key, const std::uint8_t* nonce,
                                 const std::uint8_t* sealed, std::size_t sealed_size) {
  if (sealed_size < kTagSize) return std::nullopt;
  // The tag is the last 16 bytes, so 20 sealed bytes are 4 of ciphertext and 16 of tag.
  const std::size_t text_size = sealed_size - kTagSize;
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Bytes out(text_size);
  int written = 0;
  int final_written = 0;
  // The tag is only read, but OpenSSL's control call takes a mutable pointer.
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(sealed + text_size, sealed + sealed_size, tag.begin());
  // Each step runs only if those before it succeeded. DecryptUpdate already writes plaintext to
  // `out`, but only DecryptFinal checks the tag, so `out` may leave this function only when the
  // whole chain holds. An empty text skips DecryptUpdate, because out.data() may then be null,
  // which OpenSSL takes to mean associated data.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1 &&
      (text_size == 0 ||
       EVP_DecryptUpdate(ctx.get(), out.data(), &written, sealed, static_cast<int>(text_size)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &final_written) == 1;
  // A tag that does not match is an ordinary outcome here, so its errors must not stay queued for
  // the next openssl_error().
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return out;
}

std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(data, size, digest.data());
  return digest;
}

// The legacy key went through a hexadecimal text on its way from digest to
// key; decoding it back keeps that path's failure texts.
Result<std::array<std::uint8_t, 32>> legacy_key(std::string_view key_material) {
  const auto digest =
      sha256(reinterpret_cast<const std::uint8_t*>(key_material.data()), key_material.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return fail(std::string(kInvalidKeyHex));
  Bytes decoded;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return fail(std::string(kInvalidKeyHex));
    // For the digits "af", high is 10 and low is 15, giving 10 * 16 + 15 = 175; the 64 digits of a
    // digest give 32 bytes.
    decoded.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  if (decoded.size() != 32) return fail(std::string(kKeyMustBe32Bytes));
  std::array<std::uint8_t, 32> key{};
  std::copy(decoded.begin(), decoded.end(), key.begin());
  return key;
}

}  // namespace

namespace {

// Two digits for each byte, leading zero included: 5 becomes "05" and 47 becomes "2f".
// random_uuid_v4() cuts its result at fixed positions and depends on this.
std::string lower_hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex.push_back(kHex[data[i] >> 4]);
    hex.push_back(kHex[data[i] & 15]);
  }
  return hex;
}

}  // namespace

std::string sha256_hex(const Bytes& bytes) {
  const auto digest = sha256(bytes.data(), bytes.size());
  return lower_hex(digest.data(), digest.size());
}

struct Sha256Stream::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  // Only an allocation failure can refuse SHA-256; that ends the program
  // anywhere else too.
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
// Defined here because State is complete only in this unit, and unique_ptr needs the complete type
// to delete it.
Sha256Stream::~Sha256Stream() = default;

// May be called many times; the digest is that of all pieces joined in call order, wherever the
// cuts fall.
void Sha256Stream::add(const std::uint8_t* bytes, std::size_t size) {
  EVP_DigestUpdate(state_->ctx.get(), bytes, size);
}

// Ends the digest, and the context is not started again, so one stream serves for one result.
std::string Sha256Stream::finish_hex() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &size);
  return lower_hex(digest.data(), digest.size());
}

std::string sha256_hex(std::string_view text) {
  const auto digest = sha256(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return lower_hex(digest.data(), digest.size());
}

Result<std::string> random_uuid_v4() {
  std::array<std::uint8_t, 16> bits{};
  if (auto drawn = random_bytes(bits.data(), bits.size()); !drawn) return fail(drawn.error());
  // Keeps the low four bits and sets the high four to 4: 0xFF becomes 0x4F.
  bits[6] = static_cast<std::uint8_t>((bits[6] & 0x0F) | 0x40);  // version 4
  // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF, so this group
  // starts with 8, 9, a or b.
  bits[8] = static_cast<std::uint8_t>((bits[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  const std::string hex = lower_hex(bits.data(), bits.size());
  // The 32 digits are cut into groups of 8, 4, 4, 4 and 12, which makes 36 characters with the
  // hyphens.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

Status random_bytes(std::uint8_t* out, std::size_t count) {
  if (RAND_bytes(out, static_cast<int>(count)) != 1) return fail(openssl_error("random source failed"));
  return {};
}

// The key is the SHA-256 of the key material followed by the salt. Changing the order or the hash
// would make existing containers unreadable.
std::array<std::uint8_t, 32> derive_file_key(std::string_view key_material,
                                             const std::array<std::uint8_t, 16>& salt) {
  Bytes input(key_material.begin(), key_material.end());
  input.insert(input.end(), salt.begin(), salt.end());
  return sha256(input.data(), input.size());
}

// The source refers to `plaintext` without copying it, so the bytes must outlive it. Ten bytes
// read with a capacity of 4 come as 4, 4 and 2, then 0, which marks the end.
PlaintextSource bytes_source(const Bytes& plaintext) {
  return [&plaintext, taken = std::size_t{0}](std::uint8_t* buffer, std::size_t capacity) mutable -> Result<std::size_t> {
    const std::size_t count = std::min(capacity, plaintext.size() - taken);
    std::copy_n(plaintext.data() + taken, count, buffer);
    taken += count;
    return count;
  };
}

// The sink receives header, ciphertext pieces and tag in that order. After a failure it may
// already hold a part without a tag, which the caller has to discard.
Status encrypt_database_stream(std::string_view key_material, const PlaintextSource& source,
                               const ContainerSink& sink) {
  std::array<std::uint8_t, kSaltSize + kNonceSize> header{};
  // One draw fills both parts: bytes 0 to 15 are the salt, 16 to 27 the nonce. Fresh values on
  // each call keep a key and nonce pair from being used twice.
  if (auto drawn = random_bytes(header.data(), header.size()); !drawn) return fail("Encrypt: " + drawn.error());
  std::array<std::uint8_t, kSaltSize> salt{};
  std::copy(header.begin(), header.begin() + kSaltSize, salt.begin());
  const auto key = derive_file_key(key_material, salt);
  GcmEncryption cipher;
  if (auto begun = cipher.begin(key.data(), header.data() + kSaltSize); !begun) return fail("Encrypt: " + begun.error());
  if (auto written = sink(header.data(), header.size()); !written) return written;

  Bytes piece(kContainerPieceBytes);
  std::uint64_t total = 0;
  for (;;) {
    auto got = source(piece.data(), piece.size());
    // Failures of the source and the sink pass through unchanged; only those of the encryption
    // itself get the "Encrypt: " prefix.
    if (!got) return fail(got.error());
    if (*got == 0) break;
    total += *got;
    // Tested before the piece is sealed, so no ciphertext beyond the limit reaches the sink.
    if (total > kGcmPlaintextLimit) return fail(std::string("Encrypt: aead::Error"));
    if (auto sealed = cipher.update(piece.data(), *got); !sealed) return fail("Encrypt: " + sealed.error());
    if (auto written = sink(piece.data(), *got); !written) return written;
  }
  auto tag = cipher.finish();
  if (!tag) return fail("Encrypt: " + tag.error());
  return sink(tag->data(), tag->size());
}

Result<Bytes> encrypt_database_bytes(std::string_view key_material, const Bytes& plaintext) {
  // The stream checks this too, but here an oversized input is refused before memory is reserved
  // for it.
  if (plaintext.size() > kGcmPlaintextLimit) return fail(std::string("Encrypt: aead::Error"));
  Bytes out;
  // Salt, nonce and tag add 44 bytes, so 1000 bytes of plaintext give a container of 1044.
  out.reserve(plaintext.size() + kSaltSize + kNonceSize + kTagSize);
  auto sink = [&](const std::uint8_t* bytes, std::size_t size) -> Status {
    out.insert(out.end(), bytes, bytes + size);
    return {};
  };
  if (auto sealed = encrypt_database_stream(key_material, bytes_source(plaintext), sink); !sealed) {
    return fail(sealed.error());
  }
  return out;
}

Result<Bytes> decrypt_database_bytes(std::string_view key_material, const Bytes& container) {
  // The shortest input worth trying holds at least the older layout's nonce. 11 bytes end here,
  // while 20 bytes go on, find no room for a tag and end as kDecryptionFailed.
  if (container.size() < kNonceSize) return fail(std::string(kInvalidEncryptedFile));

  if (container.size() >= kSaltSize + kNonceSize) {
    std::array<std::uint8_t, kSaltSize> salt{};
    std::copy(container.begin(), container.begin() + kSaltSize, salt.begin());
    const auto key = derive_file_key(key_material, salt);
    // Nothing in a container says which layout it has; the tag decides. A failure here is
    // therefore not reported, and the older layout gets its turn.
    if (auto plain = gcm_decrypt(key.data(), container.data() + kSaltSize,
                                 container.data() + kSaltSize + kNonceSize,
                                 container.size() - kSaltSize - kNonceSize)) {
      return std::move(*plain);
    }
  }

  auto key = legacy_key(key_material);
  if (!key) return fail(key.error());
  // The older layout starts with the nonce at byte 0, followed by ciphertext and tag.
  if (auto plain = gcm_decrypt(key->data(), container.data(), container.data() + kNonceSize,
                               container.size() - kNonceSize)) {
    return std::move(*plain);
  }
  // A wrong key and a damaged container both end here, as the tag check cannot tell them apart.
  return fail(std::string(kDecryptionFailed));
}

}  // namespace mt
