// Batch sending through the running program on a fake Graph API: what each
// answer of the service makes of a recipient's outbox row, which requests a
// run makes and when it stops, the message it sends, the checks between
// upload and send, the refusals before any request, and a process killed in
// the middle of a request, after which no statement goes out twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.hpp"
#include "sending_fixture.hpp"
#include "statements/payroll_pdf.hpp"

namespace mt::testing {
namespace {

using Answer = FakeHttpServer::Answer;

// Saved as payroll-statements.json, this makes every PDF of a run fail, so the four rows end as
// failed|pdf| and nothing is uploaded.
constexpr const char* kBadLogo = R"({"company_name": "Nile", "logo_data_url": "data:image/png;base64,AAAA"})";

// The tests compare two views of a batch: rows() reads what is stored, statuses() what a reply
// shows. They can differ, since a reply shows consent_required for a row still stored as ready.
class BatchSending : public StatementSending {
 protected:
  // Every row of the batch, in uid order.
  std::vector<std::string> rows() {
    std::vector<std::string> all;
    for (const std::int64_t uid : kRecipientUids) all.push_back(row(uid));
    return all;
  }

  // The statuses the reply shows, in uid order.
  static std::vector<std::string> statuses(const json& batch) {
    std::vector<std::string> all;
    for (const std::int64_t uid : kRecipientUids) all.push_back(recipient(batch, uid)["status"].get<std::string>());
    return all;
  }

  // Cuts each row at its first bar, so "failed|http_400|" gives "failed". The expected rows then
  // serve for the reply too, as long as every recipient has given permission.
  static std::vector<std::string> row_statuses(const std::vector<std::string>& rows) {
    std::vector<std::string> all;
    for (const auto& one : rows) all.push_back(one.substr(0, one.find('|')));
    return all;
  }

  // A row outside the batch under test, as if a run had stopped in mid-send. Whether it turns
  // uncertain tells if the marking of interrupted rows ran. The id is fixed, so the row must be
  // deleted before the next insert.
  void a_row_left_sending_elsewhere() {
    sql("INSERT INTO payroll_whatsapp_deliveries (id, user_id, phone, snapshot, status) "
        "VALUES ('elsewhere', 7, '+201001234517', '{}', 'sending')");
  }
};

// One run: the answers to its uploads and sends in order, the rows it leaves
// and the requests the fake saw.
struct SendRound {
  // Uploads and sends are queued apart, each for its own target, so their interleaving is the
  // program's doing. A refused upload has no send: two uploads and one send make "PTUSU".
  std::vector<Answer> uploads;
  std::vector<Answer> sends;
  std::vector<std::string> rows;
  std::string requests;
};

// An error naming 131026 fails its own row and the run goes on. An HTTP error without a code, the
// rate limit or an unclear outcome of a send ends the run, and the rows behind stay ready.
TEST_F(BatchSending, EachAnswerOfTheServiceGivesItsRowAndDecidesWhetherTheRunGoesOn) {
  const std::string ok1 = "submitted||wamid.1", ok2 = "submitted||wamid.2", ok3 = "submitted||wamid.3",
                    ok4 = "submitted||wamid.4", ready = "ready||";
  // Brackets nested 100000 deep, which close properly: the text is refused for its depth, not for
  // broken syntax. The upload case buries code 131026 beside it, and the row must still say
  // http_400.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* what;
    bool bad_logo;
    // The runs of one case build on each other: the second starts from the rows the first left.
    std::vector<SendRound> runs;
  };
  // The cases with two runs show what is tried again. After the rate limit the failed row goes out
  // with the two ready ones, hence three uploads. After the dropped send the uncertain row is
  // passed over, and only the last two go out.
  const std::vector<Case> cases = {
      {"all accepted",
       false,
       {{{uploaded(1), uploaded(2), uploaded(3), uploaded(4)},
         {accepted(1), accepted(2), accepted(3), accepted(4)},
         {ok1, ok2, ok3, ok4},
         "PTUSUSUSUS"}}},
      {"an unreadable logo", true, {{{}, {}, {"failed|pdf|", "failed|pdf|", "failed|pdf|", "failed|pdf|"}, "PT"}}},
      {"upload 400 without a code",
       false,
       {{{uploaded(1), Answer::whole(400, "Bad Request", "text/plain")},
         {accepted(1)},
         {ok1, "failed|http_400|", ready, ready},
         "PTUSU"}}},
      {"upload 400 naming 131026",
       false,
       {{{uploaded(1), refused(400, 131026), uploaded(3), uploaded(4)},
         {accepted(1), accepted(3), accepted(4)},
         {ok1, "failed|meta_131026|", ok3, ok4},
         "PTUSUUSUS"}}},
      {"send 503",
       false,
       {{{uploaded(1), uploaded(2)},
         {accepted(1), Answer::whole(503, "Service Unavailable", "text/plain")},
         {ok1, "uncertain|http_503|", ready, ready},
         "PTUSUS"}}},
      {"send 400 naming 131026",
       false,
       {{{uploaded(1), uploaded(2), uploaded(3), uploaded(4)},
         {accepted(1), refused(400, 131026), accepted(3), accepted(4)},
         {ok1, "failed|meta_131026|", ok3, ok4},
         "PTUSUSUSUS"}}},
      {"a rate limit on a send",
       false,
       {{{uploaded(1), uploaded(2)},
         {accepted(1), refused(429, 130429)},
         {ok1, "failed|meta_130429|", ready, ready},
         "PTUSUS"},
        {{uploaded(5), uploaded(6), uploaded(7)},
         {accepted(2), accepted(3), accepted(4)},
         {ok1, ok2, ok3, ok4},
         "PTUSUSUS"}}},
      {"a dropped send",
       false,
       {{{uploaded(1), uploaded(2)}, {accepted(1), Answer::dropped()}, {ok1, "uncertain|send_network|", ready, ready},
         "PTUSUS"},
        {{uploaded(3), uploaded(4)},
         {accepted(3), accepted(4)},
         {ok1, "uncertain|send_network|", ok3, ok4},
         "PTUSUS"}}},
      {"200 with no message",
       false,
       {{{uploaded(1), uploaded(2)},
         {accepted(1), Answer::whole(200, R"({"messages": []})")},
         {ok1, "uncertain|send_response|", ready, ready},
         "PTUSUS"}}},
      // Replies past the bounds of every outside text count as no JSON.
      {"send 200 nested past the bounds",
       false,
       {{{uploaded(1), uploaded(2)},
         {accepted(1), Answer::whole(200, R"({"messages": )" + deep + "}")},
         {ok1, "uncertain|send_response|", ready, ready},
         "PTUSUS"}}},
      {"upload 400 nested past the bounds",
       false,
       {{{uploaded(1), Answer::whole(400, R"({"error": {"code": 131026, "message": )" + deep + "}}")},
         {accepted(1)},
         {ok1, "failed|http_400|", ready, ready},
         "PTUSU"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts every row back to ready, so that a case does not inherit the outcome of the one before.
    sql("UPDATE payroll_whatsapp_deliveries SET status = 'ready', error_code = NULL, provider_id = NULL");
    if (c.bad_logo) write_file(data_dir() + "/payroll-statements.json", kBadLogo);
    for (std::size_t n = 0; n < c.runs.size(); ++n) {
      SCOPED_TRACE("run " + std::to_string(n + 1));
      const SendRound& round = c.runs[n];
      for (const auto& answer : round.uploads) server.script_for(kMediaTarget, answer);
      for (const auto& answer : round.sends) server.script_for(kMessagesTarget, answer);
      // Counted anew for each run, because the fake keeps the requests of earlier runs and cases.
      const std::size_t before = request_count();
      const json reply = send();
      // A run that stopped early still replies ok; what went wrong is told by the rows.
      ASSERT_TRUE(reply.contains("ok")) << reply.dump();
      EXPECT_EQ(rows(), round.rows);
      EXPECT_EQ(statuses(reply["ok"]), row_statuses(round.rows));
      EXPECT_EQ(requests_since(before), round.requests);
    }
    if (c.bad_logo) {
      // The logo file would otherwise stay for the next cases and fail their PDFs as well.
      ASSERT_EQ(std::remove((data_dir() + "/payroll-statements.json").c_str()), 0);
    }
  }
  expect_no_token_logged();
}

TEST_F(BatchSending, ABatchAlreadySubmittedMakesNoRequest) {
  for (int n = 1; n <= 4; ++n) {
    server.script_for(kMediaTarget, uploaded(n));
    server.script_for(kMessagesTarget, accepted(n));
  }
  const json first = send();
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  const std::size_t before = request_count();
  // With nothing left to send, even the P and T checks are skipped, and the reply equals the one
  // that ended the first run.
  EXPECT_EQ(send(), first);
  EXPECT_EQ(request_count(), before);
}

TEST_F(BatchSending, TheMessageCarriesTheSnapshotsNameThePeriodAndTheFileName) {
  // Renamed after preparation: the statement keeps the name it was made with.
  sql("UPDATE users SET name = 'Someone Else' WHERE uid = 7");
  server.script_for(kMediaTarget, uploaded(1));
  server.script_for(kMessagesTarget, accepted(1));
  // With three permissions withdrawn only 7 is sent, so the requests are P, T, one upload at index
  // 2 and one send at index 3.
  for (const std::int64_t uid : {8, 9, 10}) ASSERT_TRUE(consent(uid, false).contains("ok"));
  ASSERT_TRUE(send().contains("ok"));
  ASSERT_EQ(requests_since(0), "PTUS");

  const auto requests = server.requests();
  const auto& upload = requests[2];
  EXPECT_EQ(upload.method, "POST");
  EXPECT_NE(upload.body.find("filename=\"MorvantaTime_2025-01-01_2025-01-31_7.pdf\""), std::string::npos);
  // The blank line ends the headers of the form part, so %PDF- must be the first bytes of the file
  // itself.
  EXPECT_NE(upload.body.find("Content-Type: application/pdf\r\n\r\n%PDF-"), std::string::npos);
  EXPECT_EQ(upload.header("authorization"), std::string("Bearer ") + kSendToken);

  const json message = json::parse(requests[3].body);
  // The number goes out without the plus sign it has in the database.
  EXPECT_EQ(message["to"], "201001234517");
  EXPECT_EQ(message["template"]["name"], "morvantatime_payroll");
  EXPECT_EQ(message["template"]["language"]["code"], "en_US");
  // The id is the one the upload was answered with, which ties the message to the file just
  // uploaded; the file name is repeated from the upload.
  const json& document = message["template"]["components"][0]["parameters"][0]["document"];
  EXPECT_EQ(document, json({{"id", "media-1"}, {"filename", "MorvantaTime_2025-01-01_2025-01-31_7.pdf"}}));
  const json& texts = message["template"]["components"][1]["parameters"];
  EXPECT_EQ(texts[0]["text"], "Employee A");
  EXPECT_EQ(texts[1]["text"], "01/01/2025 \u2013 31/01/2025");
}

TEST_F(BatchSending, ANumberNoLongerTheEmployeesAloneIsNotUploaded) {
  phone(8, "0100 999 8888");  // changed
  // 9's own number has not changed, but sharing it with 10 rules out both. With 8 moved, only 7 is
  // left, so one upload and one send are scripted.
  phone(10, local_phone(9));  // given to a second active employee
  server.script_for(kMediaTarget, uploaded(1));
  server.script_for(kMessagesTarget, accepted(1));
  const json reply = send();
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(rows(), std::vector<std::string>({"submitted||wamid.1", "changed_recipient||", "changed_recipient||",
                                              "changed_recipient||"}));
  EXPECT_EQ(requests_since(0), "PTUS");
}

TEST_F(BatchSending, PermissionRemovedDuringTheUploadStopsThatSend) {
  server.script_for(kMediaTarget, uploaded(1).held());
  // Three sends are scripted for four uploads, as the send for 7 must not happen.
  for (int n = 2; n <= 4; ++n) {
    server.script_for(kMediaTarget, uploaded(n));
    server.script_for(kMessagesTarget, accepted(n));
  }
  // Sent without waiting for the reply, so that the test can act while the run is under way. The
  // id marks the reply that is read later.
  program.send(json{{"cmd", "whatsapp_send_batch"}, {"args", {{"batchId", batch_id()}}}, {"id", 1}}.dump());
  server.wait_for_requests(3);  // the check, then the first upload, held
  // The revocation has to be answered while the upload is still held. Releasing first would let
  // the send for 7 start before the permission is gone.
  const json revoked = consent(7, false);
  ASSERT_TRUE(revoked.contains("ok")) << revoked.dump();
  server.release();
  const json sent = program.next();
  ASSERT_EQ(sent["id"], 1);
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();
  EXPECT_EQ(recipient(sent["ok"], 7)["status"], "consent_required");
  // The row of 7 stays ready although the reply shows consent_required, so stopping the send costs
  // it nothing.
  EXPECT_EQ(rows(), std::vector<std::string>({"ready||", "submitted||wamid.2", "submitted||wamid.3",
                                              "submitted||wamid.4"}));
  // The two U in a row are 7's upload, which no send follows, and then 8's.
  EXPECT_EQ(requests_since(0), "PTUUSUSUS");
}

TEST_F(BatchSending, RefusalsBeforeAnyRequestLeaveTheRowsButRecoverAnInterruptedOne) {
  struct Case {
    const char* what;
    json config;
    std::string batch_id;
    const char* code;
    // True where the command got as far as marking interrupted rows before it refused. Manual
    // transport is refused ahead of that step, an unknown batch after it.
    bool recovers;  // the interrupted marking ran first
  };
  json other_language = sending_config();
  other_language["template_language"] = "ar";
  json not_consented = sending_config();
  not_consented["employees_consented"] = false;
  json manual = sending_config();
  manual["transport"] = "manual";
  const std::vector<Case> cases = {
      {"the template language changed", other_language, batch_id(), "config_changed", true},
      {"employees did not agree", not_consented, batch_id(), "consent_required", true},
      {"manual sharing", manual, batch_id(), "official_connection_required", false},
      {"no such batch", sending_config(), "00000000-0000-4000-8000-000000000000", "batch_missing", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Planted again for each case, since the marking changes it and the case deletes it at the
    // end.
    a_row_left_sending_elsewhere();
    save_config(c.config);
    EXPECT_EQ(program.call("whatsapp_send_batch", json{{"batchId", c.batch_id}}), json({{"err", c.code}}));
    EXPECT_EQ(text("SELECT status || '|' || COALESCE(error_code, '') FROM payroll_whatsapp_deliveries "
                   "WHERE id = 'elsewhere'"),
              c.recovers ? "uncertain|interrupted" : "sending|");
    sql("DELETE FROM payroll_whatsapp_deliveries WHERE id = 'elsewhere'");
    // The batch's own rows were ready, not sending, so the marking passes them by.
    EXPECT_EQ(rows(), std::vector<std::string>(4, "ready||"));
  }
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(BatchSending, AFailedSenderCheckEndsTheRunBeforeAnyUpload) {
  server.script_for(phones_check_target(), Answer::whole(200, R"({"data": []})"));
  // The check is answered with 200 but lists no numbers. Unlike the failure of a single statement,
  // this fails the whole command with err, and the T check is not made.
  EXPECT_EQ(send(), json({{"err", "sender_missing"}}));
  EXPECT_EQ(rows(), std::vector<std::string>(4, "ready||"));
  EXPECT_EQ(requests_since(0), "P");
}

TEST_F(BatchSending, AFailedStatusWriteEndsTheCommandWithTheRowAlreadyUncertain) {
  // The trigger refuses only a change to submitted. The earlier change to sending and the later
  // one to uncertain still go through, so just the recording of the accepted send fails.
  sql("CREATE TRIGGER refuse_submitted BEFORE UPDATE OF status ON payroll_whatsapp_deliveries "
      "WHEN NEW.status = 'submitted' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  server.script_for(kMediaTarget, uploaded(1));
  server.script_for(kMessagesTarget, accepted(1));
  EXPECT_EQ(send(), json({{"err", "database"}}));
  // The service has accepted the message, so the row must not fall back to ready, or the next run
  // would send it twice. Its wamid.1 is not kept.
  EXPECT_EQ(rows(), std::vector<std::string>({"uncertain|interrupted|", "ready||", "ready||", "ready||"}));
  EXPECT_EQ(requests_since(0), "PTUS");
}

TEST_F(BatchSending, AKillDuringAnUploadLeavesTheRowReadyAndItIsSentOnceLater) {
  server.script_for(kMediaTarget, Answer::stalled());
  program.send(json{{"cmd", "whatsapp_send_batch"}, {"args", {{"batchId", batch_id()}}}}.dump());
  // P, T and the stalled upload make three; the kill comes before any message is sent.
  server.wait_for_requests(3);
  program.kill_now();
  // A row is not marked sending until its upload is done, which is why this one can simply be
  // tried again.
  EXPECT_EQ(rows(), std::vector<std::string>(4, "ready||"));

  program.restart();
  for (int n = 1; n <= 4; ++n) {
    server.script_for(kMediaTarget, uploaded(n));
    server.script_for(kMessagesTarget, accepted(n));
  }
  const json reply = send();
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(rows(), std::vector<std::string>({"submitted||wamid.1", "submitted||wamid.2", "submitted||wamid.3",
                                              "submitted||wamid.4"}));
  // The first piece is the killed run, the second the full run after the restart, which repeats
  // the checks and uploads 7's file again.
  EXPECT_EQ(requests_since(0), "PTU" "PTUSUSUSUS");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_whatsapp_deliveries"), 4);
  expect_no_token_logged();
}

TEST_F(BatchSending, AKillDuringASendMakesTheRowUncertainAndItIsNeverSentAgain) {
  server.script_for(kMediaTarget, uploaded(1));
  server.script_for(kMessagesTarget, Answer::stalled());
  program.send(json{{"cmd", "whatsapp_send_batch"}, {"args", {{"batchId", batch_id()}}}}.dump());
  // The fourth request is the send itself, so the kill falls where the service may or may not have
  // taken the message.
  server.wait_for_requests(4);
  program.kill_now();
  // The mark is stored before the request goes out. It is all that is left after a kill to show
  // that a send had begun.
  EXPECT_EQ(row(7), "sending||");

  program.restart();
  // The next preparation meets the same rows and recovers the interrupted one.
  batch = prepare();
  EXPECT_EQ(recipient(batch, 7)["status"], "uncertain");
  EXPECT_EQ(recipient(batch, 7)["error_code"], "interrupted");
  // Only 8, 9 and 10 are still to go, so the answers start at 2.
  for (int n = 2; n <= 4; ++n) {
    server.script_for(kMediaTarget, uploaded(n));
    server.script_for(kMessagesTarget, accepted(n));
  }
  ASSERT_TRUE(send().contains("ok"));
  // The second run finds nothing to send and adds no request: the list below holds one set of
  // checks after the restart. An uncertain row does not count as work left.
  ASSERT_TRUE(send().contains("ok"));
  EXPECT_EQ(rows(), std::vector<std::string>({"uncertain|interrupted|", "submitted||wamid.2", "submitted||wamid.3",
                                              "submitted||wamid.4"}));
  EXPECT_EQ(requests_since(0), "PTUS" "PTUSUSUS");
  // One send per statement over both runs.
  std::vector<std::string> recipients;
  // Collects the receiver of every send the fake saw, the stalled one included, so a repeated send
  // would show up as a fifth entry.
  for (const auto& request : server.requests()) {
    if (request.target == kMessagesTarget) recipients.push_back(json::parse(request.body)["to"]);
  }
  EXPECT_EQ(recipients, std::vector<std::string>({"201001234517", "201001234518", "201001234519", "201001234520"}));
  // Preparing again met the rows already there and added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_whatsapp_deliveries"), 4);
  expect_no_token_logged();
}

// The result has two layers. A job that throws leaves the outer one empty; a job that returns an
// error fills it with that error, and a finished job with its value.
TEST(RenderingWorker, AJobThatEndsAbnormallyGivesNoResultAndAPanicLine) {
  std::vector<std::string> lines;
  auto previous = log::set_sink([&](log::Level, std::string_view, std::string_view message) {
    lines.emplace_back(message);
  });
  const auto thrown = statements::run_render_job([]() -> Result<int> { throw std::runtime_error("no glyphs"); });
  const auto failed = statements::run_render_job([]() -> Result<int> { return fail(std::string("pdf")); });
  const auto drawn = statements::run_render_job([]() -> Result<int> { return 3; });
  // The sink writes to a local vector, so it is put back before the checks: a failed ASSERT
  // returns at once and would leave the log pointing at a vector that is gone.
  log::set_sink(previous);
  EXPECT_FALSE(thrown.has_value());
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->error(), "pdf");
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(**drawn, 3);
  // Only the exception is logged; the job that returned "pdf" reports through its result alone.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "PANIC [morvantatime@3.0.0]: no glyphs at unknown");
}

}  // namespace
}  // namespace mt::testing
