// Test fixture: the loopback host on a temporary data folder, HOME and XDG
// folders, and headless Chromium from the system (never a downloaded browser)
// with a fresh context per case.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const buildDir = resolve(process.env.MT_BUILD_DIR ?? '../build');

export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Every start of the interface asks the maker's services (the version check,
// the update check): in tests they are a fake on this machine, or an address
// here that nothing answers.
const unreachableService = 'http://127.0.0.1:9';

// With an update service the host runs from a temporary copy: an installed
// update replaces the running program's file.
// `dataFiles` are written into the data folder before the host starts.
// `root` starts the host again on the folders of an earlier one (its data
// included), as a restart of the program does. `scanHosts` (addresses in
// 127.0.0.0/8) are the hosts a terminal scan tries; the host never scans
// beyond the loopback block.
// `graphOrigin` (a fake Graph API, tests/support/fake_graph.mjs) stands in for
// the messaging service.
export async function startHost({ apiUrl = unreachableService, updates = null, dataFiles = {}, root: reused = null, scanHosts = [], graphOrigin = null } = {}) {
  const root = reused ?? mkdtempSync(join(tmpdir(), 'mt-e2e-'));
  const home = join(root, 'home');
  const dataHome = join(root, 'data');
  const dataFolder = join(dataHome, 'com.morvantatech.morvantatime');
  for (const folder of [home, join(home, 'Documents'), dataFolder, join(root, 'config'), join(root, 'cache')]) {
    mkdirSync(folder, { recursive: true });
  }
  // The host's start-up creates and migrates the database there.
  const database = join(dataFolder, 'attendance.db');
  for (const [name, content] of Object.entries(dataFiles)) writeFileSync(join(dataFolder, name), content);
  writeFileSync(join(home, '.bashrc'), 'alias ll="ls -l"\n');
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_DOCUMENTS_DIR: join(home, 'Documents'),
    MORVANTA_API_URL: apiUrl,
  };
  let program = join(buildDir, 'tools/shell-host/mt-shell-host');
  const args = [];
  if (updates) {
    mkdirSync(join(root, 'bin'));
    copyFileSync(program, join(root, 'bin', 'mt-shell-host'));
    program = join(root, 'bin', 'mt-shell-host');
    args.push('--update-service', updates.serviceUrl, '--update-public-key', updates.publicKey);
  }
  if (scanHosts.length > 0) args.push('--scan-hosts', scanHosts.join(','));
  if (graphOrigin) args.push('--graph-origin', graphOrigin);
  const child = spawn(program, args, {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  // The host reports links it was asked to open on its error stream.
  const errorLines = [];
  const errorWaiters = [];
  createInterface({ input: child.stderr }).on('line', (text) => {
    errorLines.push(text);
    process.stderr.write(`${text}\n`);
    for (const waiter of errorWaiters.splice(0)) waiter();
  });
  const line = await new Promise((resolvePromise, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolvePromise);
    child.once('exit', (code) => reject(new Error(`host ended (${code})`)));
  });
  const { port, token } = JSON.parse(line);
  const end = async (signal) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((resolvePromise) => child.once('exit', resolvePromise));
    child.kill(signal);
    await ended;
  };
  return {
    root,
    home,
    database,
    origin: `http://127.0.0.1:${port}`,
    token,
    errorLines,
    // Resolves with the first error line that matches, waiting for it if need be.
    async errorLine(pattern) {
      for (;;) {
        const found = errorLines.find((text) => pattern.test(text));
        if (found !== undefined) return found;
        await new Promise((resolvePromise) => errorWaiters.push(resolvePromise));
      }
    },
    async stop() {
      await end('SIGTERM');
      rmSync(root, { recursive: true, force: true });
    },
    // Ends the program (SIGTERM, or SIGKILL for a crash) and starts it again
    // on the same data folder; resolves with the new host. `stopped` runs
    // in between, while no program holds the folder.
    async restart({ signal = 'SIGTERM', stopped = null } = {}) {
      await end(signal);
      if (stopped) await stopped();
      return startHost({ apiUrl, updates, root, scanHosts, graphOrigin });
    },
  };
}

// One browser serves every test of a file: starting Chromium costs more than
// most cases, and each case still gets a fresh context (its own storage,
// cookies and pages). Outside the test runner (benchmarks) each context has a
// browser of its own, closed with it, so nothing keeps the process alive.
const underTestRunner = process.env.NODE_TEST_CONTEXT !== undefined;
let sharedBrowser = null;

function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags });
}

async function browserForContext() {
  if (!underTestRunner) return launchBrowser();
  // A browser that crashed is replaced, so one crash fails one case.
  if (sharedBrowser === null || !(await sharedBrowser).isConnected()) sharedBrowser = launchBrowser();
  return sharedBrowser;
}

// Registered while the file loads, so the hook belongs to the whole file and
// not to the case that first asked for a browser. The runner's module is
// asked for only here: vitest files share this fixture through a bundler that
// refuses to load it.
if (underTestRunner) {
  process.getBuiltinModule('node:test').after(async () => {
    if (sharedBrowser !== null) await (await sharedBrowser).close();
  });
}

// The welcome dialog of a first start is modal: it would cover every other
// test's page, so the context counts as onboarded unless `firstStart` asks
// for a first start.
export async function startBrowser({ firstStart = false, ...options } = {}) {
  const browser = await browserForContext();
  const context = await browser.newContext(options);
  // Waits are hang guards, never timings: on a loaded two-core machine a page
  // can take longer than Playwright's thirty seconds to show what it will show.
  context.setDefaultTimeout(120_000);
  if (!underTestRunner) context.on('close', () => browser.close());
  if (!firstStart) {
    await context.addInitScript(() => {
      try {
        localStorage.setItem('morvanta-onboarded', '1');
      } catch {
        // A page without storage (about:blank) has no welcome either.
      }
    });
  }
  // Policy violations are collected outside the page's own scripts.
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__violations.push(`${event.effectiveDirective} ${event.blockedURI}`),
    );
  });
  await recordNotices(context);
  return context;
}

// What the owner was told: every notice a page of the context showed, oldest
// first, as { page, shown, kind, text, action, role, at }, and the file
// dialogs it asked the host for. The record lives in the test process, so a
// notice stays in it after it has left the screen and after the page that
// showed it has reloaded. A test asking whether the owner was told something
// waits here (`told`); one asking what is on screen now looks at the page.
const noticeRecords = new WeakMap();

// Where notices show, what each is called in the record and what kind it is.
// A toast is told once however often the stack shows it again; another notice
// each time its text changes.
const noticePlaces = [
  { selector: '[data-testid="toast"]', shown: 'toast' },
  { selector: '[data-range-warning]', shown: 'range warning', kind: 'warning' },
  { selector: '[data-statements-notice]', shown: 'statements notice', kind: 'status' },
  { selector: '[data-saved-marker]', shown: 'saved marker', kind: 'status' },
  { selector: '[role="alertdialog"]', shown: 'confirmation', kind: 'confirmation' },
];

async function recordNotices(context) {
  const record = { entries: [], waiters: new Set(), returned: new Set() };
  noticeRecords.set(context, record);
  const add = (entry) => {
    record.entries.push(entry);
    for (const waiter of record.waiters) waiter();
  };
  await context.exposeBinding('__mtNoticeShown', ({ page }, notice) => add({ page, ...notice, at: Date.now() }));
  // The file dialogs the page asks the host for, when it asks.
  context.on('request', (request) => {
    const operation = /\/ipc\/plugin(?::|%3A)dialog(?:\||%7C)(\w+)$/i.exec(request.url())?.[1];
    if (!operation) return;
    const { options = {} } = JSON.parse(request.postData() ?? '{}');
    add({ page: request.frame().page(), shown: 'file dialog', kind: operation, text: options.title ?? '', options, at: Date.now() });
  });
  // Installed before the page's own scripts, in every document the context
  // loads; each change is looked at where it happened, not over the whole page.
  await context.addInitScript((places) => {
    const toldToasts = new Set();
    const toldTexts = new WeakMap();
    const selector = places.map((place) => place.selector).join(', ');
    const tell = (element) => {
      const place = places.find((candidate) => element.matches(candidate.selector));
      const toast = place.shown === 'toast';
      const text = ((toast ? element.querySelector('p') : element)?.textContent ?? '').replace(/\s+/g, ' ').trim();
      if (text === '') return;
      if (toast) {
        if (toldToasts.has(element.dataset.toastId)) return;
        toldToasts.add(element.dataset.toastId);
      } else {
        if (toldTexts.get(element) === text) return;
        toldTexts.set(element, text);
      }
      // A toast's own button (Undo, Retry) is told with it; the dismissal
      // has only a label.
      const action = toast ? (element.querySelector('button:not([aria-label])')?.textContent.trim() ?? null) : null;
      const role = element.getAttribute('role');
      window.__mtNoticeShown({ shown: place.shown, kind: toast ? element.dataset.type : place.kind, text, action, role });
    };
    const look = (mutations) => {
      const changed = new Set();
      for (const mutation of mutations) {
        const target = mutation.target.nodeType === Node.ELEMENT_NODE ? mutation.target : mutation.target.parentElement;
        const around = target?.closest(selector);
        if (around) changed.add(around);
        for (const node of mutation.addedNodes) {
          if (node.nodeType !== Node.ELEMENT_NODE) continue;
          if (node.matches(selector)) changed.add(node);
          for (const inside of node.querySelectorAll(selector)) changed.add(inside);
        }
      }
      for (const element of changed) if (element.isConnected) tell(element);
    };
    new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
  }, noticePlaces);
}

const noticeRecord = (page) => noticeRecords.get(page.context());

// A point in the record: `told(page, text, { since })` looks only at notices
// shown after it. Take it before the action whose notice is awaited.
export function noticeMark(page) {
  return noticeRecord(page).entries.length;
}

// Every notice `page` showed since `since`.
export function noticesSince(page, since = 0) {
  return noticeRecord(page).entries.slice(since).filter((entry) => entry.page === page);
}

const normalized = (text) => text.replace(/\s+/g, ' ').trim();

function textMatches(wanted, text) {
  if (typeof wanted === 'string') return text.includes(normalized(wanted));
  if (typeof wanted === 'function') return wanted(text);
  return wanted.test(text);
}

// Resolves with the first notice `page` showed since `since` whose text holds
// `text` (a string, a pattern it matches, a test of the text; null for any),
// of `kind` and `shown` where given, waiting for it if need be. A notice
// answers one wait only: a second wait for the same words waits for the
// second time they are shown.
export async function told(page, text, { since = 0, kind = null, shown = null, timeout = 120_000 } = {}) {
  const record = noticeRecord(page);
  const matches = (entry) =>
    entry.page === page &&
    !record.returned.has(entry) &&
    (kind === null || entry.kind === kind) &&
    (shown === null || entry.shown === shown) &&
    (text === null || textMatches(text, entry.text));
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = record.entries.slice(since).find(matches);
    if (found) {
      record.returned.add(found);
      return found;
    }
    if (Date.now() >= deadline) {
      const seen = noticesSince(page, since).map((entry) => `${entry.shown} ${entry.kind}: ${entry.text}`);
      throw new Error(`never told ${text}${kind ? ` (${kind})` : ''}; told since the mark:\n${seen.join('\n')}`);
    }
    await new Promise((resolvePromise) => {
      const waiter = () => {
        record.waiters.delete(waiter);
        clearTimeout(timer);
        resolvePromise();
      };
      const timer = setTimeout(waiter, deadline - Date.now());
      record.waiters.add(waiter);
    });
  }
}

// A page of the host in a fresh browser, kept in `contexts` for closing; the
// window is 1360 by 900 unless `options` give a viewport.
export async function openHostPage(host, contexts, options = {}) {
  const context = await startBrowser({ viewport: { width: 1360, height: 900 }, ...options });
  contexts.push(context);
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

// Closes every context in `contexts`, emptying the list: a case's windows
// closed after it cannot keep syncing or writing while the next one runs.
export async function closeContexts(contexts) {
  for (const context of contexts.splice(0)) await context.close();
}

// Calls one command through the page's own transport, as the interface does,
// and resolves with its value (a failure rejects with the backend's value).
// With `lengthOnly` it resolves with the answer's length, so a benchmark does
// not time the copy of a large answer out of the page.
export function invokeThroughPage(page, host, name, args = {}, { lengthOnly = false } = {}) {
  return page.evaluate(
    async ({ token, name, args, lengthOnly }) => {
      const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'X-MT-Token': token },
        body: JSON.stringify(args),
      });
      const value = await response.json();
      if (response.status !== 200) throw new Error(JSON.stringify(value));
      return lengthOnly ? value.length : value;
    },
    { token: host.token, name, args, lengthOnly },
  );
}

// One statement on the host's database through the SQL plug-in, as the
// interface runs it; `call(name, args)` carries each command.
async function runStatement(call, host, query, values) {
  const db = await call('plugin:sql|load', { db: `sqlite:${host.database}` });
  const command = /^\s*SELECT/i.test(query) ? 'plugin:sql|select' : 'plugin:sql|execute';
  return call(command, { db, query, values });
}

// Runs one statement on the host's database through the page's own bridge,
// as the interface does.
export function sqlThroughPage(page, host, query, values = []) {
  return runStatement((name, args) => invokeThroughPage(page, host, name, args), host, query, values);
}

// The same two calls from the test itself, with no window of the host open.
// A set-up that clears and writes rows a page may write (its start-up
// connection to the saved terminal, its sync passes, its saves) runs so,
// after the file's earlier windows are closed: no page can write between its
// statements.
export async function invokeThroughHost(host, name, args = {}) {
  const response = await fetch(`${host.origin}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'X-MT-Token': host.token },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  if (response.status !== 200) throw new Error(JSON.stringify(value));
  return value;
}

export function sqlThroughHost(host, query, values = []) {
  return runStatement((name, args) => invokeThroughHost(host, name, args), host, query, values);
}

// Every answer of one command, as the bridge gave it to the page, with the
// time it came: { request, body, at }. `next(count)` resolves with the
// count-th; `stop` stops watching. `answers` holds one promise of an answer
// per response, in the order the responses came: two bodies read at once may
// finish in either order, but their answers keep their places.
export function watchCommand(page, name) {
  const answers = [];
  const waiters = [];
  const listener = (response) => {
    if (!response.url().endsWith(`/ipc/${name}`)) return;
    const request = JSON.parse(response.request().postData() ?? '{}');
    const at = Date.now();
    answers.push(
      response
        .json()
        .catch(() => null)
        .then((body) => ({ request, body, at })),
    );
    for (const waiter of waiters.splice(0)) waiter();
  };
  page.on('response', listener);
  return {
    answers,
    async next(count) {
      while (answers.length < count) await new Promise((resolvePromise) => waiters.push(resolvePromise));
      return answers[count - 1];
    },
    stop: () => page.off('response', listener),
  };
}

// Tables the engine derives from punches and shifts. Their rows point at
// `attendance` and `shift_defs` without a cascade, and the records page
// recalculates on load, so a seeding that clears punches, shifts or
// employees clears these first.
export const derivedTables = ['attendance_sessions', 'timesheets'];

export async function clearDerivedTables(page, host) {
  for (const table of derivedTables) await sqlThroughPage(page, host, `DELETE FROM ${table}`);
}

// The loopback host's file dialogs answer from a queue: `answers` (paths, or
// null for a cancelled dialog) go after those already waiting, and a dialog
// with nothing queued is cancelled.
export function queueDialogAnswers(page, host, answers) {
  return invokeThroughPage(page, host, 'test_queue_dialog_answers', { answers });
}

// What every file dialog so far was asked, oldest first:
// [{ operation: 'open' | 'save', options: { title, filters, defaultPath } }, ...],
// with the proposal as the window's dialog gets it: a bare name put into the
// Documents folder, and that folder when there was none. Read from the host
// itself, so a page reloading meanwhile cannot lose the answer.
export function dialogRequests(page, host) {
  return invokeThroughHost(host, 'test_dialog_requests');
}

// The file dialog request that follows the `seen` ones recorded before, once
// it is recorded: what the page shows after a click (a confirmation that
// closes, say) may come before the dialog it opens has been asked for.
export async function nextDialogRequest(page, host, seen) {
  for (;;) {
    const requests = await dialogRequests(page, host);
    if (requests.length > seen) return requests[seen];
    await new Promise((resolvePromise) => setTimeout(resolvePromise, 50));
  }
}

// The notification holding `text`, for a test that presses its own button
// (Undo) or pictures it: held from the moment it shows, as the pointer
// resting on it holds it, so its seconds cannot run out on a busy machine
// first. Every notification with the text on screen then is held.
export async function heldToast(page, text) {
  await page.waitForFunction(
    (wanted) => {
      const shown = [...document.querySelectorAll('[data-testid="toast"]')].filter((toast) =>
        toast.querySelector('p')?.textContent.includes(wanted),
      );
      for (const toast of shown) toast.dispatchEvent(new PointerEvent('pointerenter'));
      return shown.length > 0;
    },
    text,
    { polling: 'raf' },
  );
  return page.getByTestId('toast').filter({ hasText: text }).first();
}

// A two-step confirmation stays armed for a few seconds; a screenshot taken
// while it is armed can outlast them on a busy machine. Arms it again when it
// has lapsed, so that the press which follows confirms as the test means.
export async function keepArmed(armed, arm) {
  if ((await armed.count()) > 0) return;
  await arm();
  await armed.waitFor();
}

// Dismisses every notification, in either language (the stack shows three at
// a time; leaving ones slide out, so their buttons are pressed in the page,
// not by pointer).
export async function dismissToasts(page) {
  await page.waitForFunction(
    () => {
      for (const button of document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss"], [data-testid="toast"] button[aria-label="تجاهل"]')) {
        button.click();
      }
      return document.querySelectorAll('[data-testid="toast"]').length === 0;
    },
    null,
    { polling: 100 },
  );
}

// A typed name as a right-to-left page puts it inside a sentence: set apart by
// first-strong and pop isolates, so it keeps its own reading order.
export const isolated = (text) => `\u2068${text}\u2069`;

// A dialog moves the focus into itself once it has opened, a moment after it
// shows on a slow machine: a key sent before goes elsewhere, and a focus
// given before is taken back. Resolves once the focus is inside `selector`.
export function focusMovedInto(page, selector) {
  return page.waitForFunction((inside) => document.querySelector(inside)?.contains(document.activeElement) === true, selector);
}

// A menu opened from the keyboard puts the focus on its first item, likewise
// a moment after it shows: arrow keys sent before move nothing.
export function focusOnMenuItem(page) {
  return page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
}

// A page of the workspace opened from the sidebar, once its `marker` shows.
export async function openSidebarPage(page, name, marker) {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name }).click();
  await page.locator(marker).waitFor();
}

// A common desktop window and the window's smallest size: what a screen cuts
// shows at one of the two.
export const windowSizes = [
  { name: '1400', width: 1400, height: 900 },
  { name: 'smallest', width: 900, height: 600 },
];

// Shows the page at each of `windowSizes`: once it has laid out and every
// animation the resize started (the sidebar folding) has ended, saves a
// screenshot as `${stem}-${size.name}.png` and runs `check(size)`; then gives
// the page its own size back.
export async function atWindowSizes(page, stem, check = async () => {}) {
  const own = page.viewportSize();
  for (const size of windowSizes) {
    await resizedTo(page, size);
    await page.screenshot({ path: `${stem}-${size.name}.png` });
    await check(size);
  }
  // The caller goes on measuring at its own size: the page must have laid
  // itself out there again first, which comes a moment after the resize.
  await resizedTo(page, own);
}

async function resizedTo(page, { width, height }) {
  await page.setViewportSize({ width, height });
  await page.waitForFunction(([w, h]) => window.innerWidth === w && window.innerHeight === h, [width, height]);
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
}
