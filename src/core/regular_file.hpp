// Opening and reading files named from outside the program (a backup to
// restore, a terminal's USB export, the interface's text files) so that a
// FIFO, a device or an endless file cannot hold a call forever: the name may
// not carry a NUL (the system would read a shorter name), the open never
// blocks, and only a regular file is read, up to a stated size.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "core/db_crypto.hpp"
#include "core/result.hpp"

namespace mt {

inline constexpr std::string_view kPathHasNul = "the path contains a NUL character";
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// Fails with kPathHasNul when `path` holds a NUL byte.
Status check_path_text(std::string_view path);

// A read-only descriptor (O_NONBLOCK | O_CLOEXEC plus `extra_flags`) of a
// regular file; the caller closes it. Fails with kPathHasNul, the system's
// text of the open, the system's text for a folder (EISDIR), or
// kNotRegularFile for anything else that is not a regular file (judged on
// the open descriptor).
Result<int> open_regular_file(const std::string& path, int extra_flags = 0);

// Everything `fd` gives until its end, but no more than `max_bytes`: a longer
// file fails with "the file is larger than <size>". Reads interrupted by a
// signal are repeated; other failures give the system's text.
Result<Bytes> read_descriptor(int fd, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The first `count` bytes `fd` gives, or all of them when it ends sooner;
// nothing past `count` is read. Reads interrupted by a signal are repeated;
// other failures give the system's text.
Result<Bytes> read_descriptor_prefix(int fd, std::size_t count);

// Fills `buffer` with the next `capacity` bytes `fd` gives, or with all of
// them when it ends sooner, and answers how many (0 at its end). Reads
// interrupted by a signal are repeated; other failures give the system's text.
Result<std::size_t> read_descriptor_into(int fd, std::uint8_t* buffer, std::size_t capacity);

// read_descriptor_into as the plaintext of a streamed container; a failure
// reads `step` followed by the system's text. `fd` stays the caller's.
PlaintextSource descriptor_source(int fd, std::string step);

// "512 MiB", "64 KiB", "100 bytes": sizes in refusals.
std::string size_text(std::size_t bytes);

}  // namespace mt
