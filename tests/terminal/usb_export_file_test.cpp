/*
 * Checks the reading of attendance and user files exported to a USB stick, from raw bytes to typed
 * rows. read_usb_file turns a file into UTF-8 lines and works out the delimiter and whether there
 * is a header; the data lines are then split into columns and parsed one by one, and a line that
 * does not parse yields no row. The helpers at the top run that path for whole fixtures or for a
 * single line. Later tests take each step by itself, then the preview and the line count, which
 * have to agree with what reading the file gives.
 */
#include "terminal/usb_export_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "fixture_files.hpp"

namespace mt::terminal {
namespace {

// On failure the test is marked failed and an empty result returned, so the caller's own checks
// still run without touching a missing value.
UsbFileLines read_fixture(const std::string& name) {
  auto file = read_usb_file(fixture(name));
  EXPECT_TRUE(file.ok()) << name << ": " << (file.ok() ? "" : file.error());
  return file.ok() ? std::move(*file) : UsbFileLines{};
}

// Refused lines are left out, so a row's index is not its line's index, and the number of rows
// tells how many lines were valid. The columns are views into the line, which the file keeps alive
// during the parse.
std::vector<UsbAttendanceRow> attendance_rows(const UsbFileLines& file) {
  std::vector<UsbAttendanceRow> rows;
  for (const auto& line : usb_data_lines(file)) {
    const auto columns = split_usb_line(line, file.delimiter);
    if (auto row = parse_usb_attendance_line(columns)) rows.push_back(std::move(*row));
  }
  return rows;
}

// The same path through the user parser.
std::vector<UsbUserRow> user_rows(const UsbFileLines& file) {
  std::vector<UsbUserRow> rows;
  for (const auto& line : usb_data_lines(file)) {
    const auto columns = split_usb_line(line, file.delimiter);
    if (auto row = parse_usb_user_line(columns)) rows.push_back(std::move(*row));
  }
  return rows;
}

// Parses a line without a file around it: the delimiter is given, and no header or file type is
// worked out.
std::optional<UsbAttendanceRow> attendance_line(std::string_view line, char delimiter = '\t') {
  const auto columns = split_usb_line(line, delimiter);
  return parse_usb_attendance_line(columns);
}

std::optional<UsbUserRow> user_line(std::string_view line, char delimiter = ',') {
  const auto columns = split_usb_line(line, delimiter);
  return parse_usb_user_line(columns);
}

TEST(ReadUsbFile, TabFileWithByteOrderMarkHeaderAndCrLf) {
  const UsbFileLines file = read_fixture("attendance_tab_bom.txt");
  ASSERT_EQ(file.lines.size(), 10u);
  EXPECT_EQ(file.lines[0], "UserID\tDateTime\tStatus\tPunch\r\n");  // the mark is dropped
  // Blank lines are kept with their endings, so positions in `lines` match those in the file.
  EXPECT_EQ(file.lines[3], "\r\n");
  EXPECT_EQ(file.lines[9], "7\t2024-03-01 18:00:00\t0\t5");  // last line without ending
  EXPECT_EQ(file.delimiter, '\t');
  EXPECT_TRUE(file.has_header);
  EXPECT_EQ(detect_usb_file_type(file), UsbFileType::attendance);

  const auto rows = attendance_rows(file);
  // Of the nine lines after the header only four give a row; the blank one is among those dropped.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].user_id, "1");
  EXPECT_EQ(rows[0].timestamp, "2024-03-01 08:02:11");
  EXPECT_EQ(rows[0].status, 1);
  EXPECT_EQ(rows[0].punch, 0);
  EXPECT_EQ(rows[0].punch_label, "check-in");
  EXPECT_EQ(rows[0].device_serial, "USB_IMPORT");
  EXPECT_EQ(rows[0].source, "usb_import");
  // Status 300 and punch 9 both fall back to 0 "check-in".
  EXPECT_EQ(rows[1].status, 0);
  EXPECT_EQ(rows[1].punch, 0);
  EXPECT_EQ(rows[1].punch_label, "check-in");
  // Columns are trimmed; the "T" form is a real time and is kept as written.
  EXPECT_EQ(rows[2].user_id, "3");
  EXPECT_EQ(rows[2].timestamp, "2024-03-01T17:00:00");
  EXPECT_EQ(rows[2].time, (DateTime{{2024, 3, 1}, 17, 0, 0}));
  // The status column of this line holds "ab" (the preview test below shows it raw). An unreadable
  // status becomes 0 and does not cost the row.
  EXPECT_EQ(rows[2].status, 0);
  EXPECT_EQ(rows[2].punch_label, "check-out");
  EXPECT_EQ(rows[3].user_id, "7");
  EXPECT_EQ(rows[3].punch_label, "overtime-out");
}

// A user number and a time are enough for a row; the absent status and punch columns read as 0.
TEST(ReadUsbFile, SemicolonFileOfTwoColumns) {
  const UsbFileLines file = read_fixture("attendance_semicolon.txt");
  EXPECT_EQ(file.delimiter, ';');
  EXPECT_FALSE(file.has_header);
  EXPECT_EQ(detect_usb_file_type(file), UsbFileType::attendance);
  const auto rows = attendance_rows(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].user_id, "7");
  EXPECT_EQ(rows[0].timestamp, "2024-03-01 17:00:00");
  EXPECT_EQ(rows[0].status, 0);
  EXPECT_EQ(rows[0].punch, 0);
}

// The file has seven lines: the header, four valid users and two refused ones.
TEST(ReadUsbFile, CommaUserFileWithHeader) {
  const UsbFileLines file = read_fixture("users_comma.txt");
  EXPECT_EQ(file.delimiter, ',');
  EXPECT_TRUE(file.has_header);
  EXPECT_EQ(detect_usb_file_type(file), UsbFileType::user);
  const auto rows = user_rows(file);
  ASSERT_EQ(rows.size(), 4u);  // "12a" and the empty user number are invalid

  EXPECT_EQ(rows[0].uid, 5);
  EXPECT_EQ(rows[0].user_id, "5");
  EXPECT_EQ(rows[0].name, "Sara");
  EXPECT_EQ(rows[0].privilege, 0);
  EXPECT_EQ(rows[0].password, "");
  EXPECT_EQ(rows[0].group_id, "2");
  EXPECT_EQ(rows[0].card, 123456u);

  // Cut after the name: defaults for the rest.
  EXPECT_EQ(rows[1].uid, 6);
  EXPECT_EQ(rows[1].privilege, 0);
  EXPECT_EQ(rows[1].password, "");
  // A missing group column gives "1", while one that is present but empty stays empty, as rows[3]
  // shows.
  EXPECT_EQ(rows[1].group_id, "1");
  EXPECT_EQ(rows[1].card, 0u);

  EXPECT_EQ(rows[2].uid, -3);
  EXPECT_EQ(rows[2].privilege, 14);
  EXPECT_EQ(rows[2].password, "secret");
  EXPECT_EQ(rows[2].card, 0u);  // 4294967296 does not fit

  EXPECT_EQ(rows[3].uid, 7);
  EXPECT_EQ(rows[3].user_id, "7");
  EXPECT_EQ(rows[3].name, "Hani");
  EXPECT_EQ(rows[3].privilege, 0);  // 300 does not fit
  EXPECT_EQ(rows[3].group_id, "");  // the column is there, only empty
  EXPECT_EQ(rows[3].card, 4294967295u);
}

// Names come out as UTF-8 whichever encoding the file's bytes were in. The expected texts are
// spelled as bytes to pin exactly that.
TEST(ReadUsbFile, ArabicNamesInWindows1256AndUtf8) {
  const UsbFileLines file = read_fixture("users_arabic.txt");
  EXPECT_FALSE(file.has_header);
  EXPECT_EQ(detect_usb_file_type(file), UsbFileType::user);
  const auto rows = user_rows(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF");  // أحمد
  EXPECT_EQ(rows[1].name, "\xD8\xB3\xD8\xA7\xD8\xB1\xD8\xA9");  // سارة
}

// The header check looks for a word anywhere in the first line, so a data line containing "name"
// is treated as a header and skipped. This pins that behaviour: only the line after it gives a
// row.
TEST(ReadUsbFile, DataThatHappensToHoldNameIsTakenForAHeader) {
  const UsbFileLines file = read_fixture("users_osname.txt");
  EXPECT_TRUE(file.has_header);
  const auto rows = user_rows(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Laila");
}

// A file type is read from a data line, so a header alone leaves it unknown. With no lines at all
// the delimiter falls back to a tab.
TEST(ReadUsbFile, HeaderOnlyAndEmptyFiles) {
  const UsbFileLines header_only = read_fixture("header_only.txt");
  EXPECT_TRUE(header_only.has_header);
  EXPECT_EQ(detect_usb_file_type(header_only), UsbFileType::unknown);

  const UsbFileLines empty = read_fixture("empty.txt");
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(empty.delimiter, '\t');
  EXPECT_FALSE(empty.has_header);
  EXPECT_EQ(detect_usb_file_type(empty), UsbFileType::unknown);
}

TEST(ReadUsbFile, FailuresCarryTheSystemText) {
  mt::testing::TempDir dir;
  auto missing = read_usb_file(dir / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to open file: No such file or directory (os error 2)");
  // Only a regular file is read: a folder, a FIFO with no writer, an endless
  // device are refused at once, before any read.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto folder = read_usb_file(dir.path());
  ASSERT_FALSE(folder.ok());
  // A folder fails with the system's own text and number, while the pipe and the device below get
  // a fixed text without one. Callers see both behind the same opening words.
  EXPECT_EQ(folder.error(), "Failed to open file: Is a directory (os error 21)");
  for (const std::string& path : {dir / "pipe", std::string("/dev/zero")}) {
    auto refused = read_usb_file(path);
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_EQ(refused.error(), "Failed to open file: not a regular file") << path;
    auto counted = count_usb_file_lines(path);
    ASSERT_FALSE(counted.ok()) << path;
    EXPECT_EQ(counted.error(), "Failed to open file: not a regular file") << path;
  }
}

TEST(ReadUsbFile, LongFileCrossesReadBuffers) {
  mt::testing::TempDir dir;
  std::string content;
  // Each line is 25 bytes plus its number, 56,890 bytes in all, so a read in smaller pieces ends
  // inside lines. The count and the last line show that the pieces were joined without loss.
  for (int i = 0; i < 2000; ++i) content += std::to_string(i) + "\t2024-03-01 08:00:00\t0\t0\n";
  mt::testing::write_file(dir / "long.txt", content);
  auto file = read_usb_file(dir / "long.txt");
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file->lines.size(), 2000u);
  EXPECT_EQ(file->lines[1999], "1999\t2024-03-01 08:00:00\t0\t0\n");
}

TEST(DetectUsbDelimiter, CountsOverTheFirstFiveNonBlankLines) {
  struct Case {
    std::vector<std::string> lines;
    char expected;
  };
  // The delimiter found most often wins: two tabs beat one comma. On a tie the semicolon goes
  // before the comma and the comma before the tab, and with none of the three present the answer
  // is a tab.
  const std::vector<Case> cases = {
      {{}, '\t'},
      {{"abc\n", "def\n"}, '\t'},
      {{"a\tb,c\n"}, ','},      // tab and comma tie: comma
      {{"a\tb;c\n"}, ';'},      // tab and semicolon tie: semicolon
      {{"a,b;c\n"}, ';'},       // comma and semicolon tie: semicolon
      {{"a\tb\tc,d\n"}, '\t'},
      {{"a,b,c;d\n"}, ','},
      // Blank lines are not sampled; the sixth non-blank line is not either.
      {{" \t \t\n", "a;b\n", "a;b\n", "a;b\n", "a;b\n", "a;b\n", "a,b,c,d,e,f\n"}, ';'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_usb_delimiter(c.lines), c.expected) << (c.lines.empty() ? "" : c.lines[0]);
  }
}

// Upper and lower case are treated alike. "First line" is meant literally: a blank first line
// hides a header on the second.
TEST(DetectUsbHeader, LooksForColumnWordsInTheFirstLineOnly) {
  EXPECT_TRUE(detect_usb_header(std::vector<std::string>{"No,DateTime\n"}));
  EXPECT_TRUE(detect_usb_header(std::vector<std::string>{"USERNAME\n"}));
  EXPECT_TRUE(detect_usb_header(std::vector<std::string>{"UID\n"}));
  EXPECT_FALSE(detect_usb_header(std::vector<std::string>{"1,2024-03-01 08:00:00\n", "user\n"}));
  EXPECT_FALSE(detect_usb_header(std::vector<std::string>{"\n", "uid,user_id\n"}));
  EXPECT_FALSE(detect_usb_header(std::vector<std::string>{}));
}

TEST(DetectUsbFileType, FollowsTheSampleLine) {
  struct Case {
    std::vector<std::string> lines;
    char delimiter;
    bool has_header;
    UsbFileType expected;
  };
  // The first non-blank data line decides. Two columns count only with a date in the second, and a
  // user line needs a first column that is empty or starts with a digit. That column is not
  // trimmed here, so " 5" gives unknown, although the user parser itself accepts a uid with spaces
  // around it.
  const std::vector<Case> cases = {
      {{"1\t2024-03-01 08:02:11\t1\t0\n"}, '\t', false, UsbFileType::attendance},
      {{"5,5,Sara,0,,2,123456\n"}, ',', false, UsbFileType::user},
      {{"\n", "  \n", "5,5,Sara\n"}, ',', false, UsbFileType::user},
      {{"\n", "\n"}, ',', false, UsbFileType::unknown},
      {{"5\n"}, ',', false, UsbFileType::unknown},
      {{"5,Sara\n"}, ',', false, UsbFileType::unknown},   // two columns, no date
      {{" 5,5,Sara\n"}, ',', false, UsbFileType::unknown},  // leading space
      {{"A5,5,Sara\n"}, ',', false, UsbFileType::unknown},
      {{",5,Sara\n"}, ',', false, UsbFileType::user},     // an empty first column passes
      {{"uid,user_id,name\n"}, ',', true, UsbFileType::unknown},
      {{"uid,user_id,name\n", "\n", "1,1,Ali\n"}, ',', true, UsbFileType::user},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_usb_file_type(c.lines, c.delimiter, c.has_header), c.expected) << c.lines.back();
  }
}

// There is always one column more than there are delimiters, so even an empty line gives one empty
// column. The line ending stays on the last column, which leaves its removal to the parsers'
// trimming.
TEST(SplitUsbLine, KeepsEmptyColumnsAndTheLineEnding) {
  EXPECT_EQ(split_usb_line("a,,b\r\n", ','), (std::vector<std::string_view>{"a", "", "b\r\n"}));
  EXPECT_EQ(split_usb_line("abc\n", ','), (std::vector<std::string_view>{"abc\n"}));
  EXPECT_EQ(split_usb_line(",", ','), (std::vector<std::string_view>{"", ""}));
  EXPECT_EQ(split_usb_line("", ','), (std::vector<std::string_view>{""}));
}

TEST(ParseUsbAttendanceLine, RefusesLinesWithoutARealTime) {
  struct Case {
    std::string line;
    bool valid;
  };
  // The time has to exist in the calendar and be complete: 29 February passes for 2024 but not for
  // 2023, and hour 24, minute 60, missing seconds and fractions are all refused.
  const std::vector<Case> cases = {
      {"1\t2024-03-01 08:02:11\n", true},
      {"1\t2024-02-29 23:59:59\n", true},
      {"1\t2024-03-01T08:02:11\n", true},
      {"1\n", false},
      {" \t2024-03-01 08:02:11\n", false},
      {"1\t \n", false},
      {"1\t2023-02-29 08:00:00\n", false},
      {"1\t2024-03-01 24:00:00\n", false},
      {"1\t2024-03-01 08:60:00\n", false},
      {"1\t2024-03-01 08:02\n", false},
      {"1\t2024-03-01\n", false},
      {"1\t01/03/2024 08:02:11\n", false},
      {"1\t2024-03-01 08:02:11.5\n", false},
      {"1\tnot-a:time\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(attendance_line(c.line).has_value(), c.valid) << c.line;
}

TEST(ParseUsbAttendanceLine, StatusAndPunchReadAsSmallDecimals) {
  struct Case {
    std::string status;
    std::string punch;
    int expected_status;
    int expected_punch;
  };
  // Status goes up to 255 and punch only up to 5; anything past that, negative or not purely
  // digits becomes 0. One leading plus and leading zeros are accepted, so "007" is 7 but "++1" is
  // 0.
  const std::vector<Case> cases = {
      {"255", "5", 255, 5}, {"+1", "+2", 1, 2}, {"256", "6", 0, 0}, {"-1", "-0", 0, 0},
      {"1 2", "", 0, 0},    {"0x1", "x", 0, 0}, {"007", "03", 7, 3},  {"+", "++1", 0, 0},
  };
  for (const auto& c : cases) {
    // The line ending sits in the punch column here, so "5" is read correctly only because the
    // column is trimmed first.
    auto row = attendance_line("1\t2024-03-01 08:00:00\t" + c.status + "\t" + c.punch + "\n");
    // A bad status or punch never refuses the line, so a row must exist in each case.
    ASSERT_TRUE(row) << c.status;
    EXPECT_EQ(row->status, c.expected_status) << c.status;
    EXPECT_EQ(row->punch, c.expected_punch) << c.punch;
    // The label follows the punch after the fallback, not the text in the file: "6" is labelled as
    // 0.
    EXPECT_EQ(row->punch_label, usb_punch_label(row->punch));
  }
  EXPECT_EQ(usb_punch_label(2), "break-out");
  EXPECT_EQ(usb_punch_label(3), "break-in");
  EXPECT_EQ(usb_punch_label(4), "overtime-in");
}

TEST(ParseUsbUserLine, UidIsASigned64BitDecimal) {
  struct Case {
    std::string uid;
    std::optional<std::int64_t> expected;
  };
  // Unlike status, privilege and card, a uid that does not fit is not replaced by a default: one
  // past either end of the 64-bit range refuses the whole line.
  const std::vector<Case> cases = {
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"-3", -3},
      {"+7", 7},
      {" 8 ", 8},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // Arabic-Indic one is not a digit here
  };
  for (const auto& c : cases) {
    auto row = user_line(c.uid + ",1,Ali\n");
    EXPECT_EQ(row ? std::optional<std::int64_t>(row->uid) : std::nullopt, c.expected) << c.uid;
  }
  // Three columns are needed, and neither the user number nor the name may be blank.
  EXPECT_FALSE(user_line("1,1\n"));
  EXPECT_FALSE(user_line("1, ,Ali\n"));
  EXPECT_FALSE(user_line("1,1, \n"));
}

TEST(ParseUsbLines, UserNumbersAndNamesPastTheirLimitMakeTheLineInvalid) {
  const std::string id64(64, '7'), id65(65, '7');
  std::string arabic256;
  // 256 letters are 512 bytes and still pass, so the name limit counts characters; one letter
  // more, in either script, refuses the line.
  for (int k = 0; k < 256; ++k) arabic256 += "\u0645";  // two bytes a letter: counted as one
  struct Case {
    std::string line;
    bool attendance;  // else a user line
    bool valid;
  };
  const Case cases[] = {
      {id64 + "\t2024-03-01 08:00:00\t1\t0", true, true},
      {id65 + "\t2024-03-01 08:00:00\t1\t0", true, false},
      {std::string(10 * 1024 * 1024, '9') + "\t2024-03-01 08:00:00\t1\t0", true, false},
      {"1," + id64 + ",Mona", false, true},
      {"1," + id65 + ",Mona", false, false},
      {"1,42," + arabic256, false, true},
      {"1,42," + arabic256 + "\u0645", false, false},
      {"1,42," + std::string(257, 'a'), false, false},
  };
  for (const auto& c : cases) {
    const bool parsed = c.attendance ? attendance_line(c.line).has_value() : user_line(c.line).has_value();
    // The message shows only the first 80 bytes and the length, which keeps the 10 MB line out of
    // the test output.
    EXPECT_EQ(parsed, c.valid) << c.line.substr(0, 80) << " (" << c.line.size() << " bytes)";
  }
}

TEST(TrimUsbColumn, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_usb_column(" \t a b \r\n"), "a b");
  // The literal is split before "Ali" because A is a hexadecimal digit and would otherwise be
  // taken into the \xA0 escape.
  EXPECT_EQ(trim_usb_column("\xC2\xA0" "Ali" "\xE3\x80\x80"), "Ali");  // no-break and ideographic space
  // Letters of several bytes at the ends must come through whole.
  EXPECT_EQ(trim_usb_column("\xD8\xB9\xD9\x84\xD9\x8A"), "\xD8\xB9\xD9\x84\xD9\x8A");
  EXPECT_EQ(trim_usb_column(" \r\n"), "");
}

TEST(PreviewUsbFile, ShowsTheFirstDataLinesAndCountsEveryLine) {
  auto preview = preview_usb_file(fixture("attendance_tab_bom.txt"));
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(preview->file_type, UsbFileType::attendance);
  EXPECT_EQ(preview->total_lines, 10u);
  EXPECT_EQ(preview->delimiter, '\t');
  EXPECT_TRUE(preview->has_header);
  // All nine lines after the header are shown, including those that give no row: a preview only
  // splits and trims, so the blank line is one empty column and "ab" stays as written.
  ASSERT_EQ(preview->preview_rows.size(), 9u);
  EXPECT_EQ(preview->preview_rows[0], (std::vector<std::string>{"1", "2024-03-01 08:02:11", "1", "0"}));
  EXPECT_EQ(preview->preview_rows[2], (std::vector<std::string>{""}));  // the blank line
  EXPECT_EQ(preview->preview_rows[3], (std::vector<std::string>{"3", "2024-03-01T17:00:00", "ab", "1"}));

  auto users = preview_usb_file(fixture("users_comma.txt"));
  ASSERT_TRUE(users.ok());
  EXPECT_EQ(users->file_type, UsbFileType::user);
  EXPECT_EQ(users->preview_rows[0][2], "Sara");  // starts with the first user, not the header
  EXPECT_EQ(users->total_lines, 7u);
}

// The row limit applies to the preview alone; total_lines still counts all 25.
TEST(PreviewUsbFile, StopsAtTenRowsAndHandlesEmptyAndUnknownFiles) {
  mt::testing::TempDir dir;
  std::string content;
  for (int i = 1; i <= 25; ++i) content += std::to_string(i) + ",2024-03-01 08:00:00\n";
  mt::testing::write_file(dir / "many.txt", content);
  auto many = preview_usb_file(dir / "many.txt");
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(many->preview_rows.size(), 10u);
  EXPECT_EQ(many->total_lines, 25u);

  auto empty = preview_usb_file(fixture("empty.txt"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->file_type, UsbFileType::unknown);
  EXPECT_TRUE(empty->preview_rows.empty());
  EXPECT_EQ(empty->total_lines, 0u);
  EXPECT_EQ(empty->delimiter, '\t');
  EXPECT_FALSE(empty->has_header);

  // With no delimiter and no header word, each line is a single column. The type is unknown, yet
  // both lines are shown.
  mt::testing::write_file(dir / "notes.txt", "shopping list\nmilk\n");
  auto unknown = preview_usb_file(dir / "notes.txt");
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->file_type, UsbFileType::unknown);
  EXPECT_EQ(unknown->preview_rows.size(), 2u);
  EXPECT_EQ(usb_file_type_name(unknown->file_type), "unknown");

  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(preview_usb_file(dir / "missing.txt").error().rfind("Failed to open file: ", 0), 0u);
}

// The counter and the reader must agree on what a line is, so each case is run through both.
TEST(CountUsbFileLines, CountsTheLinesTheFileIsReadAs) {
  mt::testing::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t lines;
  };
  // Texts with zero bytes are given their length, or they would end at the first zero. In UTF-16 a
  // line feed is a whole two-byte unit, 0A 00 or 00 0A by byte order, so a search for the single
  // byte would count too many. A last line without an ending counts, even if only half a unit is
  // left of it; a mark with nothing after it gives no line.
  const Case cases[] = {
      {"line feeds", "a\n\nb\n", 3},
      {"no last line feed", "a\nb", 2},
      {"UTF-16LE", std::string("\xFF\xFE" "a\0\n\0b\0", 8), 2},
      // U+0A0A and U+0A00 hold the byte 0x0A without being a line feed.
      {"UTF-16LE, 0x0A inside letters", std::string("\xFF\xFE" "\x0A\x0A\n\0\x00\x0A\n\0", 10), 2},
      {"UTF-16BE", std::string("\xFE\xFF" "\0a\0\n\0b\0\n\0\n", 12), 3},
      {"UTF-16LE, odd last byte", std::string("\xFF\xFE" "a\0\n\0b", 7), 2},
      {"UTF-16 mark alone", "\xFF\xFE", 0},
  };
  for (const auto& c : cases) {
    mt::testing::write_file(dir / "file.txt", c.bytes);
    EXPECT_EQ(*count_usb_file_lines(dir / "file.txt"), c.lines) << c.name;
    auto file = read_usb_file(dir / "file.txt");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->lines.size(), c.lines) << c.name;
  }
}

TEST(PreviewUsbFile, Utf16FilesShowEveryLine) {
  mt::testing::TempDir dir;
  const std::string text = "1001\t2024-03-10 08:00:00\t0\t0\r\n1002\t2024-03-10 08:05:00\t1\t0\r\n"
                           "1001\t2024-03-10 17:00:00\t0\t1\r\n";
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "UTF-16LE" : "UTF-16BE");
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    // Widens each ASCII character with a zero byte, behind it for little-endian and before it for
    // big-endian. The braces matter: they make a string of these two characters, where parentheses
    // would mean a count and a character.
    for (const char c : text) bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
    mt::testing::write_file(dir / "punches.txt", bytes);
    auto preview = preview_usb_file(dir / "punches.txt");
    ASSERT_TRUE(preview.ok()) << preview.error();
    EXPECT_EQ(preview->file_type, UsbFileType::attendance);
    // There is no header, so all three lines are data and appear in the preview.
    EXPECT_EQ(preview->total_lines, 3u);
    EXPECT_EQ(preview->preview_rows,
              (std::vector<std::vector<std::string>>{{"1001", "2024-03-10 08:00:00", "0", "0"},
                                                     {"1002", "2024-03-10 08:05:00", "1", "0"},
                                                     {"1001", "2024-03-10 17:00:00", "0", "1"}}));
  }
}

}  // namespace
}  // namespace mt::terminal
