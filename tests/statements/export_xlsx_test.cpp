// export_xlsx through the real program (tools/mt-invoke), every workbook read
// back by openpyxl in tests/statements/read_workbook.py.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

constexpr const char* kLiveRefusal = "This folder holds the program's own data; choose another folder";
// The text names the argument `rows` but neither the row nor the column, so one constant serves
// wherever the bad cell stands.
constexpr const char* kNotACell =
    "invalid args `rows` for command `export_xlsx`: data did not match any variant of untagged enum XlsxCell";

// The writer stores a width of w characters as w plus five pixels of padding
// in the default font's 7-pixel digits, in 1/256 steps: w + 182/256.
double stored_width(int characters) { return characters + 0.7109375; }

// Debian's python3 carries python3-openpyxl; another python3 earlier on the
// PATH may not.
json read_workbooks(const std::vector<std::string>& paths) {
  // Takes many paths in one run, so a test with a table of cases starts Python once. The paths go
  // to the shell in single quotes and therefore must not contain one.
  std::string command = "/usr/bin/python3 '" MT_SOURCE_ROOT "/tests/statements/read_workbook.py'";
  for (const auto& path : paths) command += " '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return json();
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  // pclose waits for the script and returns its exit status; a failing script fails the test here,
  // with the command in the message.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  // With exceptions turned off, output that is not JSON gives a discarded value instead of a
  // throw.
  return json::parse(output, nullptr, false);
}

// The script's result is keyed by path, so a single workbook is picked out by its own path.
json read_workbook(const std::string& path) { return read_workbooks({path})[path]; }

// Without a subtitle key the title is in row 1, the headers are in row 2 and the data starts in
// row 3, which is what the cell names in the tests count on. Tests that need a subtitle or another
// sheet name set it afterwards.
json table_args(const std::string& path, json headers, json rows) {
  json args = json::object();
  args["path"] = path;
  args["sheet"] = "Payroll";
  args["title"] = "March payroll";
  args["headers"] = std::move(headers);
  args["rows"] = std::move(rows);
  return args;
}

// JSON from text: nested braces in C++ would be read as objects.
json cell(const json& workbook, const std::string& at) {
  const json& cells = workbook["cells"];
  // Blank cells are absent from the script's result, and the tests recognise them by the null
  // returned here. The contains check has to come first, because the [] of a const json must not
  // be used with a missing key.
  return cells.contains(at) ? cells[at] : json();
}

class ExportXlsx : public ::testing::Test {
 protected:
  json export_xlsx(const json& args) { return program.call("export_xlsx", args); }
  void expect_written(const json& args) {
    json reply = export_xlsx(args);
    // A success answers with the path exactly as it was sent, even when that path is relative.
    EXPECT_EQ(reply, json({{"ok", args["path"]}}));
  }
  void expect_refused(const json& args, const std::string& text) {
    json reply = export_xlsx(args);
    // The arguments are cut to 200 characters in the message, since some tests send texts and
    // header rows of many thousands.
    EXPECT_EQ(reply, json({{"err", text}})) << args.dump().substr(0, 200);
  }

  // Declared before program, so the folder exists when the program is given its path and is
  // removed after the program has gone.
  TempDir temp;
  Invoker program{temp.path()};
};

TEST_F(ExportXlsx, ColumnWidthsFitTheContent) {
  struct Case {
    const char* what;
    json headers;
    json rows;
    std::vector<int> widths;
  };
  // The expected widths follow one rule: the longest header or text plus two, at least 8 with a
  // text among the data and at least 10 without one, and at most 42. So 20 characters give 22, the
  // 13 characters of the Arabic name give 15, and the 60-character header stops at 42. "Amount"
  // alone would need 8 but gets 10, as its data is a number and a null.
  const std::vector<Case> cases = {
      {"the worked example", json::parse(R"(["Name", "Amount"])"), json::parse(R"([["abc", 12.5], ["def", null]])"), {8, 10}},
      {"a 60-character header", json::array({std::string(60, 'h')}), json::parse(R"([["x"]])"), {42}},
      {"numbers under a short header", json::parse(R"(["ab"])"), json::parse("[[1], [2.5]]"), {10}},
      {"texts of at most six characters", json::parse(R"(["ab"])"), json::parse(R"([["abcdef"], ["a"]])"), {8}},
      {"the longest text", json::parse(R"(["id"])"), json::parse(R"([["abc"], ["tttttttttttttttttttt"]])"), {22}},
      {"null marks no text", json::parse(R"(["a"])"), json::parse("[[null]]"), {10}},
      {"null counts nothing", json::parse(R"(["abc"])"), json::parse(R"([["ab"], [null]])"), {8}},
      {"Arabic counted in characters", json::parse(R"(["x"])"), json::parse(R"([["محمد عبد الله"]])"), {15}},
  };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    paths.push_back(temp / ("widths-" + std::to_string(i) + ".xlsx"));
    expect_written(table_args(paths.back(), cases[i].headers, cases[i].rows));
  }
  const json workbooks = read_workbooks(paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json expected = json::object();
    for (std::size_t j = 0; j < cases[i].widths.size(); ++j) {
      // Adding the index to 'A' names the columns up to Z, which is enough for the one or two used
      // here. The fraction 182/256 is exact in binary, so the widths can be compared for equality.
      expected[std::string(1, static_cast<char>('A' + j))] = stored_width(cases[i].widths[j]);
    }
    EXPECT_EQ(workbooks[paths[i]]["widths"], expected) << cases[i].what;
  }
}

TEST_F(ExportXlsx, PlacesAndFormatsEveryCell) {
  const std::string path = temp / "cells.xlsx";
  const std::string arabic = "أحمد علي";
  expect_written(table_args(path, json::parse(R"(["Name", "Amount", "Code"])"),
                            json::parse(R"([["أحمد علي", 12, "12"],
                                       [null, 1.5, "x", "dropped", 7],
                                       ["short"],
                                       [],
                                       ["last", 3, null]])")));
  const json workbook = read_workbook(path);
  EXPECT_EQ(workbook["sheets"], json({"Payroll"}));

  const json title = cell(workbook, "A1");
  EXPECT_EQ(title["value"], "March payroll");
  EXPECT_TRUE(title["bold"].get<bool>());
  EXPECT_TRUE(title["bottom"].is_null());
  for (const char* at : {"A2", "B2", "C2"}) {
    EXPECT_TRUE(cell(workbook, at)["bold"].get<bool>()) << at;
    EXPECT_EQ(cell(workbook, at)["bottom"], "thin") << at;
  }
  EXPECT_EQ(cell(workbook, "C2")["value"], "Code");

  struct Expected {
    const char* at;
    json value;
    const char* type;
  };
  for (const auto& [at, value, type] : std::vector<Expected>{
           {"A3", arabic, "s"}, {"B3", 12, "n"}, {"C3", "12", "s"},  // "12" stays a text
           {"B4", 1.5, "n"},    {"C4", "x", "s"},                    // null left A4 empty
           {"A5", "short", "s"},                                     // the shorter row leaves blanks
           {"A7", "last", "s"}, {"B7", 3, "n"},                      // the empty row kept line 6
       }) {
    const json found = cell(workbook, at);
    EXPECT_EQ(found["value"], value) << at;
    EXPECT_EQ(found["type"], type) << at;
    EXPECT_FALSE(found["bold"].get<bool>()) << at;
    EXPECT_TRUE(found["bottom"].is_null()) << at;
    EXPECT_EQ(found["format"], "General") << at;
  }
  // A null, a short row and an empty row are all read back as missing cells, not as empty texts.
  for (const char* empty : {"A4", "B5", "C5", "A6", "B6", "C6", "C7"}) {
    EXPECT_TRUE(cell(workbook, empty).is_null()) << empty;
  }
  EXPECT_EQ(workbook["max_column"], 3) << "cells beyond the headers are dropped";
  EXPECT_EQ(workbook["max_row"], 7);
  // The filter runs from the header row to the last data row. The freeze cell is the first one
  // below the headers, so title and headers stay in view while the data scrolls.
  EXPECT_EQ(workbook["filter"], "A2:C7");
  EXPECT_EQ(workbook["freeze"], "A3");
}

TEST_F(ExportXlsx, SubtitleAndEmptyTablesMoveTheLayout) {
  struct Case {
    const char* what;
    json subtitle;  // "absent" leaves the key out
    json headers;
    json rows;
    const char* header_cell;  // null: no header row at all
    json filter;
    json freeze;
  };
  const std::vector<Case> cases = {
      {"empty subtitle", "", json::parse(R"(["a", "b"])"), json::parse("[[1, 2]]"), "A3", "A3:B4", "A4"},
      {"a subtitle", "Branch one", json::parse(R"(["a", "b"])"), json::parse("[[1, 2]]"), "A3", "A3:B4", "A4"},
      {"null subtitle", nullptr, json::parse(R"(["a", "b"])"), json::parse("[[1, 2]]"), "A2", "A2:B3", "A3"},
      {"absent subtitle", "absent", json::parse(R"(["a", "b"])"), json::parse("[[1, 2]]"), "A2", "A2:B3", "A3"},
      {"no rows", nullptr, json::parse(R"(["a", "b"])"), json::array(), "A2", "A2:B2", "A3"},
      {"no headers", "Branch one", json::array(), json::parse(R"([[1, "x"]])"), nullptr, nullptr, nullptr},
  };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    paths.push_back(temp / ("layout-" + std::to_string(i) + ".xlsx"));
    json args = table_args(paths.back(), cases[i].headers, cases[i].rows);
    // "absent" is a marker of this table and must not reach the program; null is sent as a real
    // null, so the two cases differ in the request and agree in the result.
    if (cases[i].subtitle != "absent") args["subtitle"] = cases[i].subtitle;
    expect_written(args);
  }
  const json workbooks = read_workbooks(paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const json& workbook = workbooks[paths[i]];
    EXPECT_EQ(workbook["filter"], c.filter) << c.what;
    EXPECT_EQ(workbook["freeze"], c.freeze) << c.what;
    if (c.header_cell != nullptr) {
      EXPECT_EQ(cell(workbook, c.header_cell)["value"], "a") << c.what;
      EXPECT_EQ(cell(workbook, c.header_cell)["bottom"], "thin") << c.what;
    } else {
      // With no headers there are no columns, so the row [1, "x"] is dropped just as cells beyond
      // the last header are.
      EXPECT_EQ(workbook["cells"].size(), 2u) << c.what << ": only the title and subtitle";
      EXPECT_EQ(workbook["widths"], json::object()) << c.what;
    }
  }
  // Index 1 is the case "a subtitle" and index 0 the case "empty subtitle"; these checks depend on
  // the order of the table above.
  const json& with_subtitle = workbooks[paths[1]];
  EXPECT_EQ(cell(with_subtitle, "A2")["value"], "Branch one");
  EXPECT_FALSE(cell(with_subtitle, "A2")["bold"].get<bool>());
  EXPECT_TRUE(cell(workbooks[paths[0]], "A2").is_null()) << "an empty subtitle still takes its line";
}

TEST_F(ExportXlsx, CleansTheSheetName) {
  const std::string arabic_40 = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "ب";
    return text;
  }();
  struct Case {
    std::string requested;
    std::string name;
  };
  // Forbidden characters are removed, not replaced, so "a / b" keeps both of its spaces. Blanks at
  // the ends go too, including the no-break and the ideographic space, and a name with nothing
  // left becomes "Sheet1". The cut is at 31 characters, not bytes: the Arabic letter takes two
  // bytes in UTF-8, so 31 of them are 62 bytes.
  const std::vector<Case> cases = {
      {"a / b: c[d]", "a  b cd"},
      {"???", "Sheet1"},
      {"   ", "Sheet1"},
      {"\u00a0*Pay roll*\u3000", "Pay roll"},
      {std::string(40, 's'), std::string(31, 's')},
      {arabic_40, arabic_40.substr(0, 31 * 2)},
  };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    paths.push_back(temp / ("sheet-" + std::to_string(i) + ".xlsx"));
    json args = table_args(paths.back(), json::parse(R"(["a"])"), json::parse("[[1]]"));
    args["sheet"] = cases[i].requested;
    expect_written(args);
  }
  const json workbooks = read_workbooks(paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(workbooks[paths[i]]["sheets"], json({cases[i].name})) << cases[i].requested;
  }

  // Apostrophes at the ends are not removed like the other characters: the call is refused and
  // leaves no file.
  json apostrophes = table_args(temp / "apostrophes.xlsx", json::parse(R"(["a"])"), json::parse("[[1]]"));
  apostrophes["sheet"] = "'x'";
  expect_refused(apostrophes, "Worksheet name cannot start or end with an apostrophe.");
  EXPECT_FALSE(file_exists(temp / "apostrophes.xlsx"));
}

TEST_F(ExportXlsx, RefusesCellsThatAreNoNumberTextOrNull) {
  // One bad cell refuses the whole call, whether it stands first, after good cells, in a later row
  // or past the last header. The same path serves for each case, so the file check after each call
  // also keeps the next case honest.
  const std::vector<json> rows = {
      json::parse("[[true]]"),
      json::parse("[[1, false]]"),
      json::parse("[[1, [2, 3]]]"),
      json::parse(R"([["a"], [{"k": 1}]])"),
      json::parse("[[1, 2, true]]"),  // beyond the headers, still read
  };
  for (const auto& bad : rows) {
    const std::string path = temp / "refused.xlsx";
    expect_refused(table_args(path, json::parse(R"(["a", "b"])"), bad), kNotACell);
    EXPECT_FALSE(file_exists(path)) << bad.dump();
  }
}

TEST_F(ExportXlsx, WriterLimitsLeaveTheFileAsItWas) {
  const std::string path = temp / "kept.xlsx";
  write_file(path, "the previous workbook");
  // 32768 characters is one more than the limit named in the error. The old content is compared
  // after each refusal, because a failed export must not cost the user the file already there.
  expect_refused(table_args(path, json::parse(R"(["a"])"), json::array({json::array({std::string(32768, 'z')})})), "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(read_file(path), "the previous workbook");

  // 16385 headers are one column more than the 16384 accepted below. There are no data rows, so
  // the headers alone cause the refusal.
  json many = json::array();
  for (int i = 0; i < 16385; ++i) many.push_back("h");
  expect_refused(table_args(path, many, json::array()), "Worksheet row or column index out of range.");
  EXPECT_EQ(read_file(path), "the previous workbook");

  // Up to the limits nothing is cut.
  json widest = json::array();
  for (int i = 0; i < 16384; ++i) widest.push_back("h");
  // Both sizes are the largest allowed, one below the refused ones. The single long text goes to
  // A3, and its length is read back to show that it was not shortened.
  expect_written(table_args(path, widest, json::array({json::array({std::string(32767, 'z')})})));
  const json workbook = read_workbook(path);
  EXPECT_EQ(workbook["max_column"], 16384);
  EXPECT_EQ(cell(workbook, "A3")["value"].get<std::string>().size(), 32767u);
}

// What openpyxl reads back for a text: the workbook's escapes of the control
// characters other than tab and line feed, "_x0000_" to "_x001F_", are left
// as written.
std::string as_read_back(const std::string& text) {
  std::string read;
  for (const char c : text) {
    // The c >= 0 test keeps the bytes of multi-byte UTF-8 characters out where char is signed, as
    // they are negative there.
    if (c >= 0 && c < 0x20 && c != '\t' && c != '\n') {
      // Holds the seven characters of an escape and the closing zero: 0x1F becomes _x001F_.
      char escape[8];
      std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
      read += escape;
    } else {
      read.push_back(c);
    }
  }
  return read;
}

// A NUL goes in as the same escape as the other control characters, so no
// text is cut at it.
TEST_F(ExportXlsx, EveryControlCharacterReadsBackWhole) {
  // Holds the characters 1 to 31. NUL is built separately with a length, since a string made from
  // a literal would end at it.
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls.push_back(c);
  const std::string nul(1, '\0');
  const std::string path = temp / "controls.xlsx";
  // NUL stands at the start, in the middle and at the end of the various texts, and the last cell
  // has characters on both sides of it. The subtitle set below moves the headers to row 3 and the
  // data to row 4.
  json args = table_args(path, json::array({"h" + nul + "h", controls}), json::array({json::array({"x" + nul, controls + nul + controls})}));
  args["title"] = "a" + nul + "b";
  args["subtitle"] = nul + "sub" + nul;
  expect_written(args);
  const json workbook = read_workbook(path);
  struct Expected {
    const char* at;
    std::string value;
  };
  for (const auto& [at, value] : std::vector<Expected>{{"A1", "a" + nul + "b"},
                                                       {"A2", nul + "sub" + nul},
                                                       {"A3", "h" + nul + "h"},
                                                       {"B3", controls},
                                                       {"A4", "x" + nul},
                                                       {"B4", controls + nul + controls}}) {
    EXPECT_EQ(cell(workbook, at)["value"], as_read_back(value)) << at;
  }
  // Spelled out in full, so the escape is also checked without the help of as_read_back.
  EXPECT_EQ(cell(workbook, "A1")["value"], "a_x0000_b");
}

TEST_F(ExportXlsx, ReplacesFilesAndReportsTheOperatingSystemsText) {
  const std::string path = temp / "replaced.xlsx";
  // The old file is much longer than the new workbook, so old bytes left behind the new content
  // would be noticed when it is read.
  write_file(path, std::string(200000, 'o'));
  expect_written(table_args(path, json::parse(R"(["a"])"), json::parse("[[1]]")));
  EXPECT_EQ(cell(read_workbook(path), "A3")["value"], 1);

  // A missing parent folder is not created, and a folder at the destination is not replaced; both
  // replies carry the system's text with its error number.
  expect_refused(table_args(temp / "missing/book.xlsx", json::parse(R"(["a"])"), json::parse("[[1]]")), "No such file or directory (os error 2)");
  EXPECT_EQ(::mkdir((temp / "folder.xlsx").c_str(), 0700), 0);
  expect_refused(table_args(temp / "folder.xlsx", json::parse(R"(["a"])"), json::parse("[[1]]")), "Is a directory (os error 21)");
}

TEST_F(ExportXlsx, NeverWritesOverTheLiveDatabase) {
  const std::string data = temp / kDataFolderName;
  // Gives the data folder a second route, used below to reach the database under another path.
  ASSERT_EQ(::symlink(data.c_str(), (temp / "link").c_str()), 0);
  // Start-up has run once the first reply is in.
  expect_written(table_args("beside-the-data.xlsx", json::parse(R"(["a"])"), json::parse("[[1]]")));
  EXPECT_TRUE(file_exists(data + "/beside-the-data.xlsx")) << "a relative path resolves in the data folder";

  const std::string database_before = read_file(data + "/attendance.db");
  ASSERT_FALSE(database_before.empty());
  // The database is named by a relative name, by its full path, through the symbolic link and
  // through a path with "..", so comparing the given text would not be enough. The -wal, -shm and
  // .enc names beside it get the same refusal.
  for (const std::string& live : {std::string("attendance.db"), data + "/attendance.db", temp / "link/attendance.db",
                                  data + "/../" + kDataFolderName + "/attendance.db", std::string("attendance.db-wal"),
                                  std::string("attendance.db-shm"), std::string("attendance.db.enc")}) {
    expect_refused(table_args(live, json::parse(R"(["a"])"), json::parse("[[1]]")), kLiveRefusal);
  }
  // The bytes are unchanged, the program still answers with the same database path, and it ends
  // with status 0 after all the refusals.
  EXPECT_EQ(read_file(data + "/attendance.db"), database_before);
  EXPECT_EQ(program.call("get_db_path")["ok"], data + "/attendance.db");
  EXPECT_EQ(program.finish(), 0) << program.stderr_text;
}

}  // namespace
}  // namespace mt
