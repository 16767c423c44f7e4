// The USB import dialog in headless Chromium against the real program: the
// dialog is served alone by the interface's own build tool, which forwards the
// bridge and the event stream to the loopback host; the last cases run it from
// the Attendance page of the whole program. Only the native file dialog is
// answered at the bridge, with a file this test writes. Screenshots of each step in English and Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createServer } from 'vite';
import { atWindowSizes, closeContexts, noticeMark, openHostPage, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { analyseFromPalette, usbImportStep as step } from './usb_import_steps.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
let server;
let serverOrigin;
const contexts = [];

// An attendance export as a terminal writes it: tab-separated, no header.
function attendanceFile(name, lines, day) {
  const rows = Array.from({ length: lines }, (_, n) => {
    const user = 1001 + (n % 3);
    const minute = String(n % 60).padStart(2, '0');
    const hour = String(6 + Math.floor(n / 60) % 12).padStart(2, '0');
    const date = `2024-03-${String(day + Math.floor(n / 720)).padStart(2, '0')}`;
    return `${user}\t${date} ${hour}:${minute}:00\t1\t${n % 2}\t1\t0`;
  });
  const path = join(host.root, name);
  writeFileSync(path, `${rows.join('\r\n')}\r\n`);
  return path;
}

async function openDialog(language, file) {
  const context = await startBrowser({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  const page = await context.newPage();
  await page.route('**/ipc/plugin%3Adialog%7Copen', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(file) }),
  );
  // The build tool compiles the modules on the first request (and may reload
  // the page once it has bundled the dependencies): on a loaded machine that
  // takes longer than a page load normally may.
  await page.goto(`${serverOrigin}/e2e/harness/usb_import.html?lang=${language}#mt-token=${host.token}`, { waitUntil: 'commit' });
  await page.locator('[data-usb-import=select]').waitFor({ timeout: 180_000 });
  return page;
}

const settled = (page) =>
  page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

// The confirm step read whole: the dialog inside the window, each tile's
// figure and caption inside the tile.
async function confirmReadWhole(page, size) {
  const dialog = await page.locator('[data-usb-import=confirm]').boundingBox();
  assert.ok(dialog.y >= 0 && dialog.y + dialog.height <= size.height, `the dialog at ${size.name}: ${JSON.stringify(dialog)}`);
  for (const tile of await page.locator('[data-tile]').all()) {
    const box = await tile.boundingBox();
    for (const part of await tile.locator('span').all()) {
      const inner = await part.boundingBox();
      assert.ok(
        inner.x >= box.x && inner.x + inner.width <= box.x + box.width && inner.y + inner.height <= box.y + box.height,
        `${await part.innerText()} at ${size.name}`,
      );
    }
  }
}

describe('USB import dialog', { timeout: 600_000 }, () => {
  before(async () => {
    host = await startHost();
    const forward = { target: host.origin, headers: { origin: host.origin } };
    server = await createServer({
      configFile: resolve('vite.config.ts'),
      logLevel: 'error',
      server: { host: '127.0.0.1', port: 0, strictPort: false, proxy: { '/ipc': forward, '/events': forward } },
    });
    await server.listen();
    const address = server.httpServer.address();
    serverOrigin = `http://127.0.0.1:${address.port}`;
  });

  after(async () => {
    await closeContexts(contexts);
    await server?.close();
    await host?.stop();
  });

  test('chooses, previews, analyses and imports a terminal file with progress; English', async () => {
    const file = attendanceFile('1_attlog.dat', 4500, 4);
    const page = await openDialog('en', file);
    // One of the three users is known to the register.
    await sqlThroughPage(page, host, "INSERT INTO users (uid, user_id, name) VALUES (1, '1001', 'Amal Nasser')");
    await page.screenshot({ path: `${artifacts}/usb-import-select-en.png` });

    await page.getByRole('button', { name: 'Choose File' }).click();
    await step(page, 'preview');
    const headings = await page.getByRole('columnheader').allInnerTexts();
    assert.deepEqual(headings.slice(0, 4), ['1001', '2024-03-04 06:00:00', '1', '0']);
    assert.equal(await page.locator('[data-preview-table] tbody tr').count(), 9);
    const summary = await page.locator('dl').innerText();
    assert.match(summary, /Attendance/);
    assert.match(summary, /4500/);
    assert.match(summary, /Tab \(\\t\)/);
    await settled(page);
    await page.screenshot({ path: `${artifacts}/usb-import-preview-en.png` });

    await page.getByRole('button', { name: 'Analyze' }).click();
    await step(page, 'confirm');
    const tiles = await page.locator('[data-tile]').allInnerTexts();
    assert.equal(tiles.length, 4);
    assert.match(tiles[0], /4500\s+Total Records/);
    assert.match(tiles[1], /4500\s+New records: 4500/);
    // 3000 punches of the two users the register does not know.
    assert.match(tiles[3], /^2\s+Unknown users: 2 \(3000 punches\)$/);
    await page.screenshot({ path: `${artifacts}/usb-import-confirm-en.png` });
    await atWindowSizes(page, `${artifacts}/usb-import-confirm-en`, (size) => confirmReadWhole(page, size));

    // The import is held at the bridge until the importing screen is pictured.
    let release;
    const held = new Promise((resolvePromise) => (release = resolvePromise));
    await page.route('**/ipc/execute_usb_import', async (route) => {
      await held;
      await route.continue();
    });
    const importing = noticeMark(page);
    await page.getByRole('button', { name: 'Import' }).click();
    await step(page, 'importing');
    assert.equal(await page.locator('[data-progress-figures]').innerText(), '0 / 0 (0%)');
    assert.equal(await page.locator('[data-progress-stage]').innerText(), 'Starting');
    await settled(page);
    await page.screenshot({ path: `${artifacts}/usb-import-importing-en.png` });
    release();

    await step(page, 'done');
    const notice = await told(page, 'Successfully imported 4500 records', { since: importing });
    assert.equal(notice.kind, 'success');
    await settled(page);
    await page.screenshot({ path: `${artifacts}/usb-import-done-en.png` });
    // The done screen closes by itself; the page was told to reload once.
    await page.waitForFunction(() => window.__usb.closed === 1);
    assert.equal(await page.evaluate(() => window.__usb.completed), 1);
    const [stored] = await sqlThroughPage(
      page,
      host,
      "SELECT COUNT(*) AS c, COUNT(DISTINCT user_id) AS users FROM attendance WHERE device_serial = 'USB_IMPORT' AND source = 'usb_import'",
    );
    assert.deepEqual(stored, { c: 4500, users: 3 });
  });

  test('Arabic: right to left; a file already imported leaves Import disabled; a file the backend cannot read stays on choose', async () => {
    // A user file whose users the register holds already: nothing is new.
    const known = join(host.root, 'user.dat');
    writeFileSync(known, '50\t1050\tSalma Adel\t0\t\t1\t0\n51\t1051\tYara Said\t14\t\t1\t0\n');
    const page = await openDialog('ar', known);
    await sqlThroughPage(page, host, "INSERT INTO users (uid, user_id, name) VALUES (50, '1050', 'Salma Adel'), (51, '1051', 'Yara Said')");
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await page.screenshot({ path: `${artifacts}/usb-import-select-ar.png` });
    await page.getByRole('button', { name: 'اختيار ملف' }).click();
    await step(page, 'preview');
    const box = await page.getByRole('columnheader').first().boundingBox();
    const last = await page.getByRole('columnheader').last().boundingBox();
    assert.ok(box.x > last.x, 'the first column stands on the right');
    await settled(page);
    await page.screenshot({ path: `${artifacts}/usb-import-preview-ar.png` });
    await page.getByRole('button', { name: 'تحليل' }).click();
    await step(page, 'confirm');
    const tiles = await page.locator('[data-tile]').allInnerTexts();
    assert.equal(tiles.length, 3);
    assert.match(tiles[1], /^0/);
    assert.match(tiles[2], /^2/);
    assert.equal(await page.getByRole('button', { name: 'استيراد', exact: true }).isDisabled(), true);
    await page.screenshot({ path: `${artifacts}/usb-import-confirm-ar.png` });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__usb.closed === 1);
    await page.locator('[data-usb-import]').waitFor({ state: 'detached' });

    // A path that names no file: the backend's failure is the notice.
    const broken = await openDialog('ar', join(host.root, 'missing.dat'));
    const choosing = noticeMark(broken);
    await broken.getByRole('button', { name: 'اختيار ملف' }).click();
    const notice = await told(broken, 'فشل الاستيراد:', { since: choosing });
    assert.equal(notice.kind, 'error');
    await step(broken, 'select');
    await settled(broken);
    await broken.screenshot({ path: `${artifacts}/usb-import-error-ar.png` });

    // Five punches of two users nobody knows: both figures, in Arabic.
    const strangers = join(host.root, 'strangers.dat');
    writeFileSync(
      strangers,
      ['8801\t2024-08-05 08:00:00', '8801\t2024-08-05 17:00:00', '8801\t2024-08-06 08:00:00', '8802\t2024-08-05 08:00:00', '8802\t2024-08-05 17:00:00']
        .map((line) => `${line}\t1\t0\t1\t0\r\n`)
        .join(''),
    );
    const unknown = await openDialog('ar', strangers);
    await unknown.getByRole('button', { name: 'اختيار ملف' }).click();
    await step(unknown, 'preview');
    await unknown.getByRole('button', { name: 'تحليل' }).click();
    await step(unknown, 'confirm');
    const caption = await unknown.locator('[data-tile="unknown-users"]').innerText();
    assert.match(caption, /^2\s+مستخدمون غير معروفين: 2 \(5 من البصمات\)$/);
    await settled(unknown);
    await unknown.screenshot({ path: `${artifacts}/usb-import-confirm-unknown-ar.png` });
    await atWindowSizes(unknown, `${artifacts}/usb-import-confirm-unknown-ar`, (size) => confirmReadWhole(unknown, size));
  });

  // The terminal's number 7001 is employee E7001's. The dialog opens on
  // "not known" even with one terminal registered: a file from a terminal
  // read only by USB must not take that one's mappings unasked. Named, the
  // terminal files the punches under the employee, with its number kept, and
  // the preview says how many punches its mappings move.
  const door = ['SIM-DOOR', 'Front door'];
  const back = ['SIM-BACK', 'Back door'];
  for (const [language, day, terminals, chosen, filed] of [
    ['en', '2024-05-06', [door], 'Front door (SIM-DOOR)', { user_id: 'E7001', source_user_id: '7001' }],
    ['ar', '2024-05-07', [door, back], '\u2068Front door\u2069 (\u2068SIM-DOOR\u2069)', { user_id: 'E7001', source_user_id: '7001' }],
    ['ar', '2024-05-08', [door], null, { user_id: '7001', source_user_id: null }],
  ]) {
    const registered = terminals.length === 1 ? 'one terminal' : 'two terminals';
    const answer = chosen === null ? 'left as not known' : 'named';
    test(`asks which terminal the file came from, ${registered} registered, ${answer}; ${language}`, async () => {
      const file = join(host.root, `terminal-${day}.dat`);
      writeFileSync(file, `7001\t${day} 08:00:00\t1\t0\r\n7001\t${day}T17:00:00\t1\t1\r\n`);
      const page = await openDialog(language, file);
      const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
      await sql('DELETE FROM device_user_mappings');
      await sql('DELETE FROM managed_devices');
      for (const [serial, name] of terminals) {
        await sql('INSERT INTO managed_devices (serial, device_name) VALUES ($1, $2)', [serial, name]);
      }
      await sql("INSERT OR IGNORE INTO users (uid, user_id, name) VALUES (70, 'E7001', 'Amal Nasser')");
      await sql("INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid) VALUES ('SIM-DOOR', 1, '7001', 70)");

      await page.getByRole('button', { name: language === 'en' ? 'Choose File' : 'اختيار ملف' }).click();
      await step(page, 'preview');
      // The first line's time heads its column, in the file's reading order.
      assert.equal(await page.getByRole('columnheader', { name: `${day} 08:00:00` }).getAttribute('dir'), 'ltr');
      const question = language === 'en' ? 'Terminal the file came from' : 'الجهاز الذي جاء منه الملف';
      const choice = page.getByRole('combobox', { name: question });
      assert.equal((await choice.innerText()).trim(), language === 'en' ? 'Another terminal / not known' : 'جهاز آخر / غير معروف');
      assert.equal(await page.locator('[data-moved-punches]').count(), 0);
      const shot = `usb-import-terminal-${language}-${terminals.length}`;
      if (chosen !== null) {
        await choice.click();
        await page.getByRole('option', { name: chosen }).waitFor();
        await settled(page);
        await page.screenshot({ path: `${artifacts}/${shot}-list.png` });
        await page.getByRole('option', { name: chosen }).click();
        assert.equal((await choice.innerText()).trim(), chosen);
        // Both punches of 7001 go to E7001.
        const moved = page.locator('[data-moved-punches="2"]');
        await moved.waitFor();
        assert.equal(
          (await moved.innerText()).trim(),
          language === 'en'
            ? "This terminal's user links move 2 punches of this file to other employees."
            : 'بحسب ربط المستخدمين في هذا الجهاز تنتقل بصمات من هذا الملف إلى موظفين آخرين: 2',
        );
      }
      if (language === 'ar') {
        const label = await page.getByText(question).boundingBox();
        const box = await choice.boundingBox();
        assert.ok(label.x + label.width > box.x + box.width - 2, 'the question and the choice start on the right');
      }
      await settled(page);
      await page.screenshot({ path: `${artifacts}/${shot}.png` });

      await page.getByRole('button', { name: language === 'en' ? 'Analyze' : 'تحليل' }).click();
      await step(page, 'confirm');
      // With E7001 named, or 7001 left as the file has it: the tiles say
      // whether the register knows the user.
      assert.equal(await page.locator('[data-tile]').count(), chosen === null ? 4 : 3);
      await page.getByRole('button', { name: language === 'en' ? 'Import' : 'استيراد', exact: true }).click();
      await step(page, 'done');
      const stored = await sql(
        'SELECT user_id, source_user_id, device_serial FROM attendance WHERE substr(timestamp, 1, 10) = $1 ORDER BY id',
        [day],
      );
      assert.deepEqual(
        stored,
        [0, 1].map(() => ({ ...filed, device_serial: 'USB_IMPORT' })),
      );
    });
  }
  // On the Attendance page of the whole program: the import runs the refresh
  // that follows a sync, so the sidebar's count covers the imported punches
  // at once, as a reload would.
  for (const [locale, language, days] of [
    ['en-US', 'en', ['2024-06-03', '2024-06-04', '2024-06-05']],
    ['ar-EG', 'ar', ['2024-06-10', '2024-06-11', '2024-06-12']],
  ]) {
    test(`the sidebar count after an import is the one a reload shows; ${language}`, async () => {
      const page = await openHostPage(host, contexts, { locale });
      await sqlThroughPage(page, host, "INSERT OR IGNORE INTO users (uid, user_id, name) VALUES (91, '9101', 'Huda Kamal')");
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.locator('[data-page-entry="attendance"]').click();
      const badge = page.getByTestId('badge-anomalies');
      const count = () => page.evaluate(() => Number(document.querySelector('[data-testid="badge-anomalies"]')?.textContent ?? 0));
      const before = await count();

      // Check-ins without their check-outs: each day a missing punch.
      const file = join(host.root, `lone-check-ins-${language}.dat`);
      writeFileSync(file, days.map((day) => `9101\t${day} 08:00:00\t1\t0\t1\t0\r\n`).join(''));
      await analyseFromPalette(page, host, language, file);
      await page.getByRole('button', { name: language === 'en' ? 'Import' : 'استيراد', exact: true }).click();
      await step(page, 'done');
      await page.locator('[data-usb-import]').waitFor({ state: 'detached' });

      await page.waitForFunction((shown) => Number(document.querySelector('[data-testid="badge-anomalies"]')?.textContent ?? 0) > shown, before);
      const after = await count();
      await settled(page);
      await page.screenshot({ path: `${artifacts}/usb-import-badge-${language}.png` });
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await badge.waitFor();
      assert.equal(await count(), after);
    });
  }
});

