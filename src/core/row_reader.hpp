// Reads a query row into a record by column name, so a reader does not depend
// on the order of a SELECT list. Reads are strict: an INTEGER column must
// hold an integer and a TEXT column text (NULL only where the field may be
// empty); the first failure is kept and later reads do nothing. Causes read
//   error occurred while decoding column "id": mismatched types; expected INTEGER, found TEXT
//   no column found for name: id
// and callers put their step text in front.
//
//   db::RowReader columns(row);
//   columns.integer("id", record.id);
//   columns.nullable("effective_to", record.effective_to);
//   return columns.result(std::move(record));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::db {

std::optional<int> column_index(const Statement& row, std::string_view name);

// One strict read; the causes above.
Result<std::int64_t> integer_column(const Statement& row, std::string_view name);
Result<std::string> text_column(const Statement& row, std::string_view name);
// A number: REAL, or an INTEGER read as its value (a literal or an untyped
// column may hand back a whole number as an integer).
Result<double> real_column(const Statement& row, std::string_view name);

class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  void integer(std::string_view name, std::int64_t& out);
  void int32(std::string_view name, std::int32_t& out);
  void text(std::string_view name, std::string& out);
  // NULL gives none.
  void nullable(std::string_view name, std::optional<std::int64_t>& out);
  void nullable(std::string_view name, std::optional<std::string>& out);

  const std::optional<std::string>& failure() const { return failure_; }

  template <class T>
  Result<T> result(T value) const {
    if (failure_) return fail(*failure_);
    return value;
  }

 private:
  template <class T>
  void take(Result<T> value, T& out) {
    if (failure_) return;
    if (!value) {
      failure_ = value.error();
      return;
    }
    out = std::move(*value);
  }

  const Statement& row_;
  std::optional<std::string> failure_;
};

// Steps `statement` to its end and reads every row with `read`, a row
// reader such as read_loan_row; the first failure of a step or a read.
template <class Row, class Read>
Result<std::vector<Row>> read_all_rows(Statement& statement, Read read) {
  std::vector<Row> rows;
  for (;;) {
    auto more = statement.step();
    if (!more) return fail(more.error());
    if (!*more) return rows;
    auto row = read(statement);
    if (!row) return fail(row.error());
    rows.push_back(std::move(*row));
  }
}

}  // namespace mt::db
