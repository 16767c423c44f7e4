/*
 * Turns delimited text files of punches or users into lines, columns and typed rows. read_usb_file
 * passes the bytes to usb_file_lines_from_bytes, which decodes them to lines and then guesses
 * delimiter and header from those lines. Split columns go to one of the two row parsers, which
 * answer nullopt for a line they cannot use. The columns are views into the line they were cut
 * from, so that line must outlive them. preview_usb_file combines reading, type detection and
 * splitting, and opens the file a second time to count its lines.
 */
#include "terminal/usb_export_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "core/regular_file.hpp"
#include "core/text_encoding.hpp"
#include "terminal/terminal_text.hpp"

namespace mt::terminal {
namespace {

constexpr std::string_view kOpenFailed = "Failed to open file: ";
constexpr std::string_view kReadFailed = "Read error: ";
constexpr std::size_t kReadBufferSize = 8 * 1024;
constexpr std::size_t kDelimiterSampleLines = 5;

// The position is the punch code: 0 is check-in and 5 is overtime-out, so the order must not
// change.
constexpr std::array<std::string_view, 6> kPunchLabels = {
    "check-in", "check-out", "break-out", "break-in", "overtime-in", "overtime-out"};
// Kept in lower case because detect_usb_header lowers the line before it searches.
constexpr std::array<std::string_view, 4> kHeaderWords = {"user", "uid", "name", "time"};

enum class UnitOrder { little, big };

bool is_blank(std::string_view line) { return trim_usb_column(line).empty(); }

// Characters, not bytes: a name in Arabic takes two bytes a letter.
bool fits(std::string_view text, std::size_t limit) { return text.size() <= limit || character_count(text) <= limit; }

// Optional columns never reject a row: a missing, malformed or out-of-range number becomes 0. As
// an 8-bit value "255" is kept, while "300" reads as 0.
template <class Int>
Int column_number_or_zero(std::span<const std::string_view> columns, std::size_t index) {
  if (index >= columns.size()) return 0;
  return read_decimal<Int>(trim_usb_column(columns[index])).value_or(0);
}

// Closes its descriptor on every way out of a function. It cannot be copied, since two owners
// would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The byte order a UTF-16 byte-order mark at the start names.
std::optional<UnitOrder> utf16_order(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return UnitOrder::little;
  if (bytes.starts_with("\xFE\xFF")) return UnitOrder::big;
  return std::nullopt;
}

// The text cut after every line feed; a last line without one counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The line feed stays on its line: "a\nb" gives "a\n" and "b", "a\n" gives one line and an empty
  // text none. The results point into `text`.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Reads up to one buffer; -1 with errno set on failure.
ssize_t read_chunk(int fd, char* buffer) {
  // A read interrupted by a signal is repeated; 0 means end of file. The buffer must hold
  // kReadBufferSize bytes.
  for (;;) {
    const ssize_t got = ::read(fd, buffer, kReadBufferSize);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

std::string_view usb_file_type_name(UsbFileType type) {
  switch (type) {
    case UsbFileType::attendance: return "attendance";
    case UsbFileType::user: return "user";
    case UsbFileType::unknown: break;
  }
  return "unknown";
}

std::string_view trim_usb_column(std::string_view text) { return trim_unicode_white_space(text); }

Result<UsbFileLines> read_usb_file(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(std::string(kOpenFailed) + opened.error());
  FileDescriptor file(*opened);
  auto bytes = read_descriptor(file.get(), kUsbFileSizeLimit);
  if (!bytes) return fail(std::string(kReadFailed) + bytes.error());
  return usb_file_lines_from_bytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

UsbFileLines usb_file_lines_from_bytes(std::string_view bytes) {
  UsbFileLines file;
  // In UTF-16 a line feed is two bytes and the byte 0x0A also occurs inside
  // other characters, so such a file is decoded whole and split afterwards.
  if (utf16_order(bytes)) {
    const std::string text = decode_text(bytes, TextEncoding::Utf8).text;
    // The views point into `text`, which ends with this block, so each line is stored as its own
    // string.
    for (const std::string_view line : lines_of(text)) file.lines.emplace_back(line);
  } else {
    // Each line alone: a file may mix lines of both encodings.
    for (const std::string_view line : lines_of(bytes)) file.lines.push_back(decode_utf8_else_windows1256(line));
  }
  // Both guesses work on decoded lines, so they come after the decoding above.
  file.delimiter = detect_usb_delimiter(file.lines);
  file.has_header = detect_usb_header(file.lines);
  return file;
}

// Counts delimiters over the first five lines that are not blank. Tabs win only when they
// outnumber both others, and commas only when they outnumber semicolons: 3 tabs and 3 commas give
// a comma, 4 commas and 4 semicolons a semicolon. With none of the three present the answer is a
// tab.
char detect_usb_delimiter(std::span<const std::string> lines) {
  std::size_t tabs = 0, commas = 0, semicolons = 0, sampled = 0;
  for (const std::string& line : lines) {
    if (sampled == kDelimiterSampleLines) break;
    if (is_blank(line)) continue;
    ++sampled;
    tabs += std::count(line.begin(), line.end(), '\t');
    commas += std::count(line.begin(), line.end(), ',');
    semicolons += std::count(line.begin(), line.end(), ';');
  }
  if (tabs > commas && tabs > semicolons) return '\t';
  if (commas > semicolons) return ',';
  if (semicolons != 0) return ';';
  return '\t';
}

// Looks at the first line alone and matches parts of words, so "Timestamp" counts through "time".
// Only ASCII letters are lowered; other bytes stay as they are.
bool detect_usb_header(std::span<const std::string> lines) {
  if (lines.empty()) return false;
  std::string lowered = lines.front();
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::any_of(kHeaderWords.begin(), kHeaderWords.end(),
                     [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// Returns a view into file.lines, so the file must outlive it and its lines must not change
// meanwhile.
std::span<const std::string> usb_data_lines(const UsbFileLines& file) {
  std::span<const std::string> lines(file.lines);
  return file.has_header && !lines.empty() ? lines.subspan(1) : lines;
}

// Judges the whole file by one sample line, the first after the header that is not blank. `lines`
// must still include the header when has_header is set, as it is skipped here.
UsbFileType detect_usb_file_type(std::span<const std::string> lines, char delimiter, bool has_header) {
  if (has_header && !lines.empty()) lines = lines.subspan(1);
  if (lines.empty()) return UsbFileType::unknown;
  auto sample = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return !is_blank(line); });
  // Falls back to the first line so that the iterator can be dereferenced even when every line is
  // blank.
  if (sample == lines.end()) sample = lines.begin();
  const auto columns = split_usb_line(*sample, delimiter);
  if (columns.size() < 2) return UsbFileType::unknown;
  // A date and time in the second column wins, even after a numeric first column.
  if (columns[1].find('-') != std::string_view::npos && columns[1].find(':') != std::string_view::npos) {
    return UsbFileType::attendance;
  }
  // Two columns without a date cannot be a user row, for which parse_usb_user_line needs three.
  if (columns.size() == 2) return UsbFileType::unknown;
  const bool numeric_first = std::all_of(columns[0].begin(), columns[0].end(), [](char c) { return c >= '0' && c <= '9'; });
  return numeric_first ? UsbFileType::user : UsbFileType::unknown;
}

// Cuts at every delimiter and gives quotes no meaning: "1,,x" yields "1", "" and "x", and an empty
// line yields one empty column. There is thus always at least one column.
std::vector<std::string_view> split_usb_line(std::string_view line, char delimiter) {
  std::vector<std::string_view> columns;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(delimiter, start);
    if (at == std::string_view::npos) {
      columns.push_back(line.substr(start));
      return columns;
    }
    columns.push_back(line.substr(start, at - start));
    start = at + 1;
  }
}

// Codes beyond the table, such as 7, get the label of code 0.
std::string_view usb_punch_label(std::uint8_t punch) {
  return punch < kPunchLabels.size() ? kPunchLabels[punch] : kPunchLabels[0];
}

// Needs a user number and a timestamp that parses; status and punch are optional and fall back to
// 0. Column order is user number, timestamp, status, punch.
std::optional<UsbAttendanceRow> parse_usb_attendance_line(std::span<const std::string_view> columns) {
  if (columns.size() < 2) return std::nullopt;
  const std::string_view user_id = trim_usb_column(columns[0]);
  const std::string_view timestamp = trim_usb_column(columns[1]);
  if (user_id.empty() || timestamp.empty() || !fits(user_id, kUsbUserIdLimit)) return std::nullopt;
  const auto time = parse_timestamp_text(timestamp);
  if (!time) return std::nullopt;

  UsbAttendanceRow row;
  row.user_id = user_id;
  row.timestamp = timestamp;
  row.time = *time;
  row.status = column_number_or_zero<std::uint8_t>(columns, 2);
  const std::uint8_t punch = column_number_or_zero<std::uint8_t>(columns, 3);
  // An unknown code is stored as 0, so the number and its label agree: 9 becomes 0 with
  // "check-in".
  row.punch = punch < kPunchLabels.size() ? punch : 0;
  row.punch_label = usb_punch_label(row.punch);
  row.device_serial = kUsbDeviceSerial;
  row.source = kUsbSource;
  return row;
}

// The first three columns (uid, user number, name) must be present and usable, or the line is
// dropped. The later ones have defaults.
std::optional<UsbUserRow> parse_usb_user_line(std::span<const std::string_view> columns) {
  if (columns.size() < 3) return std::nullopt;
  const auto uid = read_decimal<std::int64_t>(trim_usb_column(columns[0]));
  if (!uid) return std::nullopt;
  const std::string_view user_id = trim_usb_column(columns[1]);
  const std::string_view name = trim_usb_column(columns[2]);
  if (user_id.empty() || name.empty()) return std::nullopt;
  if (!fits(user_id, kUsbUserIdLimit) || !fits(name, kUsbNameLimit)) return std::nullopt;

  UsbUserRow row;
  row.uid = *uid;
  row.user_id = user_id;
  row.name = name;
  row.privilege = column_number_or_zero<std::uint8_t>(columns, 3);
  if (columns.size() > 4) row.password = trim_usb_column(columns[4]);
  // Only a missing column yields group "1"; a column that is there but empty stays empty.
  row.group_id = columns.size() > 5 ? std::string(trim_usb_column(columns[5])) : std::string("1");
  row.card = column_number_or_zero<std::uint32_t>(columns, 6);
  return row;
}

// Counts lines in one pass through a fixed buffer, without holding the file in memory. Line feeds
// are counted, and text after the last one adds a line: "a\nb" gives 2, "a\n" gives 1 and an empty
// file 0.
Result<std::uint32_t> count_usb_file_lines(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(std::string(kOpenFailed) + opened.error());
  FileDescriptor file(*opened);
  std::uint32_t lines = 0;
  bool open_line = false;
  // In a file that starts with a UTF-16 byte-order mark a line ends at the
  // two-byte unit 0x000A, as its decoded text does.
  std::optional<UnitOrder> order;
  // Position in the whole file, not the buffer. Together with unit_start it lets a two-byte unit
  // be split between two reads.
  std::uint64_t offset = 0;
  unsigned char unit_start = 0;
  std::array<char, kReadBufferSize> buffer;
  for (;;) {
    const ssize_t got = read_chunk(file.get(), buffer.data());
    if (got <= 0) break;
    if (offset == 0) order = utf16_order(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    for (ssize_t k = 0; k < got; ++k) {
      const auto byte = static_cast<unsigned char>(buffer[k]);
      const std::uint64_t at = offset + static_cast<std::uint64_t>(k);
      bool feed = byte == '\n';
      if (order) {
        // The mark itself is not content, so a file holding nothing else has no lines.
        if (at < 2) continue;
        if (at % 2 == 0) {
          unit_start = byte;
          // Set already at the first half, so a lone last byte still counts as an open line; the
          // second half then settles it.
          open_line = true;
          continue;
        }
        // Little-endian bytes 0A 00 make 0x000A, a line feed, while 41 0A make 0x0A41, an ordinary
        // character whose second byte must not end the line.
        const unsigned unit = *order == UnitOrder::little ? unit_start | (byte << 8) : (unit_start << 8) | byte;
        feed = unit == '\n';
      }
      if (feed) {
        ++lines;
        open_line = false;
      } else {
        open_line = true;
      }
    }
    offset += static_cast<std::uint64_t>(got);
  }
  return open_line ? lines + 1 : lines;
}

Result<UsbPreviewData> preview_usb_file(const std::string& path) {
  auto file = read_usb_file(path);
  if (!file) return fail(file.error());
  UsbPreviewData preview;
  // An empty file is no failure: it gives a preview with its default values.
  if (file->lines.empty()) return preview;

  preview.file_type = detect_usb_file_type(*file);
  preview.delimiter = file->delimiter;
  preview.has_header = file->has_header;
  // The header is left out of the rows but blank lines are not; each becomes a row too and uses up
  // part of the limit.
  for (const std::string& line : usb_data_lines(*file)) {
    if (preview.preview_rows.size() == kUsbPreviewRowLimit) break;
    std::vector<std::string> row;
    for (std::string_view column : split_usb_line(line, file->delimiter)) {
      // Stored as strings of their own, because the views point into `file`, which ends with this
      // function.
      row.emplace_back(trim_usb_column(column));
    }
    preview.preview_rows.push_back(std::move(row));
  }
  // Counted from the file itself, so the total includes the header, blank lines and everything
  // past the row limit.
  auto total = count_usb_file_lines(path);
  if (!total) return fail(total.error());
  preview.total_lines = *total;
  return preview;
}

}  // namespace mt::terminal
