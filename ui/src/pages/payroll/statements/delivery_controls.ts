// A recipient's delivery controls in the statements list: the employee's
// permission to receive statements on WhatsApp, and the user's verdict on a
// statement whose send could not be told apart.
import { whatsapp_batch_status, whatsapp_resolve_uncertain, whatsapp_set_consent, type Recipient } from '../../../lib/commands';
import { has_unsaved_changes } from '../../../lib/delivery/whatsapp_settings';
import type { StatementsDialogState } from './dialog_state.svelte';
import { whatsapp_error_text } from './error_text';

// Permission belongs to the saved sender: edits not saved yet would record
// it for a connection that may never be.
function settings_edited(dialog: StatementsDialogState): boolean {
  return dialog.config !== null && has_unsaved_changes(dialog.config, dialog.snapshot);
}

// A running send already took every permission as it stood; during it a
// permission can only be removed, which still holds back the statements it
// has not reached.
export function consent_box_disabled(dialog: StatementsDialogState, recipient: Recipient): boolean {
  return (
    dialog.consenting ||
    settings_edited(dialog) ||
    dialog.saving ||
    dialog.resolving ||
    dialog.loading ||
    dialog.preparing ||
    (dialog.sending && !recipient.consented)
  );
}

export async function recipient_consent_toggle(dialog: StatementsDialogState, recipient: Recipient, consented: boolean): Promise<void> {
  const ticket = dialog.batch_ticket();
  if (ticket === null || dialog.consenting || settings_edited(dialog) || (dialog.sending && consented)) return;
  dialog.consenting = true;
  dialog.error = null;
  dialog.consent_changes += 1;
  const sends = dialog.sends;
  try {
    let batch = await whatsapp_set_consent(ticket.batch_id, recipient.user_id, consented);
    if (!dialog.shows(ticket)) return;
    // A send that started or ended meanwhile wrote rows after this answer.
    if (dialog.sends !== sends) batch = await whatsapp_batch_status(ticket.batch_id);
    if (dialog.shows(ticket)) dialog.batch = batch;
  } catch (failure) {
    if (dialog.shows(ticket)) dialog.error = whatsapp_error_text(failure);
  } finally {
    if (dialog.generation === ticket.generation) dialog.consenting = false;
    dialog.consent_changes += 1;
  }
}

// The review waits for a running send in the backend, so it is offered only
// when none runs.
export function review_disabled(dialog: StatementsDialogState): boolean {
  return dialog.held;
}

export async function resolve_uncertain_action(dialog: StatementsDialogState, recipient: Recipient, submitted: boolean): Promise<void> {
  const ticket = dialog.batch_ticket();
  const delivery_id = recipient.delivery_id;
  if (ticket === null || delivery_id === null || review_disabled(dialog)) return;
  dialog.resolving = true;
  dialog.error = null;
  // The last send's count of submitted statements no longer holds.
  dialog.notice = null;
  try {
    await whatsapp_resolve_uncertain(delivery_id, submitted);
    const batch = await whatsapp_batch_status(ticket.batch_id);
    if (dialog.shows(ticket)) dialog.batch = batch;
  } catch (failure) {
    if (dialog.shows(ticket)) dialog.error = whatsapp_error_text(failure);
  } finally {
    if (dialog.generation === ticket.generation) dialog.resolving = false;
  }
}
