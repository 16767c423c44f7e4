// Saving statements as PDF files: one through the save dialog, or the whole
// batch into a new folder inside one the user picks. Both mark the dialog as
// exporting (busy, and it stays open) until they end; a cancelled file dialog
// is no failure and says nothing.
import { whatsapp_export_batch, whatsapp_export_statement, type Recipient } from '../../../lib/commands';
import { isolated, translate } from '../../../lib/i18n';
import { open as open_file_dialog, save as save_file_dialog } from '../../../lib/plugins/dialog';
import type { StatementsDialogState } from './dialog_state.svelte';
import { whatsapp_error_text } from './error_text';
import { statement_file_name } from './file_name';

// Also the manual share's frame: it saves the statement before the chat.
export async function exporting(dialog: StatementsDialogState, work: () => Promise<void>): Promise<void> {
  dialog.exporting = true;
  dialog.error = null;
  dialog.notice = null;
  try {
    await work();
  } catch (failure) {
    dialog.error = whatsapp_error_text(failure);
  } finally {
    dialog.exporting = false;
  }
}

// Asks where to save the recipient's statement and saves it there; answers
// false when the user cancelled.
export async function save_statement(dialog: StatementsDialogState, recipient: Recipient & { delivery_id: string }): Promise<boolean> {
  const path = await save_file_dialog({
    defaultPath: statement_file_name(recipient.name, recipient.user_id, dialog.dates),
    filters: [{ name: translate('payroll.whatsapp.pdf_file'), extensions: ['pdf'] }],
  });
  if (path === null) return false;
  await whatsapp_export_statement(recipient.delivery_id, path);
  return true;
}

export async function download_statement_pdf(dialog: StatementsDialogState, recipient: Recipient): Promise<void> {
  const delivery_id = recipient.delivery_id;
  if (dialog.busy || delivery_id === null) return;
  await exporting(dialog, async () => {
    if (await save_statement(dialog, { ...recipient, delivery_id })) {
      dialog.notice = translate('payroll.statements.pdf_saved', { name: isolated(recipient.name) });
    }
  });
}

export async function export_all_statements(dialog: StatementsDialogState): Promise<void> {
  const batch = dialog.batch;
  if (batch === null || dialog.busy) return;
  await exporting(dialog, async () => {
    const folder = await open_file_dialog({ directory: true, title: translate('payroll.whatsapp.export_folder') });
    if (folder === null) return;
    const count = await whatsapp_export_batch(batch.id, folder);
    dialog.notice = translate('payroll.whatsapp.exported', { count });
  });
}
