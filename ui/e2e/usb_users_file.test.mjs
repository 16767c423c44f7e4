// A users file from a second terminal after the first terminal's sync, as a
// restaurant meets it: the front terminal (a simulator on 127.0.0.2) holds
// users at slots 1-6, 8 and 10, and its first sync makes them employees
// 1-8, the one at slot 8 under uid 7. The kitchen's users file then brings
// employee number 7 at slot 7. Real program and database, headless
// Chromium; screenshots in English and Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { closeContexts, openHostPage, sqlThroughPage, startHost } from './fixture.mjs';
import { connectFromDevicePage, startSimulators, terminalFixture, terminalUser as person } from './simulators.mjs';
import { analyseFromPalette, usbImportStep as step } from './usb_import_steps.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const FRONT = '127.0.0.2';
const front = terminalFixture('SIM-FRONT', {
  users: [
    person(1, '1', 'Amal Nasser'),
    person(2, '2', 'Badr Saleh'),
    person(3, '3', 'Carima Adel'),
    person(4, '4', 'Dina Fahmy'),
    person(5, '5', 'Ehab Said'),
    person(6, '6', 'Fadi Kamal'),
    person(8, '8', 'Hala Mansour'),
    person(10, '10', 'Jamal Rizk'),
  ],
});

// Lines as a terminal writes its users file: uid, number, name, privilege,
// password, group, card; tab-separated, no header.
function usersFile(host, name, users) {
  const path = join(host.root, name);
  writeFileSync(path, users.map(([uid, number, who]) => `${uid}\t${number}\t${who}\t0\t\t1\t0\r\n`).join(''));
  return path;
}

let simulators;
let host;
const contexts = [];

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);
const settled = (page) =>
  page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function employeesStored(page, count) {
  for (;;) {
    const [{ n }] = await sql(page, 'SELECT COUNT(*) AS n FROM users');
    if (n === count) return;
    await page.waitForTimeout(100);
  }
}

async function firstSync(page) {
  await connectFromDevicePage(page, FRONT, simulators.port);
  await employeesStored(page, front.users.length);
  await page.getByTestId('sync-now').and(page.locator(':not([disabled])')).waitFor();
}

// The tiles' figures on the confirm step: total, new, duplicates.
async function analyse(page, language, file) {
  await page.locator('[data-page-entry="attendance"]').click();
  await page.locator('[data-attendance-page]').waitFor();
  await analyseFromPalette(page, host, language, file);
  const tiles = await page.locator('[data-tile]').allInnerTexts();
  return tiles.map((tile) => Number(tile.trim().split(/\s/)[0]));
}

describe('a users file after the first sync', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: FRONT, fixture: front }]);
  });

  afterEach(async () => {
    await closeContexts(contexts);
    await host?.stop();
    host = undefined;
  });

  after(async () => {
    await simulators?.stop();
  });

  for (const [language, locale] of [
    ['en', 'en-US'],
    ['ar', 'ar-EG'],
  ]) {
    test(`adds employee 7 whose slot is a stored uid, and skips numbers already stored; ${language}`, async () => {
      await simulators.restart(FRONT, front);
      host = await startHost();
      const page = await openHostPage(host, contexts, { locale });
      await page.context().addInitScript(() => {
        window.__MORVANTA_TIMING__ = { heartbeatMs: 3_600_000, autoSyncMs: 400 };
      });
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await firstSync(page);
      const employees = await sql(page, 'SELECT uid, user_id FROM users ORDER BY uid');
      assert.deepEqual(
        employees.map((row) => `${row.uid}:${row.user_id}`),
        ['1:1', '2:2', '3:3', '4:4', '5:5', '6:6', '7:8', '8:10'],
      );

      // The kitchen's file: its own slots, employee 7 new, three stored.
      const kitchen = usersFile(host, `kitchen-${language}.dat`, [
        [2, '2', 'Badr Saleh'],
        [7, '7', 'Ghada Youssef'],
        [9, '8', 'Hala Mansour'],
        [10, '10', 'Jamal Rizk'],
      ]);
      assert.deepEqual(await analyse(page, language, kitchen), [4, 1, 3]);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/usb-users-file-confirm-${language}.png` });
      await page.getByRole('button', { name: language === 'en' ? 'Import' : 'استيراد', exact: true }).click();
      await step(page, 'done');
      await page.locator('[data-usb-import]').waitFor({ state: 'detached' });
      assert.deepEqual(await sql(page, "SELECT uid, name FROM users WHERE user_id = '7'"), [{ uid: 9, name: 'Ghada Youssef' }]);
      assert.deepEqual(await sql(page, "SELECT name FROM users WHERE uid = 7"), [{ name: 'Hala Mansour' }]);
      assert.equal((await sql(page, 'SELECT COUNT(*) AS n FROM users'))[0].n, 9);

      // Every number stored: nothing new, Import stays off.
      const again = usersFile(host, `kitchen-again-${language}.dat`, [
        [7, '7', 'Ghada Youssef'],
        [1, '1', 'Amal Nasser'],
      ]);
      assert.deepEqual(await analyse(page, language, again), [2, 0, 2]);
      assert.equal(await page.getByRole('button', { name: language === 'en' ? 'Import' : 'استيراد', exact: true }).isDisabled(), true);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/usb-users-file-all-stored-${language}.png` });
    });
  }
});
