/*
 * Checks a downloaded file against a minisign signature, using Ed25519 and BLAKE2b-512 from
 * OpenSSL. The two parsers turn the key and signature texts into fixed-size arrays, refusing any
 * other layout. MinisignVerifier then works in order: begin() matches the key and verifies the
 * trusted comment, update() takes the file's bytes in pieces, and finish() gives the verdict on
 * the file itself. Until finish() succeeds, nothing has been established about the file's content.
 */
#include "shell/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/text_encoding.hpp"

namespace mt::shell {
namespace {

constexpr std::string_view kMalformedKey = "the update public key is not a minisign public key";
constexpr std::string_view kMalformedSignature = "the update signature is not a minisign signature";
constexpr std::string_view kOtherKey = "the update was signed with another key";
constexpr std::string_view kCommentRejected = "the update signature's trusted comment does not verify";
constexpr std::string_view kSignatureRejected = "the update signature does not verify";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextDeleter>;

// The lines of a minisign file, without line ends ("\r\n" too).
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line end adds no empty line, so
  // "key\n" is one line, while blank lines in the middle are kept and counted.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// substr stops at the end of a shorter text, which then simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Reads exactly N bytes without checking, so callers must have verified the length of `from`
// first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& into, std::string_view from) {
  std::memcpy(into.data(), from.data(), N);
}

// True only when the signature fits; a failure inside OpenSSL counts as a mismatch.
bool ed25519_verifies(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                      std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdContext context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // No digest is named because Ed25519 does its own hashing. OpenSSL offers it only as a one-shot
  // call, which is why the whole message must be at hand.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because errors may come back as negative values, which would pass a plain
  // truth test.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The key line follows the untrusted comment; a bare key line is taken too,
  // which is how minisign's -P passes it.
  std::string_view key_line;
  if (lines.size() >= 2 && starts_with(lines[0], kUntrustedPrefix)) key_line = lines[1];
  else if (lines.size() == 1) key_line = lines[0];
  auto bytes = decode_base64(key_line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size is checked before the slices
  // below are copied.
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") return fail(std::string(kMalformedKey));
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

// Expects four lines: untrusted comment, signature, trusted comment, global signature. Further
// lines are ignored, and the text of the untrusted comment is dropped, as no signature covers it.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix)) {
    return fail(std::string(kMalformedSignature));
  }
  auto signature_line = decode_base64(lines[1]);
  auto global_line = decode_base64(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global line is a bare
  // 64-byte signature.
  if (!signature_line || signature_line->size() != 74 || !global_line || global_line->size() != 64) {
    return fail(std::string(kMalformedSignature));
  }
  const std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return fail(std::string(kMalformedSignature));
  MinisignSignature signature;
  // "ED" signs the BLAKE2b-512 digest of the file, "Ed" the file itself; the case of the second
  // letter is the whole difference.
  signature.prehashed = algorithm == "ED";
  copy_bytes(signature.key_id, std::string_view(*signature_line).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*signature_line).substr(10, 64));
  // Stored without its prefix, since the global signature covers just the text after it: "trusted
  // comment: v1" is kept as "v1".
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(signature.global_signature, *global_line);
  return signature;
}

// Carries the verification from begin() to finish(). Just one of `hash` and `message` is used,
// chosen by `signature.prehashed`; `hash` stays null for a legacy signature.
struct MinisignVerifier::State {
  MinisignPublicKey key;
  MinisignSignature signature;
  MdContext hash;       // pre-hashed: the running BLAKE2b-512
  std::string message;  // legacy: the whole file
};

MinisignVerifier::MinisignVerifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves leave the source with a null state, so update() and finish() must not be called on it
// afterwards.
MinisignVerifier::MinisignVerifier(MinisignVerifier&&) noexcept = default;
MinisignVerifier& MinisignVerifier::operator=(MinisignVerifier&&) noexcept = default;
MinisignVerifier::~MinisignVerifier() = default;

Result<MinisignVerifier> MinisignVerifier::begin(const MinisignPublicKey& key, const MinisignSignature& signature) {
  // Tested first so that a signature by another key gets its own message. A matching id proves
  // nothing by itself; the signature checks do that.
  if (key.key_id != signature.key_id) return fail(std::string(kOtherKey));
  // The global signature covers the 64 raw signature bytes followed by the comment, which ties the
  // comment to this one signature.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_verifies(key.key, signature.global_signature, global_message)) {
    return fail(std::string(kCommentRejected));
  }
  auto state = std::make_unique<State>();
  state->key = key;
  state->signature = signature;
  if (signature.prehashed) {
    state->hash.reset(EVP_MD_CTX_new());
    if (!state->hash || EVP_DigestInit_ex(state->hash.get(), EVP_blake2b512(), nullptr) != 1) {
      return fail("BLAKE2b-512 is not available");
    }
  }
  return MinisignVerifier(std::move(state));
}

// Pieces must arrive in file order, but their sizes do not matter.
Status MinisignVerifier::update(std::string_view bytes) {
  if (!state_->signature.prehashed) {
    state_->message.append(bytes);
    return {};
  }
  if (EVP_DigestUpdate(state_->hash.get(), bytes.data(), bytes.size()) != 1) return fail("BLAKE2b-512 failed");
  return {};
}

// Call it once, after the last update(): finalising ends the running hash, which takes no more
// data.
Status MinisignVerifier::finish() {
  std::string_view message = state_->message;
  // Declared outside the branch because `message` may point into it until the check below is done.
  unsigned char digest[EVP_MAX_MD_SIZE];
  if (state_->signature.prehashed) {
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->hash.get(), digest, &length) != 1) return fail("BLAKE2b-512 failed");
    message = std::string_view(reinterpret_cast<const char*>(digest), length);
  }
  if (!ed25519_verifies(state_->key.key, state_->signature.signature, message)) {
    return fail(std::string(kSignatureRejected));
  }
  return {};
}

}  // namespace mt::shell
