// The shell on the loopback host: start-up, language, the blocked screen and
// the skip link, with the maker's services faked on this machine. Screenshots
// of each state in English and Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { reply, startFakeHttpServer } from '../../tests/support/fake_http_server.mjs';
import { atWindowSizes, closeContexts, sqlThroughPage, startBrowser, startHost } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
const versionCheck = '/api/config/check?product=morvantatime&version=v3.0.0';
const answer = (body) => reply(200, JSON.stringify(body));

// The version check's answer waits until the test releases it.
function heldAnswer() {
  const waiting = [];
  let arrived;
  const first = new Promise((resolvePromise) => (arrived = resolvePromise));
  return {
    route(_request, response) {
      waiting.push(response);
      arrived();
    },
    arrived: first,
    release(body) {
      for (const response of waiting.splice(0)) answer(body)(null, response);
    },
  };
}
mkdirSync(artifacts, { recursive: true });

let service;
let host;
const contexts = [];

async function openPage(options = {}) {
  const context = await startBrowser({ viewport: { width: 1280, height: 800 }, ...options });
  contexts.push(context);
  // Which screens showed, in order, from the document's first moment.
  await context.addInitScript(() => {
    window.__screens = [];
    new MutationObserver(() => {
      for (const id of ['loading-screen', 'workspace', 'blocked-screen']) {
        if (document.querySelector(`[data-testid=${id}]`) && window.__screens.at(-1) !== id) window.__screens.push(id);
      }
    }).observe(document, { subtree: true, childList: true });
  });
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  return page;
}

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

const savedRow = (page) => sql(page, 'SELECT ip, port, password, locale FROM connection_config WHERE id = 1');
const saveRow = (page, ip, port, password, locale) =>
  sql(page, 'INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, $3, $4)', [
    ip,
    port,
    password,
    locale,
  ]);
const direction = (page) => page.evaluate(() => ({ dir: document.documentElement.dir, lang: document.documentElement.lang }));

async function shoot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: `${artifacts}/shell-${name}.png` });
}

// The sidebar's one-line labels that cut what does not fit, each with how far
// the ink of its letters reaches past its box above and below. Arabic letters
// reach lower than the line's font says (the tail of a final ي), so the ink is
// measured on the label's own font and text and placed on its baseline.
function sidebarLabelInk(page) {
  return page.evaluate(() => {
    const context = document.createElement('canvas').getContext('2d');
    const labels = [];
    for (const label of document.querySelectorAll('[data-testid=sidebar] *')) {
      const style = getComputedStyle(label);
      const text = label.textContent.trim();
      if (style.overflow === 'visible' || text === '' || label.children.length > 0 || label.getClientRects().length === 0) continue;
      context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const ink = context.measureText(text);
      const range = document.createRange();
      range.selectNodeContents(label);
      const baseline = range.getClientRects()[0].top + ink.fontBoundingBoxAscent;
      const box = label.getBoundingClientRect();
      labels.push({
        text,
        above: Math.round((box.top - (baseline - ink.actualBoundingBoxAscent)) * 10) / 10,
        below: Math.round((baseline + ink.actualBoundingBoxDescent - box.bottom) * 10) / 10,
      });
    }
    return labels;
  });
}

// At each window size: the sidebar unfolded (the smallest window folds it)
// and every one-line label in it holding its letters whole.
async function sidebarReadWhole(page, size, language) {
  if ((await page.getByTestId('sidebar').getAttribute('data-collapsed')) === 'true') {
    await page.getByTestId('sidebar-toggle').click();
    await page.locator('[data-testid=sidebar][data-collapsed=false]').waitFor();
    await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
    await shoot(page, `workspace-${language}-${size.name}-unfolded`);
  }
  const labels = await sidebarLabelInk(page);
  assert.ok(labels.some((label) => label.text === (language === 'ar' ? 'طيّ الشريط الجانبي' : 'Collapse sidebar')));
  assert.deepEqual(labels.filter((label) => label.above > 0 || label.below > 0), [], `at ${size.name}`);
}

describe('the shell on the loopback host', { timeout: 600_000 }, () => {
  before(async () => {
    service = await startFakeHttpServer();
    host = await startHost({ apiUrl: service.url });
  });
  beforeEach(() => service.route(versionCheck, answer({ blocked: false })));
  // A case's window left open goes on working against the shared host
  // while the next case seeds.
  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    for (const context of contexts) await context.close();
    await host?.stop();
    await service?.close();
  });

  test('loading, then the workspace, without a policy violation; the stored text size applies', async () => {
    const page = await openPage();
    await page.getByTestId('workspace').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__screens), ['loading-screen', 'workspace']);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(await direction(page), { dir: 'ltr', lang: 'en' });
    // The maker's check goes out once the punches are in, after the workspace shows.
    await service.arrival(versionCheck);
    await shoot(page, 'workspace-en');
    await atWindowSizes(page, `${artifacts}/shell-workspace-en`, (size) => sidebarReadWhole(page, size, 'en'));

    await page.evaluate(() => localStorage.setItem('morvanta-text-size', 'large'));
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.textSize), 'large');
    const size = await page.getByTestId('workspace-title').evaluate((element) => getComputedStyle(element).fontSize);
    assert.equal(size, '17.5px');
    await shoot(page, 'workspace-en-large');
    await page.evaluate(() => localStorage.removeItem('morvanta-text-size'));
  });

  test('a narrow window folds the sidebar; the footer then leaves the tab order', async () => {
    for (const [locale, name] of [
      ['en-US', 'en'],
      ['ar-EG', 'ar'],
    ]) {
      const page = await openPage({ locale, viewport: { width: 1024, height: 700 } });
      await page.getByTestId('workspace').waitFor();
      assert.equal(await page.getByTestId('sidebar').getAttribute('data-collapsed'), 'true');
      assert.equal(await page.getByTestId('sidebar-footer').isVisible(), false);
      await shoot(page, `workspace-collapsed-${name}`);
    }
  });

  test('an Arabic browser reads right to left, the sidebar on the right', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await page.getByTestId('workspace').waitFor();
    assert.deepEqual(await direction(page), { dir: 'rtl', lang: 'ar-EG' });
    const box = await page.getByTestId('sidebar').boundingBox();
    assert.equal(box.x + box.width, 1280);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    await shoot(page, 'workspace-ar');
    // Every label reads whole, the collapse label too, in a wide window and
    // in the smallest one with the sidebar unfolded.
    await atWindowSizes(page, `${artifacts}/shell-workspace-ar`, (size) => sidebarReadWhole(page, size, 'ar'));
  });

  test('the saved language counts only from a row with an address', async () => {
    const page = await openPage({ locale: 'en-US' });
    await page.getByTestId('workspace').waitFor();
    await saveRow(page, '127.0.0.9', 4370, 0, 'ar');
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    assert.deepEqual(await direction(page), { dir: 'rtl', lang: 'ar-EG' });

    await saveRow(page, '', 4370, 0, 'ar');
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    assert.deepEqual(await direction(page), { dir: 'ltr', lang: 'en' });
    await sql(page, 'DELETE FROM connection_config');
  });

  test('the language switch writes the row at once, without a reload, keeping a saved terminal', async () => {
    const page = await openPage({ locale: 'en-US' });
    await page.getByTestId('workspace').waitFor();
    await sql(page, 'DELETE FROM connection_config');
    await page.evaluate(() => (window.__sameDocument = true));
    await page.getByRole('button', { name: 'العربية' }).click();
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await page.waitForFunction(() => document.querySelector('[aria-pressed=true]')?.textContent === 'العربية');
    const written = async () => {
      for (;;) {
        const rows = await savedRow(page);
        if (rows.length > 0) return rows;
      }
    };
    assert.deepEqual(await written(), [{ ip: '', port: 4370, password: 0, locale: 'ar' }]);
    assert.equal(await page.evaluate(() => window.__sameDocument), true);

    // A saved terminal keeps its address, port and key.
    await saveRow(page, '127.0.0.9', 4371, 1234, 'ar');
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await page.getByRole('button', { name: 'English' }).click();
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    for (;;) {
      const rows = await savedRow(page);
      if (rows[0].locale === 'en') {
        assert.deepEqual(rows, [{ ip: '127.0.0.9', port: 4371, password: 1234, locale: 'en' }]);
        break;
      }
    }
    await sql(page, 'DELETE FROM connection_config');
  });

  test('the blocked screen: with a reason, without one, and after the workspace showed', async () => {
    const reason = 'Version 3.0.0 miscounts <b>overtime</b>';
    service.route(versionCheck, answer({ blocked: true, reason, min_version: '3.0.1', max_version: null }));
    const page = await openPage({ locale: 'en-US' });
    await page.getByTestId('blocked-screen').waitFor();
    assert.equal(await page.getByTestId('blocked-reason').textContent(), reason);
    assert.equal(await page.getByRole('alert').locator('h1').textContent(), 'App Blocked');
    await shoot(page, 'blocked-en');

    service.route(versionCheck, answer({ blocked: true }));
    await page.reload();
    await page.getByTestId('blocked-screen').waitFor();
    assert.equal(await page.getByTestId('blocked-reason').textContent(), 'This version has been blocked. Please update.');

    const held = heldAnswer();
    service.route(versionCheck, (request, response) => held.route(request, response));
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await held.arrived;
    held.release({ blocked: true, reason });
    await page.getByTestId('blocked-screen').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__screens), ['loading-screen', 'workspace', 'blocked-screen']);

    service.route(versionCheck, answer({ blocked: true, reason: 'هذا الإصدار يحسب <b>الإضافي</b> خطأ' }));
    const arabic = await openPage({ locale: 'ar-EG' });
    await arabic.getByTestId('blocked-screen').waitFor();
    await shoot(arabic, 'blocked-ar');
  });

  test('the skip link moves the focus to the page area without scrolling', async () => {
    const page = await openPage({ locale: 'en-US' });
    await page.getByTestId('workspace').waitFor();
    await page.keyboard.press('Tab');
    const link = page.getByRole('link', { name: 'Skip to content' });
    assert.equal(await link.evaluate((element) => element === document.activeElement), true);
    await shoot(page, 'skip-link-en');
    const before = await page.evaluate(() => [window.scrollY, document.getElementById('page-area').scrollTop]);
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'page-area');
    assert.deepEqual(await page.evaluate(() => [window.scrollY, document.getElementById('page-area').scrollTop]), before);
    assert.equal(await page.evaluate(() => location.hash.includes('page-area')), false);
  });
});
