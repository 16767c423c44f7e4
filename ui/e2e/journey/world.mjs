// The world a journey runs in: the loopback host on a fresh data folder, its
// maker's services and the messaging service as fakes on 127.0.0.1, the
// shop's two terminals (tools/zk-sim on 127.0.0.2 and 127.0.0.3) and one
// headless Chromium window that starts as on a first start. Steps act on the
// page as a user does and read facts back through the page's own bridge.
//
// A world: { lang, shop (journey/fixture.mjs), page, host, dataDir, context,
// sims: { main, small, port }, fakes: { api, graph }, facts (what steps learn
// for later ones), step (the running step's number), t(key, values),
// sql(query, values), invoke(command, args), queueFiles(paths),
// dismissToasts(), mark(), told(text, since), open(pageId), shot(name),
// assertDirection(what), assertAtStart(outer, inner, what), restart(),
// stop() }. `page` and `host` change on restart(): read them from the world.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFakeGraph } from '../../../tests/support/fake_graph.mjs';
import { reply, startFakeHttpServer } from '../../../tests/support/fake_http_server.mjs';
import { dismissToasts, invokeThroughPage, isolated, noticeMark, queueDialogAnswers, sqlThroughPage, startBrowser, startHost, told } from '../fixture.mjs';
import { startSimulators } from '../simulators.mjs';
import { addresses, buildShop } from './fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const artifacts = resolve(here, '../../e2e-artifacts/journey');
const dictionaries = {
  en: JSON.parse(readFileSync(resolve(here, '../../../locales/en.json'), 'utf8')),
  ar: JSON.parse(readFileSync(resolve(here, '../../../locales/ar.json'), 'utf8')),
};
const browserLocales = { en: 'en-US', ar: 'ar-EG' };
export const viewport = { width: 1366, height: 860 };

// Waits until `read` resolves with a value that passes `accept`; after a
// long while fails with the last value read.
export async function until(page, read, accept, what, timeout = 60_000) {
  let last;
  for (const start = Date.now(); ; ) {
    last = await read();
    if (accept(last)) return last;
    if (Date.now() - start > timeout) assert.fail(`${what}: last read ${JSON.stringify(last)}`);
    await page.waitForTimeout(100);
  }
}

// Types an ISO date into a date field, segment by segment, as a user does
// (the segments stand in the language's own order).
export async function typeDate(page, field, iso) {
  const [year, month, day] = iso.split('-');
  for (const [part, digits] of [
    ['day', day],
    ['month', month],
    ['year', year],
  ]) {
    await field.locator(`[data-segment="${part}"]`).click();
    await page.keyboard.type(digits);
  }
}

// The interface's own placeholder rule: `{name}` takes the value given.
export function dictionaryText(lang, key, values = {}) {
  const text = dictionaries[lang][key];
  assert.ok(text !== undefined, `no dictionary key ${key}`);
  return text.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

// Every transition that ends has ended (spinners go on forever), and the
// fonts are in, so a screenshot shows the page at rest.
export async function settle(page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    );
  });
}

async function openWindow(context, host) {
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

// The maker's version check answers "not blocked"; nothing else is served.
async function startMakerService() {
  const service = await startFakeHttpServer();
  service.otherwise((request, response) => {
    if (request.url.startsWith('/api/config/check')) return reply(200, JSON.stringify({ blocked: false }))(request, response);
    response.writeHead(404, { 'Content-Length': 0, Connection: 'close' });
    response.end();
  });
  return service;
}

export async function startWorld({ lang = 'en', today = new Date() } = {}) {
  mkdirSync(artifacts, { recursive: true });
  const shop = buildShop(today, lang);
  const api = await startMakerService();
  const graph = await startFakeGraph();
  const simulators = await startSimulators([
    { address: addresses.main, fixture: shop.terminals.main },
    { address: addresses.small, fixture: shop.terminals.small },
  ]);
  let host = await startHost({ apiUrl: api.url, graphOrigin: graph.url, scanHosts: [addresses.main, addresses.small] });
  const context = await startBrowser({ firstStart: true, viewport, locale: browserLocales[lang] });
  // A long run on a loaded machine: waits are on events, so a longer bound
  // costs nothing when all is well.
  context.setDefaultTimeout(60_000);
  let page = await openWindow(context, host);

  const world = {
    lang,
    shop,
    context,
    get page() {
      return page;
    },
    get host() {
      return host;
    },
    get dataDir() {
      return dirname(host.database);
    },
    sims: { main: simulators.at(addresses.main), small: simulators.at(addresses.small), port: simulators.port },
    fakes: { api, graph },
    facts: {},
    // The number of the running step, for the screenshots' names.
    step: 0,
    t: (key, values) => dictionaryText(lang, key, values),
    // A typed name as the page puts it inside one of its sentences.
    named: (text) => (lang === 'ar' ? isolated(text) : text),
    sql: (query, values = []) => sqlThroughPage(page, host, query, values),
    invoke: (name, args = {}) => invokeThroughPage(page, host, name, args),
    queueFiles: (answers) => queueDialogAnswers(page, host, answers),
    dismissToasts: () => dismissToasts(page),
    // A point in the record of what the owner was told, and a wait for what
    // was told since (fixture.mjs: noticeMark, told).
    mark: () => noticeMark(page),
    told: (text, since, options = {}) => told(page, text, { since, ...options }),

    async shot(name) {
      await settle(page);
      const file = join(artifacts, `${lang}-${String(world.step).padStart(2, '0')}-${name}.png`);
      await page.screenshot({ path: file });
      return file;
    },

    // Opens a page from the sidebar, as a click on its entry does.
    async open(id) {
      await page.locator(`[data-testid=sidebar] [data-page-entry="${id}"]`).click();
      await page.waitForFunction((wanted) => document.querySelector(`[data-page-entry="${wanted}"]`)?.getAttribute('aria-current') === 'page', id);
    },

    // The document reads in the world's language and direction; in Arabic
    // the sidebar stands on the right and the shown page's heading starts
    // at the right edge of the page area, in English both on the left.
    async assertDirection(what) {
      const facts = await page.evaluate(() => {
        const box = (element) => {
          const rect = element?.getBoundingClientRect();
          return rect && { x: rect.x, width: rect.width };
        };
        const headings = [...document.querySelectorAll('#page-area h1')].filter((h) => h.getClientRects().length > 0 && h.getBoundingClientRect().width > 0);
        return {
          dir: document.documentElement.dir,
          lang: document.documentElement.lang,
          sidebar: box(document.querySelector('[data-testid=sidebar]')),
          area: box(document.querySelector('#page-area')),
          heading: box(headings[0]),
          width: innerWidth,
        };
      });
      const rtl = lang === 'ar';
      assert.equal(facts.dir, rtl ? 'rtl' : 'ltr', `${what}: document direction`);
      assert.match(facts.lang, new RegExp(`^${lang}`), `${what}: document language`);
      const sidebarCentre = facts.sidebar.x + facts.sidebar.width / 2;
      assert.equal(sidebarCentre > facts.width / 2, rtl, `${what}: the sidebar at x=${facts.sidebar.x} in a window ${facts.width} wide`);
      assert.ok(facts.heading, `${what}: a page heading shown`);
      const gap = rtl ? facts.area.x + facts.area.width - (facts.heading.x + facts.heading.width) : facts.heading.x - facts.area.x;
      assert.ok(gap >= 0 && gap <= 48, `${what}: the heading ${gap}px from the page area's ${rtl ? 'right' : 'left'} edge`);
    },

    // Asserts that `inner` sits at the reading start of `outer`: its left
    // edge in English, its right edge in Arabic (within `slack` pixels).
    async assertAtStart(outer, inner, what, slack = 48) {
      const [a, b] = [await outer.boundingBox(), await inner.boundingBox()];
      assert.ok(a && b, `${what}: both boxes shown`);
      const gap = lang === 'ar' ? a.x + a.width - (b.x + b.width) : b.x - a.x;
      assert.ok(gap >= -1 && gap <= slack, `${what}: ${gap}px from the ${lang === 'ar' ? 'right' : 'left'} edge`);
    },

    // The program ends as on quitting and starts again on the same folders.
    // The window's web storage belongs to the window, not the loopback port,
    // so it is carried over to the new origin as the real window keeps it.
    // `stopped` runs while the program is down.
    async restart({ stopped = null } = {}) {
      const storage = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
      await page.close();
      host = await host.restart({ stopped });
      const seedPath = `${host.origin}/__journey_storage`;
      const carrier = await context.newPage();
      await carrier.route(seedPath, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>storage</title>' }));
      await carrier.goto(seedPath);
      await carrier.evaluate((entries) => {
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, storage);
      await carrier.close();
      page = await openWindow(context, host);
      return page;
    },

    async stop() {
      await context.close().catch(() => undefined);
      await host.stop();
      await simulators.stop();
      await api.close();
      await graph.close();
    },
  };
  return world;
}
