// Statement batches through the running program (tools/mt-invoke), on rows
// written by SQL: delivery ids computed apart from the program, preparing
// again over unchanged and changed payroll, the recipients' statuses, and the
// failures that leave nothing of a batch behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "payroll/payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

// Prepares payroll statement batches by sending commands to the running program, then compares the
// replies with the rows it left in SQLite. The fixture builds the employees, saves a cloud or
// manual configuration and wraps the prepare command; each test then changes payroll, consent or
// delivery rows with plain SQL and prepares or reads the batch again. An external Python script
// recomputes ids and fingerprints, so the expected digests do not come from the code under test. A
// delivery row holds the stored state, while a batch reply may lay another status over it, which
// is why many tests check both. The three constants must match what the saved configuration holds,
// because the script is given them directly.
constexpr const char* kSender = "5647382910";
constexpr const char* kTemplate = "morvantatime_payroll";
constexpr const char* kLanguage = "en_US";

// Debian's python3, as the other statement tests use.
std::string run_python(const std::string& arguments) {
  // The arguments go through the shell as they are, so a caller has to quote values that may hold
  // blanks, as python_delivery_id does for the file and the phone.
  const std::string command = "/usr/bin/python3 '" MT_SOURCE_ROOT "/tests/statements/delivery_id.py' " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A marker text rather than an exception: the caller's comparison then fails and shows the
  // reason.
  if (pipe == nullptr) return "<no python>";
  std::string output;
  char chunk[256];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  // pclose waits for the script and gives its exit status. A non-zero status fails the test, but
  // whatever was printed is still returned for the comparison that follows.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // The line end that printing adds is gone by now, so the result can be compared directly with a
  // bare digest.
  return output;
}

json period_source(std::int64_t id) { return json{{"kind", "period"}, {"period_id", id}}; }

// A null user_ids leaves the selection open, which lists all employees who are not deleted; an
// array narrows it. Both keys are sent even when left at their defaults, so a test about a missing
// key has to erase it.
json preview_source(json user_ids = nullptr, json adjustments = json::array()) {
  return json{{"kind", "preview"},
              {"start_date", "2025-03-01"},
              {"end_date", "2025-03-31"},
              {"adjustments", std::move(adjustments)},
              {"user_ids", std::move(user_ids)}};
}

// Each test starts with two active employees and no saved configuration, so preparations run on
// the default manual transport until use_cloud is called.
class StatementBatches : public PayrollPeriods {
 protected:
  // Employees A (uid 1, salaried) and B (uid 2, hourly, one session) with
  // numbers in two written forms; C (uid 3) is deleted.
  StatementBatches() {
    // The employees must exist before phone() runs, since an UPDATE that matches no row changes
    // nothing and reports no error.
    three_employees();
    phone(1, "0100 123 4567");
    phone(2, "+20 111 234 5678");
  }

  // The text is spliced into the SQL unescaped, so it must not contain a single quote. Blanks pass
  // through unchanged, which the missing_phone case depends on.
  void phone(std::int64_t uid, const std::string& text) {
    sql("UPDATE users SET phone = '" + text + "' WHERE uid = " + std::to_string(uid));
  }

  // Gives the whole reply, with either "ok" or "err", for tests that expect a refusal; batch() is
  // the variant for preparations that must succeed.
  json prepare(const json& source, const std::string& locale = "en") {
    return program.call("whatsapp_prepare", json{{"source", source}, {"locale", locale}});
  }

  // On a refusal the failure is recorded with the reply's text and an empty object comes back, so
  // the caller's later checks fail as well.
  json batch(const json& source) {
    json reply = prepare(source);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  // Finalizing comes second because it needs the id of the generated draft. The id returned is
  // what period_source takes.
  std::int64_t finalized_march(json name = nullptr) {
    json detail = generate_reply("2025-03-01", "2025-03-31", json::array(), nullptr, std::move(name));
    EXPECT_TRUE(detail.contains("ok")) << detail.dump();
    const std::int64_t id = detail["ok"]["period"]["id"];
    EXPECT_TRUE(program.call("payroll_finalize", json{{"periodId", id}}).contains("ok"));
    return id;
  }

  // Can be called again within a test: the later save replaces the earlier configuration, and the
  // next preparation uses it. ASSERT_TRUE ends only this helper, so after a failed save the
  // calling test runs on with the failure recorded.
  void use_cloud(const std::string& template_name = kTemplate) {
    json config{{"transport", "cloud"},       {"business_account_id", "1029384756"}, {"phone_number_id", kSender},
                {"access_token", "EAAGtok3n"}, {"template_name", template_name},     {"template_language", kLanguage},
                {"default_country", "EG"},     {"api_version", "v25.0"},             {"employees_consented", true}};
    const json saved = program.call("whatsapp_save_config", json{{"config", config}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  }

  void use_manual() {
    // Account, sender and token are blank, which a manual configuration may have. Template and
    // language stay the same as in use_cloud, so switching between the two leaves those inputs of
    // the fingerprint equal.
    json config{{"transport", "manual"},     {"business_account_id", ""},   {"phone_number_id", ""},
                {"access_token", ""},         {"template_name", kTemplate},  {"template_language", kLanguage},
                {"default_country", "EG"},    {"api_version", "v25.0"},      {"employees_consented", false}};
    const json saved = program.call("whatsapp_save_config", json{{"config", config}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  }

  // The result refers into the batch passed in, so that batch must outlive it. When the uid is not
  // listed, the static null value gives the reference something valid to point to after the
  // failure is recorded.
  static const json& recipient(const json& batch, std::int64_t uid) {
    static const json none;
    for (const auto& one : batch["recipients"]) {
      if (one["user_id"] == uid) return one;
    }
    ADD_FAILURE() << "no recipient " << uid << " in " << batch.dump();
    return none;
  }

  static std::string id_of(const json& batch, std::int64_t uid) {
    const json& one = recipient(batch, uid);
    // Gives "" both for a recipient without a delivery row, whose delivery_id is null, and for one
    // who is not listed.
    return one.is_object() && one["delivery_id"].is_string() ? one["delivery_id"].get<std::string>() : "";
  }

  std::int64_t deliveries() { return count("SELECT COUNT(*) FROM payroll_whatsapp_deliveries"); }
  std::int64_t batches() { return count("SELECT COUNT(*) FROM payroll_whatsapp_batches"); }
  // The column is pasted into the SELECT and the id into a quoted literal. The value comes back as
  // text, hence comparisons such as "1" for a user_id.
  std::string row_of(const std::string& id, const std::string& column) {
    return text("SELECT " + column + " FROM payroll_whatsapp_deliveries WHERE id = '" + id + "'");
  }

  // The id Python gives the stored snapshot and phone of `id`.
  std::string python_delivery_id(const std::string& id, const std::string& transport) {
    const std::string file = temp / "snapshot.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it. Binary mode keeps the bytes exactly as stored, which a
    // digest depends on.
    std::ofstream(file, std::ios::binary) << row_of(id, "snapshot");
    // kSender is passed for both transports, although the manual configuration stores no sender
    // number.
    return run_python("'" + file + "' '" + row_of(id, "phone") + "' " + transport + " " + kSender + " " + kTemplate +
                      " " + kLanguage);
  }
};

// Runs the same finalized period through both transports. The snapshot is read back from the row
// that the id names, so a match shows that the stored text and phone are enough to reproduce the
// id, and the awkward characters show that the JSON escaping agrees on both sides.
TEST_F(StatementBatches, DeliveryIdsAndTheFingerprintAreTheDigestsOfWhatWouldBeSent) {
  // Controls, DEL, a solidus and Arabic in the name, department and period
  // name, which the statement carries.
  sql("UPDATE users SET name = 'Ali' || char(1) || char(31) || char(127) || ' /x/ ' || 'عبد الله' || char(10), "
      "department = 'Sales' || char(9) || '/مبيعات' || char(8) || char(12) || char(13) || '\"q\\' WHERE uid = 1");
  // The two bytes at the end are the UTF-8 form of U+0663, an Arabic-Indic digit. The slash ends
  // the \x02 escape, which would otherwise take in any hex digits that followed it.
  const std::int64_t id = finalized_march(std::string("March\x02/\xd9\xa3"));

  for (const std::string transport : {"manual", "cloud"}) {
    SCOPED_TRACE(transport);
    if (transport == "cloud") use_cloud(); else use_manual();
    const json prepared = batch(period_source(id));
    // The fingerprint depends on the connection settings and not on the payroll, so the script
    // gets no snapshot here.
    EXPECT_EQ(prepared["connection"],
              run_python(std::string("--fingerprint ") + transport + " " + kSender + " " + kTemplate + " " + kLanguage));
    // The sender in the reply is the configured phone number id, and is blank for a manual batch.
    EXPECT_EQ(prepared["sender"], transport == "cloud" ? kSender : "");
    ASSERT_EQ(prepared["recipients"].size(), 2u);
    for (const std::int64_t uid : {1, 2}) {
      const std::string delivery = id_of(prepared, uid);
      // 64 characters is the length of a 256-bit digest in hex. The check stops the test here,
      // because an empty id would find no row to recompute from.
      ASSERT_EQ(delivery.size(), 64u);
      EXPECT_EQ(delivery, python_delivery_id(delivery, transport)) << uid;
    }
    const std::string snapshot = row_of(id_of(prepared, 1), "snapshot");
    EXPECT_NE(snapshot.find("Ali\\u0001\\u001f\x7f /x/ عبد الله\\n"), std::string::npos) << snapshot;
    // Tab, backspace, form feed, carriage return, quote and backslash use their two-character JSON
    // escapes.
    EXPECT_NE(snapshot.find("Sales\\t/مبيعات\\b\\f\\r\\\"q\\\\"), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("\"period_name\":\"March\\u0002/\xd9\xa3\""), std::string::npos) << snapshot;
  }
}

// Compares the batch in three places: the preparation's reply, the stored recipients column and
// the reply to a status request. Key order is checked as well as content.
TEST_F(StatementBatches, TheReplyIsTheBatchInDeclaredOrderAndReadsBackByItsId) {
  const std::int64_t id = finalized_march();
  const json prepared = batch(period_source(id));
  EXPECT_EQ(keys_of(prepared),
            (std::vector<std::string>{"id", "currency", "connection", "sender", "recipients", "issues"}));
  EXPECT_EQ(prepared["issues"], json::array());
  EXPECT_EQ(prepared["id"].get<std::string>().size(), 36u);
  // In a 36-character UUID the version digit follows 8 + 1 + 4 + 1 characters, so it sits at index
  // 14; '4' marks a random UUID.
  EXPECT_EQ(prepared["id"].get<std::string>()[14], '4');
  EXPECT_EQ(prepared["currency"], "EGP");
  const json& a = recipient(prepared, 1);
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"user_id", "name", "phone", "status", "delivery_id", "error_code",
                                                  "net_cents", "consented"}));
  EXPECT_EQ(a["name"], "Employee A");
  // With EG as the default country, "0100 123 4567" loses its blanks and leading 0 and gains +20.
  // B's number is already international and only loses its blanks.
  EXPECT_EQ(a["phone"], "+201001234567");
  EXPECT_EQ(a["status"], "ready");
  EXPECT_EQ(a["error_code"], nullptr);
  EXPECT_EQ(a["net_cents"], 304000);
  // No configuration was saved, so the transport is manual, and there a missing consent does not
  // keep the recipient from being ready.
  EXPECT_EQ(a["consented"], false);
  EXPECT_EQ(recipient(prepared, 2)["phone"], "+201112345678");
  // Entry order of the period: by name.
  EXPECT_EQ(prepared["recipients"][0]["user_id"], 1);

  const json stored = json::parse(text("SELECT recipients FROM payroll_whatsapp_batches WHERE id = '" +
                                       prepared["id"].get<std::string>() + "'"));
  // The batch as stored and read back; the warnings belong to the preparation.
  json batch_alone = prepared;
  batch_alone.erase("issues");
  EXPECT_EQ(stored, batch_alone);
  EXPECT_EQ(program.call("whatsapp_batch_status", json{{"batchId", prepared["id"]}}), json({{"ok", batch_alone}}));
  EXPECT_EQ(row_of(id_of(prepared, 1), "status"), "ready");
  EXPECT_EQ(row_of(id_of(prepared, 1), "user_id"), "1");
}

// Statements show what is stored: a day whose punches no run has seen is
// named in the preparation's reply, from a preview and from a draft alike.
TEST_F(StatementBatches, APreparationNamesTheDaysWhoseAttendanceIsNotCurrent) {
  // Raw punches for B with no session calculated from them, which is what makes the day not
  // current.
  sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES "
      "('2025-03-04 09:00:00', '2', 0, '', 0), ('2025-03-04 17:00:00', '2', 0, '', 1)");
  const json named = json::array({{{"code", "attendance_not_current"},
                                   {"user_id", 2},
                                   {"message", "Employee B (2): new punches on 2025-03-04 \u2014 not counted until "
                                               "those days are recalculated"}}});
  EXPECT_EQ(batch(preview_source())["issues"], named);
  const json draft = generate_reply("2025-03-01", "2025-03-31");
  ASSERT_TRUE(draft.contains("ok")) << draft.dump();
  // A draft is accepted as a source too; a period need not be finalized before statements are
  // prepared from it.
  EXPECT_EQ(batch(period_source(draft["ok"]["period"]["id"]))["issues"], named);
}

// Unchanged payroll gives the same ids, so the second preparation reuses the two rows and adds
// only a batch. A submitted row keeps its state and provider id, while a changed_recipient row
// goes back to ready.
TEST_F(StatementBatches, PreparingTwiceMakesANewBatchOverTheSameRowsWithTheirLiveStates) {
  const std::int64_t id = finalized_march();
  const json first = batch(period_source(id));
  ASSERT_EQ(deliveries(), 2);
  // The states a send would leave are written by hand, so that the second preparation meets one
  // row that must be kept and one that must be reset.
  sql("UPDATE payroll_whatsapp_deliveries SET status = 'submitted', provider_id = 'wamid.1' WHERE id = '" +
      id_of(first, 1) + "'");
  sql("UPDATE payroll_whatsapp_deliveries SET status = 'changed_recipient', error_code = 'recipient_changed' "
      "WHERE id = '" + id_of(first, 2) + "'");

  const json second = batch(period_source(id));
  EXPECT_NE(second["id"], first["id"]);
  EXPECT_EQ(id_of(second, 1), id_of(first, 1));
  EXPECT_EQ(id_of(second, 2), id_of(first, 2));
  EXPECT_EQ(deliveries(), 2);
  EXPECT_EQ(batches(), 2);
  EXPECT_EQ(recipient(second, 1)["status"], "submitted");
  EXPECT_EQ(recipient(second, 2)["status"], "ready");
  EXPECT_EQ(recipient(second, 2)["error_code"], nullptr);
  EXPECT_EQ(row_of(id_of(first, 2), "status"), "ready");
  // The count tests for a real NULL, so an error code that was merely blanked would not pass.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_whatsapp_deliveries WHERE error_code IS NULL AND id = '" +
                  id_of(first, 2) + "'"),
            1);
  EXPECT_EQ(row_of(id_of(first, 1), "provider_id"), "wamid.1");

  // The older batch reads the same live rows.
  const json older = program.call("whatsapp_batch_status", json{{"batchId", first["id"]}});
  ASSERT_TRUE(older.contains("ok")) << older.dump();
  EXPECT_EQ(recipient(older["ok"], 1)["status"], "submitted");
}

// Attendance counts toward the manual id but not the cloud id. Two manual and two cloud rows make
// 4; after A's absence the cloud preparation adds none and the manual one adds a single row for A,
// making 5.
TEST_F(StatementBatches, AnAttendanceChangeKeepsCloudIdsAndAddsManualRows) {
  const std::int64_t id = finalized_march();
  use_manual();
  const json manual = batch(period_source(id));
  use_cloud();
  const json cloud = batch(period_source(id));
  EXPECT_NE(id_of(cloud, 1), id_of(manual, 1));
  ASSERT_EQ(deliveries(), 4);

  // The period is already finalized, yet the absence still reaches a snapshot made afterwards.
  sql("INSERT INTO attendance_sessions (user_id, work_date, status, duration_minutes) "
      "VALUES ('1', '2025-03-10', 'ABSENT', 0)");
  const json cloud_again = batch(period_source(id));
  // An unchanged id means the existing row is found and reused, so it goes on holding the older
  // snapshot with no absent day.
  EXPECT_EQ(id_of(cloud_again, 1), id_of(cloud, 1));
  EXPECT_EQ(id_of(cloud_again, 2), id_of(cloud, 2));
  EXPECT_EQ(deliveries(), 4);
  // The row keeps the snapshot it was made with.
  EXPECT_NE(row_of(id_of(cloud, 1), "snapshot").find("\"absent_days\":0"), std::string::npos);

  use_manual();
  const json manual_again = batch(period_source(id));
  EXPECT_NE(id_of(manual_again, 1), id_of(manual, 1));
  EXPECT_EQ(id_of(manual_again, 2), id_of(manual, 2));
  EXPECT_EQ(deliveries(), 5);
  EXPECT_NE(row_of(id_of(manual_again, 1), "snapshot").find("\"absent_days\":1"), std::string::npos);
}

// The template name is part of both the fingerprint and the delivery id, so the same payroll gets
// two further rows, 2 + 2 = 4. The sender is unaffected.
TEST_F(StatementBatches, ATemplateChangeGivesNewIdsAndANewFingerprint) {
  const std::int64_t id = finalized_march();
  use_cloud();
  const json before = batch(period_source(id));
  use_cloud("payroll_statement_v2");
  const json after = batch(period_source(id));
  EXPECT_NE(after["connection"], before["connection"]);
  EXPECT_EQ(after["sender"], kSender);
  for (const std::int64_t uid : {1, 2}) EXPECT_NE(id_of(after, uid), id_of(before, uid)) << uid;
  EXPECT_EQ(deliveries(), 4);
}

// The paid amount is part of A's statement and so changes A's id. B's row is reused, which gives 2
// + 1 = 3 rows.
TEST_F(StatementBatches, APaymentAddsRowsForThatEmployeeOnly) {
  const std::int64_t id = finalized_march();
  const json before = batch(period_source(id));
  // The payment is tied to A's entry in this period through the SELECT, so it inserts nothing if
  // that entry does not exist.
  sql("INSERT INTO payments (entry_id, amount_cents, method, paid_at) SELECT id, 1000, 'cash', '2025-04-01' "
      "FROM payroll_entries WHERE period_id = " + std::to_string(id) + " AND user_id = 1");
  const json after = batch(period_source(id));
  EXPECT_NE(id_of(after, 1), id_of(before, 1));
  EXPECT_EQ(id_of(after, 2), id_of(before, 2));
  EXPECT_EQ(deliveries(), 3);
  EXPECT_EQ(recipient(after, 1)["status"], "ready");
  EXPECT_NE(row_of(id_of(after, 1), "snapshot").find("\"paid_cents\":1000"), std::string::npos);
}

// A consent counts when employee, normalized phone and sender all match. B's row names another
// sender and therefore changes nothing.
TEST_F(StatementBatches, ConsentIsReadFromTheSenderNumberAndEmployee) {
  const std::int64_t id = finalized_march();
  use_cloud();
  const json prepared = batch(period_source(id));
  EXPECT_EQ(recipient(prepared, 1)["status"], "consent_required");
  EXPECT_EQ(recipient(prepared, 1)["consented"], false);
  sql("INSERT INTO payroll_whatsapp_consents (user_id, phone, sender, consented) VALUES "
      "(1, '+201001234567', '" + std::string(kSender) + "', 1), (2, '+201112345678', 'another', 1)");
  // Consent is looked up again on reading: the batch prepared before the rows existed now shows A
  // as ready, without a new preparation.
  const json status = program.call("whatsapp_batch_status", json{{"batchId", prepared["id"]}});
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(recipient(status["ok"], 1)["status"], "ready");
  EXPECT_EQ(recipient(status["ok"], 1)["consented"], true);
  EXPECT_EQ(recipient(status["ok"], 2)["status"], "consent_required");
  EXPECT_EQ(recipient(status["ok"], 2)["consented"], false);
  // The row itself stays 'ready'.
  EXPECT_EQ(row_of(id_of(prepared, 2), "status"), "ready");
}

// One employee for each status a preview can show here. Problems with a number or a duplicate
// appear in the reply only, and the rows behind them are stored as ready; without a calculation
// there is no row at all.
TEST_F(StatementBatches, StatusesOfAPreview) {
  phone(2, "+20 100 123 4567");  // A's number in its international form
  employee(4, "Employee D", "salary", 0, 300000);
  phone(4, "011 1234 5678");
  phone(3, "01112345678");  // deleted: does not make D's number shared
  employee(5, "Employee E", "salary", 0, 300000);
  // A phone of blanks counts as missing but is shown and stored as typed, as is the invalid
  // "12345". Numbers that can be read are shown in international form.
  phone(5, "  ");
  employee(6, "Employee F", "salary", 0, 300000);
  phone(6, "12345");
  employee(7, "Employee G", "hourly", 0, 0);  // no usable rate
  phone(7, "01223456789");

  const json prepared = batch(preview_source());
  struct Expected {
    std::int64_t uid;
    const char* status;
    const char* phone;
    bool has_row;
  };
  for (const auto& [uid, status, phone, has_row] : {Expected{1, "duplicate_phone", "+201001234567", true},
                                                    Expected{2, "duplicate_phone", "+201001234567", true},
                                                    Expected{4, "ready", "+201112345678", true},
                                                    Expected{5, "missing_phone", "  ", true},
                                                    Expected{6, "invalid_phone", "12345", true},
                                                    Expected{7, "missing_calculation", "+201223456789", false}}) {
    SCOPED_TRACE(uid);
    const json& one = recipient(prepared, uid);
    EXPECT_EQ(one["status"], status);
    EXPECT_EQ(one["phone"], phone);
    // The delivery id and the net amount come and go together: both are null when nothing could be
    // calculated.
    EXPECT_EQ(one["delivery_id"].is_string(), has_row);
    EXPECT_EQ(one["net_cents"].is_number(), has_row);
    if (has_row) {
      EXPECT_EQ(row_of(one["delivery_id"], "status"), "ready");
    }
  }
  EXPECT_EQ(prepared["recipients"].size(), 6u);
  // Six recipients but five rows, since G has no calculation to send.
  EXPECT_EQ(deliveries(), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_whatsapp_deliveries WHERE user_id = 5 AND phone = '  '"), 1);
  const std::string snapshot = text("SELECT snapshot FROM payroll_whatsapp_deliveries WHERE user_id = 4");
  EXPECT_NE(snapshot.find("\"status\":\"preview\""), std::string::npos) << snapshot;
}

// Who is listed follows the selection of the source and not the entries alone: a selected employee
// whose entry is gone is still shown, and an unselected one is left out.
TEST_F(StatementBatches, TheSelectionDecidesWhoIsListed) {
  employee(4, "Employee D", "salary", 0, 300000);
  // A period for A and B only, whose entry for B is gone.
  json detail = generate("2025-03-01", "2025-03-31", json::array(), json::array({1, 2}));
  const std::int64_t id = detail["period"]["id"];
  sql("DELETE FROM payroll_entries WHERE user_id = 2");
  const json prepared = batch(period_source(id));
  ASSERT_EQ(prepared["recipients"].size(), 2u) << prepared.dump();
  EXPECT_EQ(recipient(prepared, 1)["status"], "ready");
  EXPECT_EQ(recipient(prepared, 2)["status"], "missing_calculation");
  EXPECT_EQ(recipient(prepared, 2)["phone"], "+20 111 234 5678");  // as stored
  EXPECT_EQ(recipient(prepared, 2)["net_cents"], nullptr);

  // A preview selecting D and B: A is not listed.
  const json selected = batch(preview_source(json::array({4, 2})));
  ASSERT_EQ(selected["recipients"].size(), 2u) << selected.dump();
  EXPECT_EQ(selected["recipients"][0]["user_id"], 2);  // entry order: by name
  EXPECT_EQ(selected["recipients"][1]["user_id"], 4);
}

// With no entry left to take an order from, the three employees who are not deleted follow by uid.
// The batch itself is still stored, though it has no delivery rows.
TEST_F(StatementBatches, APeriodWithoutEntriesListsEveryoneWithoutARow) {
  employee(4, "Employee D", "salary", 0, 300000);
  const std::int64_t id = generate("2025-03-01", "2025-03-31")["period"]["id"];
  sql("DELETE FROM payroll_entries");
  const json prepared = batch(period_source(id));
  ASSERT_EQ(prepared["recipients"].size(), 3u) << prepared.dump();
  // Appended in uid order.
  for (std::size_t i = 0; i < 3; ++i) {
    const json& one = prepared["recipients"][i];
    EXPECT_EQ(one["user_id"], std::vector<int>({1, 2, 4})[i]);
    EXPECT_EQ(one["status"], "missing_calculation");
    EXPECT_EQ(one["delivery_id"], nullptr);
  }
  EXPECT_EQ(deliveries(), 0);
  EXPECT_EQ(batches(), 1);
}

// Recovery of rows left in 'sending' happens before the locale is checked, so its effect remains
// although the command is refused.
TEST_F(StatementBatches, AnInterruptedSendIsRecoveredFirstEvenWhenTheLocaleFails) {
  // One row stands in the middle of a send and the other has finished, so the test can tell
  // recovery from a change to all rows.
  sql("INSERT INTO payroll_whatsapp_deliveries (id, user_id, phone, snapshot, status, provider_id, updated_at) "
      "VALUES ('old-1', 1, '+201001234567', '{}', 'sending', 'wamid.7', '2025-01-01 00:00:00'), "
      "('old-2', 2, '+201112345678', '{}', 'submitted', NULL, '2025-01-01 00:00:00')");
  EXPECT_EQ(prepare(preview_source(), "fr"), json({{"err", "locale"}}));
  EXPECT_EQ(row_of("old-1", "status"), "uncertain");
  EXPECT_EQ(row_of("old-1", "error_code"), "interrupted");
  // The provider id and the old timestamp survive recovery; status and error code are what change.
  EXPECT_EQ(row_of("old-1", "provider_id"), "wamid.7");
  EXPECT_EQ(row_of("old-1", "updated_at"), "2025-01-01 00:00:00");
  EXPECT_EQ(row_of("old-2", "status"), "submitted");
  EXPECT_EQ(batches(), 0);
}

// Covers refusals from the payroll calculation and a database error while storing. In each case
// both tables must stay empty.
TEST_F(StatementBatches, FailuresLeaveNothingOfTheBatch) {
  // An adjustment for someone outside the run blocks it.
  const json blocked = prepare(preview_source(json::array({1}), json::array({adjustment(2, "Bonus", "earning",
                                                                                        "fixed", 100, 0)})));
  EXPECT_EQ(blocked, json({{"err", "payroll_invalid"}}));
  EXPECT_EQ(prepare(period_source(4242)), json({{"err", "payroll_invalid"}}));
  json too_long = preview_source();
  // March 2025 to January 2027 is 672 days counting both ends, which is more than a run accepts.
  too_long["end_date"] = "2027-01-01";
  EXPECT_EQ(prepare(too_long), json({{"err", "payroll_invalid"}}));
  EXPECT_EQ(deliveries(), 0);
  EXPECT_EQ(batches(), 0);

  // The trigger makes the batch insert fail inside SQLite. Delivery rows belonging to the same
  // preparation must not remain either, or they would stand without a batch.
  sql("CREATE TRIGGER refuse_batches BEFORE INSERT ON payroll_whatsapp_batches BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(prepare(preview_source()), json({{"err", "database"}}));
  EXPECT_EQ(deliveries(), 0);
  EXPECT_EQ(batches(), 0);

  // The id is well formed but names no batch, so the reply is about the missing batch and not
  // about the argument.
  EXPECT_EQ(program.call("whatsapp_batch_status", json{{"batchId", "00000000-0000-4000-8000-000000000000"}}),
            json({{"err", "batch_missing"}}));
}

// Errors in the shape of the source come back with the argument and command named, unlike the
// short codes for a well-formed source that cannot be used.
TEST_F(StatementBatches, AMalformedSourceIsRefusedByTheArgumentReader) {
  EXPECT_EQ(prepare(json{{"kind", "month"}}),
            json({{"err", "invalid args `source` for command `whatsapp_prepare`: unknown variant `month`, "
                          "expected one of `preview`, `period`"}}));
  json no_adjustments = preview_source();
  no_adjustments.erase("adjustments");
  EXPECT_EQ(prepare(no_adjustments),
            json({{"err", "invalid args `source` for command `whatsapp_prepare`: missing field `adjustments`"}}));
  json no_selection = preview_source();
  // user_ids may be left out, unlike adjustments. This preparation succeeds and accounts for the
  // single batch counted at the end.
  no_selection.erase("user_ids");
  EXPECT_TRUE(prepare(no_selection).contains("ok"));
  EXPECT_EQ(prepare(json{{"kind", "period"}}),
            json({{"err", "invalid args `source` for command `whatsapp_prepare`: missing field `period_id`"}}));
  // Sent as raw text because a json object cannot hold the same key twice; the reply is then read
  // with next() instead of call().
  program.send(R"({"cmd":"whatsapp_prepare","id":1,"args":{"locale":"en",)"
               R"("source":{"kind":"period","period_id":1,"period_id":2}}})");
  EXPECT_EQ(program.next(), json::parse(R"({"id":1,"err":"invalid args `source` for command `whatsapp_prepare`: )"
                                        R"(duplicate field `period_id`"})"));
  // The locale is matched by case. No period was generated in this test, yet the reply names the
  // locale, so that check comes before the period is looked up.
  EXPECT_EQ(prepare(period_source(1), "EN"), json({{"err", "locale"}}));
  EXPECT_EQ(batches(), 1);  // the one without a selection
}

}  // namespace
}  // namespace mt::testing
