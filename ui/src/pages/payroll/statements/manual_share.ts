// Sharing a statement by hand: the PDF is saved where the user picks, then
// the employee's WhatsApp chat opens for the user to attach it. Nothing is
// recorded as sent.
import { open_whatsapp_chat, whatsapp_chat_phone, type Recipient } from '../../../lib/commands';
import { isolated, translate } from '../../../lib/i18n';
import type { StatementsDialogState } from './dialog_state.svelte';
import { exporting, save_statement } from './pdf_exports';
import { can_share } from './recipients';

// An international number: "+", a first digit 1 to 9, 7 to 15 digits in all.
const chat_number = /^\+([1-9]\d{6,14})$/;

// Opens the chat of a recipient whose number the backend confirmed is still
// theirs alone. Anything else than a plain international number is refused
// as a changed connection, before any link is made of it.
export async function open_recipient_chat(batch_id: string, user_id: number): Promise<void> {
  const phone: unknown = await whatsapp_chat_phone(batch_id, user_id);
  const digits = typeof phone === 'string' ? chat_number.exec(phone)?.[1] : undefined;
  if (digits === undefined) throw 'config_changed';
  await open_whatsapp_chat(digits);
}

export async function share_statement_manually(dialog: StatementsDialogState, recipient: Recipient): Promise<void> {
  const batch = dialog.batch;
  const delivery_id = recipient.delivery_id;
  if (batch === null || dialog.busy || delivery_id === null || !can_share(recipient)) return;
  await exporting(dialog, async () => {
    if (!(await save_statement(dialog, { ...recipient, delivery_id }))) return;
    await open_recipient_chat(batch.id, recipient.user_id);
    dialog.notice = translate('payroll.statements.share_hint', { name: isolated(recipient.name) });
  });
}
