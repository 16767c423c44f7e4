#include "terminal/usb_import.hpp"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/finalized_period_guard.hpp"

namespace mt::terminal {
namespace {

constexpr std::string_view kQueryFailed = "DB query failed: ";

// A terminal's USB export repeats every punch the shop already holds from
// it: read by the network sync under the terminal's serial, imported from an
// earlier export, and perhaps since corrected to another time, soft-deleted,
// or filed by a mapping under another employee's number. Such a punch keeps
// the moment and user number the terminal recorded as its source identity,
// so a line is a duplicate when any row, whatever its source and state,
// holds that original moment, terminal user number and code. A punch added
// by hand has no original moment; a live one of the employee the line is
// filed under, at the line's moment and code, is the same punch too. The
// moment is matched in both stored spellings; the file's own text is always
// one of them, as a line only reads when it is.
// Parameters: ?1 and ?2 the two spellings, ?3 the file's user number, ?4 the
// code, ?5 the employee's number; numbered, as the insert binds them out of
// their order of appearance.
constexpr std::string_view kStoredPunchCondition =
    "EXISTS (SELECT 1 FROM attendance WHERE source_timestamp IN (?1, ?2)"
    " AND COALESCE(source_user_id, user_id) = ?3 AND punch = ?4)"
    " OR EXISTS (SELECT 1 FROM attendance WHERE timestamp IN (?1, ?2) AND user_id = ?5 AND punch = ?4"
    " AND deleted_at IS NULL)";
constexpr std::string_view kInsertAttendanceHead =
    "INSERT OR IGNORE INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial,"
    " source_timestamp, source, note, approved, corrected_by, deleted_at, synced_at, source_user_id)\n"
    "         SELECT ?6, ?5, ?7, ?4, ?8, ?9, ?6, ?10, '', 0, '', NULL, datetime('now'), ?11\n"
    "         WHERE NOT (";

constexpr std::string_view kSelectRegisteredTerminal = "SELECT 1 FROM managed_devices WHERE serial = ?1";
// The sync's own reading of a terminal's mappings: any status, an employee
// with a number.
constexpr std::string_view kSelectEmployeeNumbers =
    "SELECT m.device_user_id, u.user_id FROM device_user_mappings m JOIN users u ON u.uid = m.canonical_uid"
    " WHERE m.device_serial = ?1 AND u.user_id IS NOT NULL AND u.user_id <> ''";

const std::string& insert_attendance_sql() {
  static const std::string sql = std::string(kInsertAttendanceHead) + std::string(kStoredPunchCondition) + ")";
  return sql;
}

const std::string& select_stored_punch_sql() {
  static const std::string sql = "SELECT " + std::string(kStoredPunchCondition);
  return sql;
}

// The file's uid is its terminal's slot, which says nothing about this
// register's uids: a new employee takes the next free uid, as one the
// network sync brings in does. A number already stored is never written
// again.
constexpr std::string_view kInsertUser =
    "INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, synced_at, updated_at)\n"
    "         SELECT (SELECT COALESCE(MAX(uid), 0) + 1 FROM users), $1, $2, $3, $4, $5, $6,"
    " datetime('now'), datetime('now')\n"
    "         WHERE NOT EXISTS (SELECT 1 FROM users WHERE user_id = $1)";
constexpr std::string_view kSelectKnownUsers = "SELECT user_id FROM users";

std::uint32_t count32(std::size_t count) { return static_cast<std::uint32_t>(count); }

void emit(const ImportProgressSink& progress, std::uint32_t current, std::uint32_t total, ImportStage stage) {
  if (progress) progress(ImportProgress{current, total, stage});
}

// Days that belong to a finalized payroll period. The attendance guard
// rejects any punch dated inside one, and one rejected statement would undo
// its whole batch, so such punches are left out before writing.
class FrozenDays {
 public:
  static Result<FrozenDays> load(db::Connection& connection) {
    auto periods = all_finalized_periods(connection);
    if (!periods) return fail(std::string(kQueryFailed) + periods.error());
    FrozenDays days;
    days.periods_ = std::move(*periods);
    return days;
  }

  bool contains(const Date& date) const {
    if (periods_.empty()) return false;
    const std::string day = format_iso_date(date);
    for (const auto& period : periods_) {
      if (period.covers(day)) return true;
    }
    return false;
  }

 private:
  std::vector<FinalizedPeriod> periods_;
};

// The two stored spellings of a punch's moment: "YYYY-MM-DD HH:MM:SS" and
// "YYYY-MM-DDTHH:MM:SS".
std::pair<std::string, std::string> timestamp_spellings(const DateTime& time) {
  std::string spaced = format_timestamp(time);
  std::string t_form = spaced;
  t_form[10] = 'T';
  return {std::move(spaced), std::move(t_form)};
}

// A punch of the file and the numbers it is stored under.
struct FiledPunch {
  UsbAttendanceRow row;
  std::string user_id;                        // the employee's number: the mapped one, else the file's
  std::optional<std::string> source_user_id;  // the file's number, when its terminal was named
};

// The employee each user number of the named terminal is linked to. With no
// terminal named, every punch stays under the file's number.
class EmployeeNumbers {
 public:
  static Result<EmployeeNumbers> load(db::Connection& connection, std::string_view terminal_serial) {
    EmployeeNumbers numbers;
    if (terminal_serial.empty()) return numbers;
    numbers.named_ = true;
    auto registered = connection.prepare(kSelectRegisteredTerminal);
    if (!registered) return fail(std::string(kQueryFailed) + registered.error());
    if (auto bound = registered->bind_all(terminal_serial); !bound) return fail(std::string(kQueryFailed) + bound.error());
    auto found = registered->step();
    if (!found) return fail(std::string(kQueryFailed) + found.error());
    if (!*found) return fail(std::string(kUnknownTerminal) + std::string(terminal_serial));

    auto mapped = connection.prepare(kSelectEmployeeNumbers);
    if (!mapped) return fail(std::string(kQueryFailed) + mapped.error());
    if (auto bound = mapped->bind_all(terminal_serial); !bound) return fail(std::string(kQueryFailed) + bound.error());
    for (;;) {
      auto row = mapped->step();
      if (!row) return fail(std::string(kQueryFailed) + row.error());
      if (!*row) break;
      numbers.employee_of_.emplace(mapped->text(0), mapped->text(1));
    }
    return numbers;
  }

  FiledPunch file(UsbAttendanceRow row) const {
    FiledPunch punch{std::move(row), {}, std::nullopt};
    const auto mapped = employee_of_.find(punch.row.user_id);
    punch.user_id = mapped != employee_of_.end() ? mapped->second : punch.row.user_id;
    if (named_) punch.source_user_id = punch.row.user_id;
    return punch;
  }

 private:
  bool named_ = false;
  std::unordered_map<std::string, std::string> employee_of_;
};

// Whether the shop already holds a punch (see kStoredPunchCondition).
class StoredPunches {
 public:
  static Result<StoredPunches> prepare(db::Connection& connection) {
    auto statement = connection.prepare(select_stored_punch_sql());
    if (!statement) return fail(std::string(kQueryFailed) + statement.error());
    return StoredPunches(std::move(*statement));
  }

  Result<bool> contains(const FiledPunch& punch) {
    const auto [spaced, t_form] = timestamp_spellings(punch.row.time);
    if (auto bound =
            statement_.bind_all(spaced, t_form, punch.row.user_id, static_cast<int>(punch.row.punch), punch.user_id);
        !bound) {
      return fail(std::string(kQueryFailed) + bound.error());
    }
    auto stepped = statement_.step();
    if (!stepped) return fail(std::string(kQueryFailed) + stepped.error());
    const bool stored = *stepped && statement_.int64(0) != 0;
    if (auto reset = statement_.reset(); !reset) return fail(std::string(kQueryFailed) + reset.error());
    return stored;
  }

 private:
  explicit StoredPunches(db::Statement statement) : statement_(std::move(statement)) {}
  db::Statement statement_;
};

// A user line is a duplicate when its employee number is already stored,
// soft-deleted employees included, or came with an earlier line of the same
// file. Its uid plays no part: two terminals number their slots each their
// own way, so one employee has different uids on them, and one slot holds
// different employees.
class UserDuplicateRule {
 public:
  explicit UserDuplicateRule(const KnownUsers& known) : known_(known) {}

  bool is_duplicate(const UsbUserRow& row) {
    if (known_.user_ids.count(row.user_id) != 0) return true;
    return !accepted_.insert(row.user_id).second;
  }

 private:
  const KnownUsers& known_;
  std::unordered_set<std::string> accepted_;
};

// The dates of the rows a batch wrote, taken into the result only once the
// batch is committed.
struct WrittenDates {
  std::optional<std::string> first, last;

  void add(std::string date) {
    if (!first || date < *first) first = date;
    if (!last || date > *last) last = std::move(date);
  }
  void add(const WrittenDates& other) {
    if (other.first) add(*other.first);
    if (other.last) add(*other.last);
  }
};

// Collects rows and writes them 2000 to a transaction. A written batch adds
// its written rows to inserted and the rest (already stored) to skipped; a
// failed batch adds all its rows to errors. Its text is not kept: the
// import goes on with the next lines and reports counts only.
// A statement prepared on first use and kept for every later batch of the
// same import.
using StatementCache = std::optional<db::Statement>;

template <class Row>
class BatchWriter {
 public:
  using Insert = Result<std::uint32_t> (*)(db::Connection&, std::span<const Row>, StatementCache&, WrittenDates&);

  BatchWriter(db::Connection& connection, Insert insert, ImportResult& result)
      : connection_(connection), insert_(insert), result_(result) {
    rows_.reserve(kUsbImportBatchSize);
  }

  void add(Row row) {
    rows_.push_back(std::move(row));
    if (rows_.size() == kUsbImportBatchSize) flush();
  }

  void flush() {
    if (rows_.empty()) return;
    WrittenDates dates;
    const auto written = insert_(connection_, rows_, statement_, dates);
    if (written) {
      written_.add(dates);
      result_.first_date = written_.first;
      result_.last_date = written_.last;
      result_.inserted += *written;
      result_.skipped += count32(rows_.size()) - *written;
    } else {
      result_.errors += count32(rows_.size());
      statement_.reset();  // a failed batch may have left it half-run; the next one prepares afresh
    }
    rows_.clear();
  }

 private:
  db::Connection& connection_;
  Insert insert_;
  ImportResult& result_;
  std::vector<Row> rows_;
  StatementCache statement_;
  WrittenDates written_;
};

std::optional<UsbAttendanceRow> attendance_row(const std::string& line, char delimiter) {
  const auto columns = split_usb_line(line, delimiter);
  return parse_usb_attendance_line(columns);
}

std::optional<UsbUserRow> user_row(const std::string& line, char delimiter) {
  const auto columns = split_usb_line(line, delimiter);
  return parse_usb_user_line(columns);
}

// `wrote` hears each row the table took; a batch that fails after it is
// rolled back, so the caller keeps what it heard only from a committed one.
template <class Row, class Bind, class Wrote>
Result<std::uint32_t> insert_batch(db::Connection& connection, std::string_view sql, std::span<const Row> batch,
                                   StatementCache& statement, Bind bind, Wrote wrote) {
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  if (!statement) {
    auto prepared = connection.prepare(sql);
    if (!prepared) return fail(prepared.error());
    statement = std::move(*prepared);
  }
  std::uint32_t count = 0;
  for (const Row& row : batch) {
    if (auto bound = bind(*statement, row); !bound) return fail(bound.error());
    if (auto done = statement->run(); !done) return fail(done.error());
    const auto changed = static_cast<std::uint32_t>(connection.changes());
    if (changed > 0) wrote(row);
    count += changed;
    if (auto reset = statement->reset(); !reset) return fail(reset.error());
  }
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return count;
}

Result<std::uint32_t> insert_filed_punches(db::Connection& connection, std::span<const FiledPunch> batch,
                                           StatementCache& statement, WrittenDates& dates) {
  return insert_batch(connection, insert_attendance_sql(), batch, statement,
                      [](db::Statement& insert, const FiledPunch& punch) {
                        const UsbAttendanceRow& row = punch.row;
                        const auto [spaced, t_form] = timestamp_spellings(row.time);
                        return insert.bind_all(spaced, t_form, row.user_id, static_cast<int>(row.punch),
                                               punch.user_id, row.timestamp, static_cast<int>(row.status),
                                               row.punch_label, row.device_serial, row.source, punch.source_user_id);
                      },
                      [&dates](const FiledPunch& punch) { dates.add(format_iso_date(punch.row.time.date)); });
}

Result<std::uint32_t> insert_user_rows(db::Connection& connection, std::span<const UsbUserRow> batch,
                                       StatementCache& statement, WrittenDates&) {
  return insert_batch(
      connection, kInsertUser, batch, statement,
      [](db::Statement& insert, const UsbUserRow& row) {
        return insert.bind_all(row.user_id, row.name, static_cast<int>(row.privilege), row.password, row.group_id,
                               static_cast<std::int64_t>(row.card));
      },
      [](const UsbUserRow&) {});
}

}  // namespace

std::string_view import_stage_name(ImportStage stage) {
  switch (stage) {
    case ImportStage::starting: return "starting";
    case ImportStage::inserting: return "inserting";
    case ImportStage::complete: return "complete";
    case ImportStage::cancelled: break;
  }
  return "cancelled";
}

Result<KnownUsers> load_known_users(db::Connection& connection) {
  auto statement = connection.prepare(kSelectKnownUsers);
  if (!statement) return fail(std::string(kQueryFailed) + statement.error());
  KnownUsers known;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(std::string(kQueryFailed) + row.error());
    if (!*row) break;
    known.user_ids.insert(statement->text(0));
  }
  return known;
}

Result<std::uint32_t> insert_usb_attendance_batch(db::Connection& connection,
                                                  std::span<const UsbAttendanceRow> batch) {
  const EmployeeNumbers unnamed{};
  std::vector<FiledPunch> filed;
  filed.reserve(batch.size());
  for (const UsbAttendanceRow& row : batch) filed.push_back(unnamed.file(row));
  StatementCache statement;
  WrittenDates dates;
  return insert_filed_punches(connection, filed, statement, dates);
}

Result<std::uint32_t> insert_usb_user_batch(db::Connection& connection, std::span<const UsbUserRow> batch) {
  StatementCache statement;
  WrittenDates none;
  return insert_user_rows(connection, batch, statement, none);
}

Result<ImportAnalysis> analyze_usb_file_lines(db::Connection& connection, const UsbFileLines& file,
                                              std::string_view terminal_serial) {
  ImportAnalysis analysis;
  analysis.file_type = detect_usb_file_type(file);
  if (analysis.file_type == UsbFileType::unknown) return analysis;
  auto known = load_known_users(connection);
  if (!known) return fail(known.error());

  if (analysis.file_type == UsbFileType::user) {
    UserDuplicateRule duplicates(*known);
    for (const std::string& line : usb_data_lines(file)) {
      const auto row = user_row(line, file.delimiter);
      if (!row) continue;
      ++analysis.total_records;
      ++(duplicates.is_duplicate(*row) ? analysis.duplicates_skipped : analysis.new_records);
    }
    return analysis;
  }

  auto numbers = EmployeeNumbers::load(connection, terminal_serial);
  if (!numbers) return fail(numbers.error());
  auto frozen = FrozenDays::load(connection);
  if (!frozen) return fail(frozen.error());
  auto stored = StoredPunches::prepare(connection);
  if (!stored) return fail(stored.error());
  std::unordered_set<std::string> unknown_numbers;
  for (const std::string& line : usb_data_lines(file)) {
    auto row = attendance_row(line, file.delimiter);
    if (!row) continue;
    ++analysis.total_records;
    const FiledPunch punch = numbers->file(std::move(*row));
    if (frozen->contains(punch.row.time.date)) {
      ++analysis.in_finalized_periods;
    } else {
      auto held = stored->contains(punch);
      if (!held) return fail(held.error());
      ++(*held ? analysis.duplicates_skipped : analysis.new_records);
    }
    // Soft-deleted employees still know their number.
    if (known->user_ids.count(punch.user_id) == 0) {
      ++analysis.unknown_users;
      unknown_numbers.insert(punch.user_id);
    }
  }
  analysis.distinct_unknown_users = count32(unknown_numbers.size());
  return analysis;
}

Result<ImportAnalysis> analyze_usb_file(const std::string& path, const ConnectionOpener& open_connection,
                                        std::string_view terminal_serial) {
  auto file = read_usb_file(path);
  if (!file) return fail(file.error());
  if (file->lines.empty()) return ImportAnalysis{};
  auto connection = open_connection();
  if (!connection) return fail(connection.error());
  return analyze_usb_file_lines(*connection, *file, terminal_serial);
}

Result<std::uint32_t> count_moved_punches(const std::string& path, const ConnectionOpener& open_connection,
                                          std::string_view terminal_serial) {
  if (terminal_serial.empty()) return 0u;
  auto file = read_usb_file(path);
  if (!file) return fail(file.error());
  if (detect_usb_file_type(*file) != UsbFileType::attendance) return 0u;
  auto connection = open_connection();
  if (!connection) return fail(connection.error());
  auto numbers = EmployeeNumbers::load(*connection, terminal_serial);
  if (!numbers) return fail(numbers.error());
  std::uint32_t moved = 0;
  for (const std::string& line : usb_data_lines(*file)) {
    auto row = attendance_row(line, file->delimiter);
    if (!row) continue;
    const FiledPunch punch = numbers->file(std::move(*row));
    if (punch.user_id != punch.row.user_id) ++moved;
  }
  return moved;
}

Result<ImportResult> import_usb_file_lines(db::Connection& connection, const UsbFileLines& file,
                                           std::atomic<bool>& cancel, const ImportProgressSink& progress,
                                           std::string_view terminal_serial) {
  const UsbFileType type = detect_usb_file_type(file);
  const auto data = usb_data_lines(file);
  const std::uint32_t total_lines = count32(file.lines.size());
  const std::uint32_t data_lines = count32(data.size());
  emit(progress, 0, total_lines, ImportStage::starting);
  const auto close = [&] {
    emit(progress, total_lines, total_lines, cancel.load() ? ImportStage::cancelled : ImportStage::complete);
  };
  if (type == UsbFileType::unknown) {
    close();
    return fail(std::string(kUnknownFileFormat));
  }

  ImportResult result;
  std::uint32_t valid = 0;
  const auto count_valid = [&] {
    ++valid;
    return valid % kUsbImportBatchSize == 0;
  };
  const auto report = [&] { emit(progress, valid, data_lines, ImportStage::inserting); };

  if (type == UsbFileType::user) {
    auto known = load_known_users(connection);
    if (!known) {
      close();
      return fail(known.error());
    }
    UserDuplicateRule duplicates(*known);
    BatchWriter<UsbUserRow> batch(connection, &insert_user_rows, result);
    for (const std::string& line : data) {
      if (cancel.load()) break;
      auto row = user_row(line, file.delimiter);
      if (!row) continue;
      const bool report_due = count_valid();
      if (duplicates.is_duplicate(*row)) {
        ++result.skipped;
        continue;
      }
      batch.add(std::move(*row));
      if (report_due) report();
    }
    batch.flush();
  } else {
    auto numbers = EmployeeNumbers::load(connection, terminal_serial);
    if (!numbers) {
      close();
      return fail(numbers.error());
    }
    auto frozen = FrozenDays::load(connection);
    if (!frozen) {
      close();
      return fail(frozen.error());
    }
    BatchWriter<FiledPunch> batch(connection, &insert_filed_punches, result);
    for (const std::string& line : data) {
      if (cancel.load()) break;
      auto row = attendance_row(line, file.delimiter);
      if (!row) continue;
      const bool report_due = count_valid();
      if (frozen->contains(row->time.date)) {
        ++result.skipped;
      } else {
        batch.add(numbers->file(std::move(*row)));
      }
      if (report_due) report();
    }
    // Rows collected before a cancellation are still written.
    batch.flush();
  }
  close();
  return result;
}

Result<ImportResult> run_usb_import(const std::string& path, const ConnectionOpener& open_connection,
                                    std::atomic<bool>& cancel, const ImportProgressSink& progress,
                                    std::string_view terminal_serial) {
  // A cancellation that arrived before this import began work is not for it.
  cancel.store(false);
  auto file = read_usb_file(path);
  if (!file) return fail(file.error());
  if (file->lines.empty()) {
    ImportResult empty;
    empty.errors = 1;
    return empty;
  }
  auto connection = open_connection();
  if (!connection) return fail(connection.error());
  return import_usb_file_lines(*connection, *file, cancel, progress, terminal_serial);
}

}  // namespace mt::terminal
