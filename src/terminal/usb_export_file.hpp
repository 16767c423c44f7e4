// Terminal USB export files: an attendance file (one punch per line) or a
// user file (one user per line), written by the terminal as delimited text.
// This module reads such a file into decoded lines, detects its delimiter,
// header line and kind, and turns single lines into punch or user rows. It
// touches no database; the import in usb_import builds on it.
//
// A line that does not parse gives nothing and is passed over by callers,
// neither counted nor reported. A punch line whose time is not a real
// "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DDTHH:MM:SS") date and time is such a
// line: the guard triggers and the engine read punch times in that form, so an
// unreadable one must never reach the attendance table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/result.hpp"

namespace mt::terminal {

// The file as decoded text lines in file order. Each line keeps its ending
// ("\n" or "\r\n") as read; the last may have none; blank lines are entries.
struct UsbFileLines {
  std::vector<std::string> lines;
  char delimiter = '\t';  // '\t', ',' or ';'
  bool has_header = false;
};

enum class UsbFileType { attendance, user, unknown };

// "attendance", "user" or "unknown", the form every result uses.
std::string_view usb_file_type_name(UsbFileType type);

struct UsbAttendanceRow {
  std::string user_id;    // never empty
  std::string timestamp;  // as written (trimmed); always reads as `time`
  DateTime time;          // the timestamp read
  std::uint8_t status = 0;
  std::uint8_t punch = 0;  // 0..5
  std::string punch_label;
  std::string device_serial;  // always "USB_IMPORT"
  std::string source;         // always "usb_import"
};

struct UsbUserRow {
  std::int64_t uid = 0;
  std::string user_id;  // never empty
  std::string name;     // never empty
  std::uint8_t privilege = 0;
  std::string password;
  std::string group_id;  // "1" when the line has no group column
  std::uint32_t card = 0;
};

inline constexpr std::string_view kUsbDeviceSerial = "USB_IMPORT";
inline constexpr std::string_view kUsbSource = "usb_import";
inline constexpr std::size_t kUsbPreviewRowLimit = 10;
// The longest user number and name a line may carry, in characters; a longer
// one makes the line invalid. Terminals keep far shorter ones, and both go to
// indexed columns, where one huge key slows every later insert near it.
inline constexpr std::size_t kUsbUserIdLimit = 64;
inline constexpr std::size_t kUsbNameLimit = 256;

// Export files are far smaller; a larger "file" is something else (a device,
// a runaway write) and is refused rather than read until memory runs out.
inline constexpr std::size_t kUsbFileSizeLimit = std::size_t{512} * 1024 * 1024;

// Reads and decodes the whole file. Fails with "Failed to open file: " or
// "Read error: " followed by the system's text ("not a regular file" for a
// FIFO or device, "the file is larger than 512 MiB"); never returns part of
// a file.
// An empty file gives no lines, a tab and no header.
Result<UsbFileLines> read_usb_file(const std::string& path);

// The same from bytes already in memory: split after every line feed, each
// line decoded by itself (UTF-8, else Windows-1256; a byte-order mark wins).
// A file that starts with a UTF-16 byte-order mark is decoded whole first and
// its text split after every line feed.
UsbFileLines usb_file_lines_from_bytes(std::string_view bytes);

// Tab, comma or semicolon, by counting them over the first five non-blank lines.
char detect_usb_delimiter(std::span<const std::string> lines);
// The first line (blank or not) names a column: "user", "uid", "name" or
// "time" in any letter case anywhere in it.
bool detect_usb_header(std::span<const std::string> lines);

// The lines without the header line, when there is one.
std::span<const std::string> usb_data_lines(const UsbFileLines& file);

UsbFileType detect_usb_file_type(std::span<const std::string> lines, char delimiter, bool has_header);
inline UsbFileType detect_usb_file_type(const UsbFileLines& file) {
  return detect_usb_file_type(file.lines, file.delimiter, file.has_header);
}

// The text between delimiters, untrimmed; the last column keeps the line ending.
std::vector<std::string_view> split_usb_line(std::string_view line, char delimiter);

std::optional<UsbAttendanceRow> parse_usb_attendance_line(std::span<const std::string_view> columns);
std::optional<UsbUserRow> parse_usb_user_line(std::span<const std::string_view> columns);

// The label of a punch code; codes above 5 read as 0 "check-in".
std::string_view usb_punch_label(std::uint8_t punch);

// Trims Unicode white space at both ends.
std::string_view trim_usb_column(std::string_view text);

// What the import dialog shows before an import.
struct UsbPreviewData {
  UsbFileType file_type = UsbFileType::unknown;
  std::vector<std::vector<std::string>> preview_rows;  // first data lines, columns trimmed
  std::uint32_t total_lines = 0;  // lines of the file, header and blank lines included
  char delimiter = '\t';
  bool has_header = false;
};

// Reads the file and previews it; total_lines comes from a second, byte-wise
// count of the file's lines (count_usb_file_lines).
Result<UsbPreviewData> preview_usb_file(const std::string& path);

// Lines of the file as read_usb_file splits it: a line ends at a line feed
// (in a file with a UTF-16 byte-order mark, the two-byte unit 0x000A; else
// the byte 0x0A) and a last line without one counts. Counting ends at the end
// of the file or at the first read failure; only a failed open is an error.
Result<std::uint32_t> count_usb_file_lines(const std::string& path);

}  // namespace mt::terminal
