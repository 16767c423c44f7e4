// Entry points of the WebAssembly build. Only the WebAssembly build compiles
// this file.
//
// The interface instantiates the module with no imports, no WASI layer and
// without calling `_initialize`, so nothing here may need a constructor run at
// start, a system call, or an exception. It also must never trap: a trap would
// leave the interface with a broken instance. The only trap left in a build
// without exceptions is a failed allocation, so before each step of a request
// the most memory that step can take (worked out from the request's own
// counts: its punches, their texts, the sessions they can form) is reserved
// once and given back to the allocator (linear memory never shrinks), and a
// request for which that fails is refused like a malformed one. The reply's
// block is taken with its exact length, and a failure refuses too.
//
//   sc_alloc(length) -> address           a block for the caller to fill; 0 when out of memory
//   sc_compute(request, length, cell) -> reply address; the reply length goes
//                                        into the 4-byte cell (u32, little-endian);
//                                        0 (and a length of 0) when refused
//   sc_compute_compact(request, length, cell) -> likewise for the compact call
//                                        (compact_abi.hpp)
//   sc_free(address)                     releases a block from either call; its
//                                        size is the allocator's own bookkeeping

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "session-core/compact_abi.hpp"
#include "session-core/session_abi.hpp"

namespace {

constexpr std::uint64_t kPageBytes = 65536;
// Small allocations no step counts (keys, option texts, the allocator's own
// bookkeeping) fit in this allowance.
constexpr std::uint64_t kWorkBytesFixed = std::uint64_t{1} << 20;

std::uint64_t memory_bytes() { return static_cast<std::uint64_t>(__builtin_wasm_memory_size(0)) * kPageBytes; }

bool in_memory(std::uint32_t address, std::uint64_t length) {
  return address != 0 && static_cast<std::uint64_t>(address) + length <= memory_bytes();
}

// The reservation passes through here so that the compiler cannot drop an
// allocation that is freed unused.
void* volatile reservation_sink = nullptr;

bool reserve_working_memory(std::size_t bytes) {
  const std::uint64_t wanted = std::uint64_t{bytes} + kWorkBytesFixed;
  if (wanted > SIZE_MAX) return false;
  void* block = std::malloc(static_cast<std::size_t>(wanted));
  if (block == nullptr) return false;
  reservation_sink = block;
  std::free(block);
  reservation_sink = nullptr;
  return true;
}

void store_length(std::uint32_t cell, std::uint32_t length) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                  static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(cell)), bytes, sizeof bytes);
}

// One call of either kind: the request read and paired, the reply placed in a
// block of its exact length; 0, with a length of 0, when refused.
template <class Call, class Byte>
std::uint32_t answer(std::uint32_t request, std::uint32_t length, std::uint32_t length_cell) {
  if (!in_memory(length_cell, 4)) return 0;
  store_length(length_cell, 0);
  if (!in_memory(request, length)) return 0;

  const char* bytes = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(request));
  Call call;
  if (!call.run(std::string_view(bytes, length), &reserve_working_memory)) return 0;
  const std::size_t reply_length = call.reply_length();
  if (reply_length > UINT32_MAX) return 0;
  auto* reply = static_cast<Byte*>(std::malloc(reply_length));
  if (reply == nullptr) return 0;
  call.write_reply(reply);
  store_length(length_cell, static_cast<std::uint32_t>(reply_length));
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(reply));
}

}  // namespace

extern "C" {

__attribute__((export_name("sc_alloc"))) std::uint32_t sc_alloc(std::uint32_t length) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(std::malloc(length)));
}

__attribute__((export_name("sc_free"))) void sc_free(std::uint32_t address) {
  std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
}

__attribute__((export_name("sc_compute"))) std::uint32_t sc_compute(std::uint32_t request, std::uint32_t length,
                                                                    std::uint32_t length_cell) {
  return answer<mt::session_core::JsonSessionsCall, char>(request, length, length_cell);
}

__attribute__((export_name("sc_compute_compact"))) std::uint32_t sc_compute_compact(std::uint32_t request,
                                                                                    std::uint32_t length,
                                                                                    std::uint32_t length_cell) {
  return answer<mt::session_core::CompactSessionsCall, unsigned char>(request, length, length_cell);
}

}  // extern "C"

// Allocation without the C++ runtime's handler machinery, which would pull in
// WASI imports for its messages. Failure traps here; the reservations above
// keep requests from reaching it.
void* operator new(std::size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) __builtin_trap();
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
