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

// Tries the salted form (28 bytes or more), then the legacy form.
Result<Bytes> decrypt_database_bytes(std::string_view key_material, const Bytes& container);

// SHA-256 of `bytes`, or of a text's UTF-8 bytes, as 64 lowercase
// hexadecimal digits, high nibble first.
std::string sha256_hex(const Bytes& bytes);
std::string sha256_hex(std::string_view text);

// Fills `out` from the operating system's cryptographic random source.
Status random_bytes(std::uint8_t* out, std::size_t count);

// A random version-4 UUID in its lowercase hyphenated form (36 characters),
// or the random source's failure.
Result<std::string> random_uuid_v4();

}  // namespace mt
