// The delivery controls of a batch's recipients through the running program:
// permissions recorded per employee, number and sender, the review of an
// uncertain statement, and the number handed out for sharing by hand.
#include <gtest/gtest.h>

#include <string>

#include "sending_fixture.hpp"

namespace mt::testing {
namespace {

class RecipientControls : public StatementSending {
 protected:
  // Rows come out as user|phone|sender|consented, joined by semicolons. The sorted subquery keeps
  // the text comparable, and COALESCE turns the NULL that group_concat gives for an empty table
  // into ''.
  std::string consents() {
    return text("SELECT COALESCE(group_concat(user_id || '|' || phone || '|' || sender || '|' || consented, ';'), '') "
                "FROM (SELECT * FROM payroll_whatsapp_consents ORDER BY user_id, phone, sender)");
  }

  json resolve(const std::string& delivery_id, bool submitted) {
    return program.call("whatsapp_resolve_uncertain", json{{"deliveryId", delivery_id}, {"submitted", submitted}});
  }

  json chat_phone(std::int64_t uid) {
    return program.call("whatsapp_chat_phone", json{{"batchId", batch_id()}, {"userId", uid}});
  }

  // Writes the uncertain state straight into the row, without a send. The provider_id is filled in
  // so that a test can see whether resolving the row keeps it.
  void uncertain(std::int64_t uid) {
    sql("UPDATE payroll_whatsapp_deliveries SET status = 'uncertain', error_code = 'send_network', "
        "provider_id = 'wamid.9' WHERE id = '" + delivery_of(uid) + "'");
  }
};

// The four employees have agreed before the test begins: 8, 9 and 10 stand at 1 in the full list
// below, though nothing up to there granted them.
TEST_F(RecipientControls, GrantRevokeGrantKeepsOneRowAndTheRecipientIsReadyAgain) {
  const std::string granted = "7|+201001234517|5647382910|1";
  const json revoked = consent(7, false);
  ASSERT_TRUE(revoked.contains("ok")) << revoked.dump();
  EXPECT_EQ(recipient(revoked["ok"], 7)["status"], "consent_required");
  EXPECT_EQ(recipient(revoked["ok"], 7)["consented"], false);
  // Revoking sets consented to 0 and keeps the row; had the row been deleted, this count would be
  // 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_whatsapp_consents WHERE user_id = 7 AND consented = 0"), 1);

  const json again = consent(7, true);
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(recipient(again["ok"], 7)["status"], "ready");
  EXPECT_EQ(recipient(again["ok"], 7)["consented"], true);
  // A permission change replies with the whole batch, the same as whatsapp_batch_status gives
  // right after it.
  EXPECT_EQ(again["ok"], program.call("whatsapp_batch_status", json{{"batchId", batch_id()}})["ok"]);
  EXPECT_EQ(consents(), granted + ";8|+201001234518|5647382910|1;9|+201001234519|5647382910|1;"
                                  "10|+201001234520|5647382910|1");

  // A failed statement without permission shows consent_required too, and
  // failed again once granted.
  sql("UPDATE payroll_whatsapp_deliveries SET status = 'failed', error_code = 'pdf' WHERE id = '" +
      delivery_of(8) + "'");
  // consent_required is shown over the stored status and does not replace it. Had the revocation
  // overwritten failed, the grant could not bring it back.
  EXPECT_EQ(recipient(consent(8, false)["ok"], 8)["status"], "consent_required");
  EXPECT_EQ(recipient(consent(8, true)["ok"], 8)["status"], "failed");
}

TEST_F(RecipientControls, GrantingANumberNowSharedIsRefusedAndRevokingItWorks) {
  // From here 8 and 9 have the same number. The revocation for 8 still goes through, and the list
  // is taken after it, so the refused grant must leave 8 at 0.
  phone(9, local_phone(8));
  ASSERT_TRUE(consent(8, false).contains("ok"));
  const std::string before = consents();
  EXPECT_EQ(consent(8, true), json({{"err", "config_changed"}}));
  EXPECT_EQ(consents(), before);
  // A deleted employee's number is no one's.
  sql("UPDATE users SET deleted_at = '2025-02-01 00:00:00' WHERE uid = 10");
  EXPECT_EQ(consent(10, true), json({{"err", "config_changed"}}));
  EXPECT_EQ(consents(), before);
  // Granting needs the number to be an active employee's alone; revoking does not, so permission
  // can still be withdrawn after the employee is deleted.
  const json revoked = consent(10, false);
  ASSERT_TRUE(revoked.contains("ok")) << revoked.dump();
  EXPECT_EQ(count("SELECT consented FROM payroll_whatsapp_consents WHERE user_id = 10"), 0);
}

TEST_F(RecipientControls, AnyChangeUnderAnotherConfigurationIsRefused) {
  // Each of the three starts from sending_config() and differs in one field, so a mismatch in
  // transport, template or sender is refused on its own, for revoking as well as granting.
  json manual = sending_config();
  manual["transport"] = "manual";
  json other_template = sending_config();
  other_template["template_name"] = "payroll_statement_v2";
  json other_sender = sending_config();
  other_sender["phone_number_id"] = "5647382911";
  const std::string before = consents();
  for (const json& config : {manual, other_template, other_sender}) {
    SCOPED_TRACE(config.dump());
    save_config(config);
    EXPECT_EQ(consent(7, false), json({{"err", "config_changed"}}));
    EXPECT_EQ(consent(7, true), json({{"err", "config_changed"}}));
  }
  EXPECT_EQ(consents(), before);

  // A batch prepared for manual sharing has no sender to agree to.
  save_config(manual);
  batch = prepare();
  // The batch and the saved configuration now agree, so the refusal below does not come from a
  // difference between them.
  EXPECT_EQ(batch["sender"], "");
  EXPECT_EQ(consent(7, true), json({{"err", "config_changed"}}));
  EXPECT_EQ(consents(), before);
}

TEST_F(RecipientControls, UnknownBatchesAndEmployeesAreMissing) {
  // An employee outside the batch gets the same code as a batch that does not exist.
  EXPECT_EQ(consent(42, true), json({{"err", "batch_missing"}}));
  EXPECT_EQ(program.call("whatsapp_set_consent", json{{"batchId", "00000000-0000-4000-8000-000000000000"},
                                                      {"userId", 7},
                                                      {"consented", true}}),
            json({{"err", "batch_missing"}}));
  EXPECT_EQ(chat_phone(42), json({{"err", "batch_missing"}}));
  // The number 1 is not taken for true. The whole text is compared, including the JSON library's
  // own wording.
  EXPECT_EQ(program.call("whatsapp_set_consent", json{{"batchId", batch_id()}, {"userId", 7}, {"consented", 1}}),
            json({{"err", "invalid args `consented` for command `whatsapp_set_consent`: "
                          "[json.exception.type_error.302] type must be boolean, but is number"}}));
}

TEST_F(RecipientControls, AnUncertainStatementIsResolvedOnceEitherWay) {
  uncertain(7);
  uncertain(8);
  EXPECT_EQ(resolve(delivery_of(7), true), json({{"ok", nullptr}}));
  EXPECT_EQ(row(7), "submitted|reviewed_submitted|wamid.9");
  // Only an uncertain row can be resolved, so a second answer is refused whether it repeats the
  // first or reverses it.
  EXPECT_EQ(resolve(delivery_of(7), true), json({{"err", "batch_missing"}}));
  EXPECT_EQ(resolve(delivery_of(7), false), json({{"err", "batch_missing"}}));
  EXPECT_EQ(row(7), "submitted|reviewed_submitted|wamid.9");

  EXPECT_EQ(resolve(delivery_of(8), false), json({{"ok", nullptr}}));
  EXPECT_EQ(row(8), "failed|reviewed_not_sent|wamid.9");
  EXPECT_EQ(resolve(delivery_of(9), false), json({{"err", "batch_missing"}}));  // never uncertain
  EXPECT_EQ(resolve("no-such-delivery", true), json({{"err", "batch_missing"}}));
  EXPECT_EQ(row(9), "ready||");

  // The statement resolved as not sent goes out with the next run; the one
  // resolved as sent does not.
  for (int n = 2; n <= 4; ++n) {
    server.script_for(kMediaTarget, uploaded(n));
    server.script_for(kMessagesTarget, accepted(n));
  }
  const json sent = send();
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();
  EXPECT_EQ(row(7), "submitted|reviewed_submitted|wamid.9");
  // The new send clears reviewed_not_sent and puts its own id in place of wamid.9.
  EXPECT_EQ(row(8), "submitted||wamid.2");
  // After P and T come three pairs of U and S: an upload and a send each for 8, 9 and 10.
  EXPECT_EQ(requests_since(0), "PTUSUSUS");
}

TEST_F(RecipientControls, TheChatNumberIsTheBatchsWhileItIsStillTheEmployeesAlone) {
  EXPECT_EQ(chat_phone(7), json({{"ok", "+201001234517"}}));
  // Open for every transport and any status or permission.
  json manual = sending_config();
  manual["transport"] = "manual";
  save_config(manual);
  // The refused permission change shows that the manual transport is in force; the chat number is
  // given all the same.
  ASSERT_TRUE(consent(8, false).contains("err"));
  EXPECT_EQ(chat_phone(8), json({{"ok", "+201001234518"}}));

  phone(9, local_phone(7));  // 7's number is now shared
  EXPECT_EQ(chat_phone(7), json({{"err", "config_changed"}}));
  phone(8, "0100 999 8888");  // 8's number moved
  EXPECT_EQ(chat_phone(8), json({{"err", "config_changed"}}));
  EXPECT_EQ(request_count(), 0u);
}

}  // namespace
}  // namespace mt::testing
