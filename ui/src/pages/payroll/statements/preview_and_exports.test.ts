// The statement preview's paging and stepping between employees, and the PDF
// downloads, on a fake command bridge whose answers the test releases:
// only the newest page request shows; a cancelled file dialog says nothing.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Batch } from '../../../lib/commands';
import { manual_config, recipient } from './test_fixtures';

vi.mock('../../../lib/transport', () => import('../fake_bridge'));
const dialogs = vi.hoisted(() => ({ save: vi.fn(), open: vi.fn() }));
vi.mock('../../../lib/plugins/dialog', () => dialogs);
const { bridge } = await import('../fake_bridge');
const { StatementsDialogState, open_statement_preview } = await import('./dialog_state.svelte');
const { preview_neighbours } = await import('./preview_state.svelte');
const { download_statement_pdf, export_all_statements } = await import('./pdf_exports');

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void; args: Record<string, unknown> };
let pages: Pending[];

const amal = recipient(1, 'Amal', '+201001234567');
const basem = recipient(2, 'Basem', '+201001234568');
const carim = recipient(3, 'Carim', '', 'missing_calculation');
const dina = recipient(4, 'Dina', '', 'missing_phone');
const batch: Batch = { id: 'b1', currency: 'EGP', connection: 'c', sender: '', recipients: [amal, carim, basem, dina] };

async function opened() {
  const dialog = new StatementsDialogState();
  const opening = dialog.show({ kind: 'period', period_id: 7 }, { start: '2025-03-01', end: '2025-03-31' });
  await opening;
  return dialog;
}

const picture = (delivery_id: unknown, page: unknown) => ({ page, pages: 3, image_data_url: `data:${delivery_id}/${page}` });

beforeEach(() => {
  bridge.calls.length = 0;
  pages = [];
  dialogs.save.mockReset();
  dialogs.open.mockReset();
  bridge.handlers = {
    whatsapp_get_config: () => manual_config,
    whatsapp_prepare: () => batch,
    statement_preview: (args) => new Promise((resolve, reject) => pages.push({ resolve, reject, args })),
    whatsapp_export_statement: () => null,
    whatsapp_export_batch: () => 2,
  };
});

const answer = (index: number) => pages[index].resolve(picture(pages[index].args.deliveryId, pages[index].args.page));

describe('statement preview', () => {
  it('neighbours are the shown recipients that have a statement', () => {
    expect(preview_neighbours(batch.recipients, amal)).toEqual({ previous: null, next: basem });
    expect(preview_neighbours(batch.recipients, basem)).toEqual({ previous: amal, next: dina });
    expect(preview_neighbours([basem], basem)).toEqual({ previous: null, next: null });
    expect(preview_neighbours(batch.recipients, null)).toEqual({ previous: null, next: null });
  });

  it('paging 0 → 1 → 2 shows only the last answer, whatever order they come in', async () => {
    const dialog = await opened();
    open_statement_preview(dialog, amal);
    await vi.waitFor(() => expect(pages).toHaveLength(1));
    answer(0);
    await vi.waitFor(() => expect(dialog.preview.picture).toBe('data:d1/0'));
    void dialog.preview.load(1);
    void dialog.preview.load(2);
    expect(pages.map((page) => page.args)).toEqual([
      { deliveryId: 'd1', page: 0 },
      { deliveryId: 'd1', page: 1 },
      { deliveryId: 'd1', page: 2 },
    ]);
    answer(2);
    await vi.waitFor(() => expect(dialog.preview.picture).toBe('data:d1/2'));
    answer(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(dialog.preview.picture).toBe('data:d1/2');
    expect(dialog.preview.page).toBe(2);
    expect(dialog.preview.loading).toBe(false);
  });

  it('the next employee during a load starts at their first page and drops the pending answer', async () => {
    const dialog = await opened();
    open_statement_preview(dialog, amal);
    open_statement_preview(dialog, basem);
    expect(dialog.preview.picture).toBeNull();
    answer(0);
    answer(1);
    await vi.waitFor(() => expect(dialog.preview.picture).toBe('data:d2/0'));
    expect(dialog.preview.recipient).toBe(basem);
  });

  it('a failed page shows the failure and the retry asks for the same page; closing drops answers', async () => {
    const dialog = await opened();
    open_statement_preview(dialog, amal);
    pages[0].reject('pdf');
    await vi.waitFor(() => expect(dialog.preview.failed).toBe(true));
    void dialog.preview.retry();
    expect(pages[1].args).toEqual({ deliveryId: 'd1', page: 0 });
    dialog.preview.close();
    answer(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(dialog.preview.picture).toBeNull();
    expect(dialog.preview.open).toBe(false);
  });

  it('opens nothing while the dialog is busy or for a recipient without a statement', async () => {
    const dialog = await opened();
    open_statement_preview(dialog, carim);
    dialog.exporting = true;
    open_statement_preview(dialog, amal);
    expect(dialog.preview.open).toBe(false);
    expect(pages).toHaveLength(0);
  });
});

describe('PDF downloads', () => {
  it('offers the statement under its name and says where it went', async () => {
    const dialog = await opened();
    dialogs.save.mockResolvedValue('/home/a/statement.pdf');
    dialog.error = 'old';
    await download_statement_pdf(dialog, amal);
    expect(dialogs.save).toHaveBeenCalledWith({
      defaultPath: 'MorvantaTime_Amal_1_2025-03-01_2025-03-31.pdf',
      filters: [{ name: 'PDF statement', extensions: ['pdf'] }],
    });
    expect(bridge.calls.find((call) => call.name === 'whatsapp_export_statement')?.args).toEqual({
      deliveryId: 'd1',
      path: '/home/a/statement.pdf',
    });
    expect(dialog.notice).toBe('Saved the PDF for Amal.');
    expect(dialog.error).toBeNull();
    expect(dialog.exporting).toBe(false);
  });

  it('a cancelled dialog writes nothing and says nothing; a failure is the error line', async () => {
    const dialog = await opened();
    dialogs.save.mockResolvedValue(null);
    await download_statement_pdf(dialog, amal);
    expect(bridge.calls.some((call) => call.name === 'whatsapp_export_statement')).toBe(false);
    expect(dialog.notice).toBeNull();

    dialogs.save.mockResolvedValue('/data/attendance.db');
    bridge.handlers.whatsapp_export_statement = () => Promise.reject('pdf_save');
    await download_statement_pdf(dialog, amal);
    expect(dialog.error).toBe('Could not save the PDF to this location.');
    expect(dialog.exporting).toBe(false);
  });

  it('all PDFs go to a folder the user picks, with the count', async () => {
    const dialog = await opened();
    dialogs.open.mockResolvedValue('/home/a/out');
    await export_all_statements(dialog);
    expect(dialogs.open).toHaveBeenCalledWith({ directory: true, title: 'Choose a folder for payroll statements' });
    expect(bridge.calls.find((call) => call.name === 'whatsapp_export_batch')?.args).toEqual({ batchId: 'b1', directory: '/home/a/out' });
    expect(dialog.notice).toBe('Saved 2 PDFs in a new MorvantaTime subfolder inside your selected folder.');
  });
});
