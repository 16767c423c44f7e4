// Verification of minisign signatures, the form our update files are signed
// in. A public key file holds one base64 line: "Ed", an 8-byte key id and the
// Ed25519 key. A signature file holds a signature line ("ED": Ed25519 over
// the file's BLAKE2b-512; legacy "Ed": over the file itself, key id, 64-byte
// signature), a trusted comment, and a global signature over the signature
// and the trusted comment. Every part must verify, with the key id matching.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mt::shell {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The texts of minisign's own files, as written by `minisign -G` and `-S`.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks a file fed to it in pieces: the key id and the trusted comment at
// begin(), the file's own signature at finish(). A legacy signature keeps the
// whole file in memory (Ed25519 signs the message itself); a pre-hashed one
// only the running hash.
class MinisignVerifier {
 public:
  static Result<MinisignVerifier> begin(const MinisignPublicKey& key, const MinisignSignature& signature);
  MinisignVerifier(MinisignVerifier&&) noexcept;
  MinisignVerifier& operator=(MinisignVerifier&&) noexcept;
  ~MinisignVerifier();

  Status update(std::string_view bytes);
  Status finish();

 private:
  struct State;
  explicit MinisignVerifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mt::shell
