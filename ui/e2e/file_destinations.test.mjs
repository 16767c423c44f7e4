// Where files go, on the loopback host with the real commands: every file
// dialog starts in the user's Documents folder (the test's dialog queue
// records what each was asked), and a file chosen inside the program's own
// data folder is refused with a text that says so, in English and Arabic.
// Screenshots go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { closeContexts, dialogRequests, dismissToasts, nextDialogRequest, noticeMark, openSidebarPage, queueDialogAnswers, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const dictionaries = {
  en: JSON.parse(readFileSync(resolve('../locales/en.json'), 'utf8')),
  ar: JSON.parse(readFileSync(resolve('../locales/ar.json'), 'utf8')),
};

let host;
const contexts = [];

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

async function openPage(locale) {
  const context = await startBrowser({ viewport: { width: 1200, height: 800 }, locale });
  contexts.push(context);
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

describe('file destinations', () => {
  before(async () => {
    host = await startHost();
  });

  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await host?.stop();
  });

  for (const [language, locale] of [
    ['en', 'en-US'],
    ['ar', 'ar-EG'],
  ]) {
    test(`dialogs propose Documents and the data folder is refused with its own text (${language})`, async () => {
      const words = dictionaries[language];
      const documents = join(host.home, 'Documents');
      const dataFolder = dirname(host.database);
      const refusal = words['error.destination_program_data'];
      const page = await openPage(locale);

      // A backup over the live database: proposed in Documents, refused.
      await openSidebarPage(page, /^(Settings|الإعدادات)/, '[data-settings-page]');
      await page.locator('[data-settings-tab=data]').click();
      await queueDialogAnswers(page, host, [host.database]);
      const backingUp = noticeMark(page);
      await page.getByRole('button', { name: words['settings.backup_now'] }).click();
      await told(page, refusal, { since: backingUp });
      const backup = (await dialogRequests(page, host)).at(-1);
      assert.equal(backup.operation, 'save');
      assert.match(backup.options.defaultPath, /\/morvanta-backup-\d{8}\.enc$/);
      assert.equal(dirname(backup.options.defaultPath), documents);
      await dismissToasts(page);

      // A restore starts in Documents too; cancelled, it changes nothing.
      const before_restore = (await dialogRequests(page, host)).length;
      await page.getByRole('button', { name: words['settings.restore'] }).click();
      await page.getByRole('dialog').getByRole('button', { name: words['settings.restore_confirm'] }).click();
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      // The confirmation closes before the restore asks for its file.
      const restore = await nextDialogRequest(page, host, before_restore);
      assert.equal(restore.operation, 'open');
      assert.equal(restore.options.defaultPath, documents);

      // A CSV export into the data folder: the text says why, not "permission".
      await sql(page, "INSERT OR IGNORE INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (1, '101', 'Amal Nasser', 0, 0, datetime('now'))");
      await sql(page, "INSERT OR IGNORE INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES (datetime('now', 'localtime', 'start of day', '+8 hours'), '101', 1, '', 0, 'A1')");
      await openSidebarPage(page, /^(Attendance|الحضور)/, '[data-attendance-page]');
      await page.locator('[data-row-id]').first().waitFor();
      const inside = join(dataFolder, 'attendance.csv');
      await queueDialogAnswers(page, host, [inside]);
      const exporting = noticeMark(page);
      await page.locator('[data-export-button]').click();
      const refused = await told(page, refusal, { since: exporting });
      assert.equal(refused.kind, 'error');
      assert.equal(existsSync(inside), false);
      const exported = (await dialogRequests(page, host)).at(-1);
      assert.equal(exported.operation, 'save');
      assert.equal(dirname(exported.options.defaultPath), documents);
      await page.screenshot({ path: `${artifacts}/file-destinations-data-folder-${language}.png` });
    });
  }
});
