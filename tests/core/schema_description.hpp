// Reads a database's schema back as plain lines, one table after another, in
// the form of tests/fixtures/core/schema-golden.txt: columns in order with
// type, not-null, default and primary key; then, in sorted order, composite
// primary keys, unique constraints, indexes with their columns, uniqueness and
// partial clause, references with actions, checks and trigger names.
#pragma once

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/db.hpp"

namespace mt::testing {

// Blanks collapsed and dropped around parentheses and commas, outside quotes,
// so hand-written and stored SQL compare equal.
inline std::string normalize_sql_text(const std::string& text) {
  // Blanks are held back until the next character arrives, so leading and trailing ones vanish and
  // a run becomes one space. The space after a closing parenthesis stays when a word follows:
  // "CHECK ( a ,b ) x" becomes "CHECK(a,b) x".
  std::string collapsed;
  char quote = 0;
  bool pending_blank = false;
  for (const char c : text) {
    if (quote != 0) {
      collapsed += c;
      // The character that opened the quoted text must close it, so an apostrophe inside double
      // quotes does not. A doubled quote closes and reopens at once, and both characters are
      // copied.
      if (c == quote) quote = 0;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      pending_blank = true;
      continue;
    }
    const bool tight = c == '(' || c == ')' || c == ',';
    const bool after_tight = !collapsed.empty() && (collapsed.back() == '(' || collapsed.back() == ',');
    if (pending_blank && !collapsed.empty() && !tight && !after_tight) collapsed += ' ';
    pending_blank = false;
    collapsed += c;
    if (c == '\'' || c == '"') quote = c;
  }
  return collapsed;
}

// Index of the parenthesis closing the one at `open`, quotes respected.
inline std::size_t closing_paren(const std::string& sql, std::size_t open) {
  // The scan starts on the opening parenthesis itself, which brings the depth to 1. In "(a(b)c)"
  // the depth falls back to 1 at index 4 and to 0 at index 6, the result. Unbalanced text gives
  // npos.
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

inline std::vector<std::string> check_clauses(const std::string& sql) {
  std::vector<std::string> checks;
  char quote = 0;
  // The cast matters because isalnum is undefined for negative values, which bytes of non-ASCII
  // text have where char is signed.
  auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    // A letter, digit or underscore before the word makes it the tail of a longer name, as in
    // "recheck".
    if (i + 5 > sql.size() || (i > 0 && identifier(sql[i - 1]))) continue;
    std::string word = sql.substr(i, 5);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char ch) { return std::toupper(ch); });
    if (word != "CHECK" || (i + 5 < sql.size() && identifier(sql[i + 5]))) continue;
    std::size_t open = i + 5;
    while (open < sql.size() && std::isspace(static_cast<unsigned char>(sql[open]))) ++open;
    if (open >= sql.size() || sql[open] != '(') continue;
    const std::size_t close = closing_paren(sql, open);
    // For "(a>0)" with open 0 and close 4 this takes 3 characters from index 1: "a>0".
    checks.push_back(sql.substr(open + 1, close - open - 1));
    // Scanning resumes behind the clause, so its own expression is not searched again.
    i = close;
  }
  return checks;
}

// Collects the first column of the rows in query order. A statement that does not prepare gives
// one entry with the error text in angle brackets, so it cannot pass for an empty result.
inline std::vector<std::string> strings_of(db::Connection& connection, const std::string& sql) {
  std::vector<std::string> values;
  auto statement = connection.prepare(sql);
  if (!statement) return {"<" + statement.error() + ">"};
  while (true) {
    auto row = statement->step();
    if (!row || !*row) break;
    // NULL, such as the sql that sqlite_master keeps for an automatic index, becomes an empty
    // string.
    values.push_back(statement->is_null(0) ? std::string() : statement->text(0));
  }
  return values;
}

inline std::string quote_literal(const std::string& text) { return "'" + text + "'"; }

// One table's lines in the canonical order: columns as listed, the rest sorted.
struct TableLines {
  std::vector<std::string> columns;
  // Filled in any order; flatten does the sorting.
  std::vector<std::string> others;
};

// Last step for both the live schema and the golden file, so the two get the same order,
// indentation and blanks. The map supplies the tables by name, and each entry is copied, which
// leaves the caller's lines unsorted.
inline std::vector<std::string> flatten(const std::map<std::string, TableLines>& tables) {
  std::vector<std::string> lines;
  for (auto [name, table] : tables) {
    lines.push_back("table " + name);
    std::sort(table.others.begin(), table.others.end());
    for (auto& line : table.columns) lines.push_back("  " + normalize_sql_text(line));
    for (auto& line : table.others) lines.push_back("  " + normalize_sql_text(line));
  }
  return lines;
}

inline std::vector<std::string> describe_schema(db::Connection& connection) {
  std::map<std::string, TableLines> tables;
  // The name filter leaves out SQLite's own tables, such as sqlite_sequence, which appears once a
  // table uses AUTOINCREMENT.
  for (const std::string& table :
       strings_of(connection, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    TableLines& lines = tables[table];
    const std::string sql =
        strings_of(connection, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = " + quote_literal(table))
            .at(0);
    // Keywords may be written in either case, so the search runs on an upper-case copy; sql itself
    // keeps its case for check_clauses.
    std::string upper = sql;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    const bool autoincrement = upper.find("AUTOINCREMENT") != std::string::npos;

    // notnull is an SQLite keyword and has to be quoted to be read as a column name.
    auto columns = connection.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    (void)columns->bind(1, table);
    std::vector<std::pair<int, std::string>> key_columns;
    // Lines are held back until all columns are read, because only then is it known whether the
    // key is a single column or composite.
    std::vector<std::string> column_lines;
    std::vector<int> column_keys;
    while (*columns->step()) {
      std::string line = "column " + columns->text(0) + " " + columns->text(1);
      if (columns->int64(2) != 0) line += " not-null";
      if (!columns->is_null(3)) line += " default=" + columns->text(3);
      // pk is 0 outside the primary key, otherwise the column's position in the key, counted from
      // 1.
      const int key = static_cast<int>(columns->int64(4));
      if (key > 0) key_columns.emplace_back(key, columns->text(0));
      column_lines.push_back(line);
      column_keys.push_back(key);
    }
    for (std::size_t i = 0; i < column_lines.size(); ++i) {
      if (column_keys[i] > 0 && key_columns.size() == 1) {
        column_lines[i] += " primary-key";
        if (autoincrement) column_lines[i] += " autoincrement";
      }
      lines.columns.push_back(column_lines[i]);
    }
    if (key_columns.size() > 1) {
      // Key order can differ from column order. For columns a, b with PRIMARY KEY (b, a) the pairs
      // are (2, a) and (1, b), which sort to "primary-key (b, a)"; flatten then tightens it to
      // "primary-key(b,a)".
      std::sort(key_columns.begin(), key_columns.end());
      std::string line = "primary-key (";
      for (std::size_t i = 0; i < key_columns.size(); ++i) line += (i ? ", " : "") + key_columns[i].second;
      lines.others.push_back(line + ")");
    }

    auto indexes = connection.prepare("SELECT name, \"unique\", origin FROM pragma_index_list(?1)");
    (void)indexes->bind(1, table);
    while (*indexes->step()) {
      const std::string name = indexes->text(0);
      const std::string origin = indexes->text(2);
      // The index behind a primary key would repeat what the key lines already say.
      if (origin == "pk") continue;
      // A UNIQUE constraint's index has a generated name and no stored SQL, so it is described by
      // its columns in index order.
      if (origin == "u") {
        std::string line = "unique (";
        auto names = strings_of(connection, "SELECT name FROM pragma_index_info(" + quote_literal(name) + ") ORDER BY seqno");
        for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
        lines.others.push_back(line + ")");
        continue;
      }
      const std::string index_sql =
          strings_of(connection, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = " + quote_literal(name))
              .at(0);
      const std::size_t open = index_sql.find('(');
      const std::size_t close = closing_paren(index_sql, open);
      std::string line = "index " + name + (indexes->int64(1) != 0 ? " unique" : "") + " (" +
                         index_sql.substr(open + 1, close - open - 1) + ")";
      // With "CREATE UNIQUE INDEX i ON t(a, b) WHERE a > 0" the rest is " WHERE a > 0", and the
      // line ends up as "index i unique(a,b) where a > 0".
      std::string rest = index_sql.substr(close + 1);
      const std::size_t where = rest.find("WHERE");
      if (where != std::string::npos) line += " where " + rest.substr(where + 5);
      lines.others.push_back(line);
    }

    auto references = connection.prepare(
        "SELECT \"from\", \"table\", \"to\", on_delete, on_update FROM pragma_foreign_key_list(?1)");
    (void)references->bind(1, table);
    while (*references->step()) {
      std::string line = "reference " + references->text(0) + " -> " + references->text(1) + "(" +
                         references->text(2) + ")";
      auto action = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return text;
      };
      // NO ACTION is the default, so writing it out in the SQL and leaving it out give the same
      // line.
      if (references->text(3) != "NO ACTION") line += " on-delete " + action(references->text(3));
      if (references->text(4) != "NO ACTION") line += " on-update " + action(references->text(4));
      lines.others.push_back(line);
    }
    for (const std::string& check : check_clauses(sql)) lines.others.push_back("check " + check);
    // Just the name is recorded; a changed trigger body leaves the description as it was.
    for (const std::string& trigger : strings_of(
             connection, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = " + quote_literal(table))) {
      lines.others.push_back("trigger " + trigger);
    }
  }
  return flatten(tables);
}

// Sorts the file's lines into the same structure describe_schema fills. A file that cannot be
// opened gives an empty list.
inline std::vector<std::string> read_golden_schema(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, TableLines> tables;
  TableLines* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // rfind with position 0 looks at the start of the line and nowhere else, so an indented "table
    // " does not open a new table.
    if (line.rfind("table ", 0) == 0) {
      // The pointer stays good while more tables are added, since std::map does not move its
      // entries.
      current = &tables[line.substr(6)];
      continue;
    }
    const std::size_t first = line.find_first_not_of(' ');
    // Drops lines of spaces and anything that comes before the first table.
    if (first == std::string::npos || current == nullptr) continue;
    line = line.substr(first);
    (line.rfind("column ", 0) == 0 ? current->columns : current->others).push_back(line);
  }
  return flatten(tables);
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace mt::testing
