// The salted container laid out by hand: salt, nonce, then one AES-256-GCM
// call over the whole plaintext under SHA-256(key material ‖ salt), and the
// tag. Every sealed file and backup the program has written has this form;
// tests compare the program's streamed output with it and restore files
// made this way, without going through the program's own encryption.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/db_crypto.hpp"

namespace mt::testing {

// `header` is the 16 salt bytes followed by the 12 nonce bytes; an empty
// result means the cipher refused.
inline Bytes reference_container(std::string_view key_material, const Bytes& header, const Bytes& plaintext) {
  if (header.size() != 28) return {};
  Bytes keyed(key_material.begin(), key_material.end());
  keyed.insert(keyed.end(), header.begin(), header.begin() + 16);
  std::uint8_t key[32];
  SHA256(keyed.data(), keyed.size(), key);

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Bytes out(header);
  out.resize(28 + plaintext.size() + 16);
  int written = 0;
  int final_written = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, header.data() + 16) != 1 ||
      (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), out.data() + 28, &written, plaintext.data(),
                                               static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + 28 + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 28 + plaintext.size()) != 1) {
    return {};
  }
  return out;
}

}  // namespace mt::testing
