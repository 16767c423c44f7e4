// The encrypted container of every file kept encrypted at rest (the sealed
// database, backups, the delivery configuration):
//
//   salt (16) | nonce (12) | AES-256-GCM ciphertext | tag (16)
//
// keyed by SHA-256(key material bytes ‖ salt). A legacy form without salt
// (nonce | ciphertext | tag, keyed by SHA-256 of the key material) is still
// read, never written. The key material is used exactly as held.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mt {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kInvalidEncryptedFile = "Invalid encrypted file";
inline constexpr std::string_view kDecryptionFailed = "Decryption failed \u2014 wrong machine";
inline constexpr std::string_view kInvalidKeyHex = "Invalid key hex";
inline constexpr std::string_view kKeyMustBe32Bytes = "Key must be 32 bytes";

std::array<std::uint8_t, 32> derive_file_key(std::string_view key_material,
                                             const std::array<std::uint8_t, 16>& salt);

// Salted form; fails with "Encrypt: " + the cipher's description.
Result<Bytes> encrypt_database_bytes(std::string_view key_material, const Bytes& plaintext);

// A streamed encryption reads and writes at most this much at a time, so a
// database of any size is sealed within one such piece of memory.
inline constexpr std::size_t kContainerPieceBytes = 256 * 1024;

// Fills `buffer` with up to `capacity` bytes of plaintext and answers how
// many; 0 at its end. A failure is a text the caller has worded.
using PlaintextSource = std::function<Result<std::size_t>(std::uint8_t* buffer, std::size_t capacity)>;
// The bytes of `plaintext` as such a source; `plaintext` outlives it.
PlaintextSource bytes_source(const Bytes& plaintext);
// Takes the container's bytes in order: salt and nonce, the ciphertext piece
// by piece, the tag. A failure is a text the caller has worded.
using ContainerSink = std::function<Status(const std::uint8_t* bytes, std::size_t size)>;

// The same salted container as encrypt_database_bytes, byte for byte in
// layout, read from `source` and handed to `sink` a piece at a time. Fails
// with the source's or the sink's text unchanged, or "Encrypt: " + the
// cipher's description (a plaintext past the GCM limit included). After a
// failure the sink has taken an incomplete container: discard it.
Status encrypt_database_stream(std::string_view key_material, const PlaintextSource& source,
                               const ContainerSink& sink);

// Tries the salted form (28 bytes or more), then the legacy form.
Result<Bytes> decrypt_database_bytes(std::string_view key_material, const Bytes& container);

// SHA-256 of `bytes`, or of a text's UTF-8 bytes, as 64 lowercase
// hexadecimal digits, high nibble first.
std::string sha256_hex(const Bytes& bytes);
std::string sha256_hex(std::string_view text);

// The same digest of bytes that arrive piece by piece.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();

  void add(const std::uint8_t* bytes, std::size_t size);
  // The digest of everything added, as sha256_hex writes it; ends the stream.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fills `out` from the operating system's cryptographic random source.
Status random_bytes(std::uint8_t* out, std::size_t count);

// A random version-4 UUID in its lowercase hyphenated form (36 characters),
// or the random source's failure.
Result<std::string> random_uuid_v4();

}  // namespace mt
