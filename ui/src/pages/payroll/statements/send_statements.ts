// Sending the batch from the statements dialog. The send command answers only
// when the whole run is over, so the dialog asks for the batch every second
// meanwhile: that is the send's progress. The dialog stays open until the
// run ends.
import { whatsapp_batch_status, whatsapp_send_batch } from '../../../lib/commands';
import { translate } from '../../../lib/i18n';
import type { BatchTicket, StatementsDialogState } from './dialog_state.svelte';
import { whatsapp_error_text } from './error_text';
import { sendable_count } from './recipients';

export const poll_interval_ms = 1000;

// No confirmation is asked: Send is offered only under a checked connection
// and sends nothing twice. It waits for a running permission change, whose
// answer decides who is sent to.
export function can_send(dialog: StatementsDialogState): boolean {
  return dialog.cloud && dialog.connected && !dialog.held && sendable_count(dialog.batch?.recipients ?? []) > 0;
}

export async function send_statements_action(dialog: StatementsDialogState): Promise<void> {
  const ticket = dialog.batch_ticket();
  if (ticket === null || !can_send(dialog)) return;
  dialog.error = null;
  dialog.notice = null;
  dialog.sending = true;
  dialog.sends += 1;
  const poll = start_progress_poll(dialog, ticket, dialog.sends);
  try {
    const batch = await whatsapp_send_batch(ticket.batch_id);
    poll.stop();
    if (dialog.shows(ticket)) {
      dialog.batch = batch;
      const submitted = batch.recipients.filter((recipient) => recipient.status === 'submitted').length;
      dialog.notice = translate('payroll.whatsapp.completed', { count: submitted, total: batch.recipients.length });
    }
  } catch (failure) {
    poll.stop();
    if (dialog.shows(ticket)) {
      dialog.error = whatsapp_error_text(failure);
      // Whatever failed may be the connection: Send waits for the next check.
      dialog.check = null;
      await reload(dialog, ticket);
    }
  } finally {
    poll.stop();
    dialog.sends += 1;
    if (dialog.generation === ticket.generation) dialog.sending = false;
  }
}

// Shows where the failed run left every row; the error line already says
// what went wrong, so a failing reload adds nothing.
async function reload(dialog: StatementsDialogState, ticket: BatchTicket): Promise<void> {
  try {
    const batch = await whatsapp_batch_status(ticket.batch_id);
    if (dialog.shows(ticket)) dialog.batch = batch;
  } catch {
    // The rows keep what the last poll showed.
  }
}

// An answer shows only while this send runs, the dialog shows its batch, no
// newer answer was shown, and no permission change ran since it was asked:
// the change's own answer is newer than a status read that started before.
function start_progress_poll(dialog: StatementsDialogState, ticket: BatchTicket, sends: number): { stop(): void } {
  let stopped = false;
  let asked = 0;
  let shown = 0;
  const timer = setInterval(() => {
    const number = ++asked;
    const changes = dialog.consent_changes;
    const counts = () =>
      !stopped && number > shown && dialog.sends === sends && !dialog.consenting && dialog.consent_changes === changes && dialog.shows(ticket);
    whatsapp_batch_status(ticket.batch_id).then(
      (batch) => {
        if (!counts()) return;
        shown = number;
        dialog.batch = batch;
      },
      () => {
        // A missed reading is made good by the next one.
      },
    );
  }, poll_interval_ms);
  return {
    stop() {
      stopped = true;
      clearInterval(timer);
    },
  };
}
