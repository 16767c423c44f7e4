// The interface against the loopback host in headless Chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dialogRequests, queueDialogAnswers, startBrowser, startHost } from './fixture.mjs';

let host;
let context;
let page;

// Calls a command from inside the page, as the interface's transport does.
function invoke(name, args = {}, token = host.token) {
  return page.evaluate(
    async ({ name, args, token }) => {
      const headers = { 'Content-Type': 'application/json' };
      if (token) headers['X-MT-Token'] = token;
      const response = await fetch(`/ipc/${encodeURIComponent(name)}`, { method: 'POST', headers, body: JSON.stringify(args) });
      const text = await response.text();
      return { status: response.status, value: text ? JSON.parse(text) : null };
    },
    { name, args, token },
  );
}

describe('interface on the loopback host', { timeout: 600_000 }, () => {
  before(async () => {
    host = await startHost();
    context = await startBrowser();
    page = await context.newPage();
    await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  });

  after(async () => {
    await context?.close();
    await host?.stop();
  });

  test('the workspace opens on the database the host named', async () => {
    await page.getByTestId('workspace').waitFor();
    assert.equal(await page.title(), 'MorvantaTime');
    assert.deepEqual(await invoke('get_db_path'), { status: 200, value: host.database });
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
  });

  test('the policy blocks inline scripts and other origins but admits WebAssembly', async () => {
    const outcome = await page.evaluate(async () => {
      window.__inlineRan = false;
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(inline);
      let fetched = 'allowed';
      try {
        await fetch('http://127.0.0.1:9/other-origin');
      } catch {
        fetched = 'refused';
      }
      const empty = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
      const module = await WebAssembly.instantiate(empty, {});
      return { inlineRan: window.__inlineRan, fetched, wasm: module.instance instanceof WebAssembly.Instance };
    });
    // The policy reports its refusals as events of their own, after the refused act.
    await page.waitForFunction(
      () => window.__violations.some((v) => v.startsWith('script-src-elem')) && window.__violations.some((v) => v.startsWith('connect-src http://127.0.0.1:9')),
    );
    assert.deepEqual(outcome, { inlineRan: false, fetched: 'refused', wasm: true });
    const violations = await page.evaluate(() => window.__violations);
    assert.ok(violations.some((v) => v.startsWith('script-src-elem')), violations.join());
    assert.ok(violations.some((v) => v.startsWith('connect-src http://127.0.0.1:9')), violations.join());
  });

  test('the pairing module, fetched at start under a hashed name, instantiates', async () => {
    await page.waitForFunction(() => performance.getEntriesByType('resource').some((entry) => entry.name.endsWith('.wasm')));
    const loaded = await page.evaluate(async () => {
      const url = new URL(performance.getEntriesByType('resource').find((entry) => entry.name.endsWith('.wasm')).name);
      const response = await fetch(url.pathname);
      const type = response.headers.get('content-type');
      const { instance } = await WebAssembly.instantiate(await response.arrayBuffer(), {});
      const unhashed = (await fetch('/assets/session_core.wasm')).status;
      return { path: url.pathname, type, unhashed, exports: Object.keys(instance.exports).filter((name) => name.startsWith('sc_')).sort() };
    });
    assert.match(loaded.path, /^\/assets\/session_core-[0-9a-f]{8}\.wasm$/);
    assert.deepEqual(
      { type: loaded.type, unhashed: loaded.unhashed, exports: loaded.exports },
      { type: 'application/wasm', unhashed: 404, exports: ['sc_alloc', 'sc_compute', 'sc_compute_compact', 'sc_free'] },
    );
  });

  test('text files: outside the scope refused, below Documents written', async () => {
    for (const path of ['/etc/hostname', join(host.home, '.bashrc')]) {
      const read = await invoke('plugin:fs|read_text_file', { path });
      assert.equal(read.status, 400);
      assert.match(read.value, /is outside the folders the program may use$/);
    }
    const target = join(host.home, 'Documents', 'export.csv');
    const written = await invoke('plugin:fs|write_text_file', { path: target, contents: 'id,name\n1,Mona\n' });
    assert.equal(written.status, 200, JSON.stringify(written.value));
    assert.equal(readFileSync(target, 'utf8'), 'id,name\n1,Mona\n');
    assert.equal((await invoke('plugin:fs|read_text_file', { path: target })).value, 'id,name\n1,Mona\n');
  });

  test('file dialogs answer what the test queued, in order, and cancel when nothing is queued', async () => {
    const documents = join(host.home, 'Documents');
    const backup = join(documents, 'backup.mtbak');
    await queueDialogAnswers(page, host, [backup, null]);
    await queueDialogAnswers(page, host, ['/tmp/third.dat']);
    const saveOptions = { title: 'Save', defaultPath: backup, filters: [{ name: 'Encrypted backup', extensions: ['mtbak'] }] };
    const answers = [];
    answers.push((await invoke('plugin:dialog|save', { options: saveOptions })).value);
    answers.push((await invoke('plugin:dialog|open', { options: { title: 'Open' } })).value);
    answers.push((await invoke('plugin:dialog|open', {})).value);
    answers.push((await invoke('plugin:dialog|open', { options: { title: 'Again' } })).value);
    assert.deepEqual(answers, [backup, null, '/tmp/third.dat', null]);
    assert.deepEqual(await dialogRequests(page, host), [
      { operation: 'save', options: saveOptions },
      { operation: 'open', options: { title: 'Open', defaultPath: documents } },
      { operation: 'open', options: { defaultPath: documents } },
      { operation: 'open', options: { title: 'Again', defaultPath: documents } },
    ]);

    const refused = await invoke('test_queue_dialog_answers', { answers: ['/tmp/a', 7] });
    assert.equal(refused.status, 400);
    assert.equal((await invoke('plugin:dialog|open', {})).value, null, 'a refused list queues nothing');
    assert.equal((await invoke('plugin:dialog|message', { message: 'hi' })).status, 400);
  });

  test('the window can be queried but not resized', async () => {
    const resize = await invoke('plugin:window|set_size', { label: 'main', value: { width: 10, height: 10 } });
    assert.equal(resize.status, 400);
    assert.match(resize.value, /not allowed/);
    assert.deepEqual((await invoke('plugin:window|inner_size', { label: 'main' })).value, { width: 1200, height: 800 });
  });

  test('the SQL bridge creates, inserts with numbered placeholders, selects and reports violations', async () => {
    const db = (await invoke('plugin:sql|load', { db: `sqlite:${host.database}` })).value;
    const run = (query, values = []) => invoke('plugin:sql|execute', { db, query, values });
    assert.equal((await run('CREATE TABLE e2e_people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, rate REAL)')).status, 200);
    assert.equal(
      (await run('CREATE TABLE e2e_punches (id INTEGER PRIMARY KEY, person_id INTEGER NOT NULL REFERENCES e2e_people(id), at TEXT)')).status,
      200,
    );
    const inserted = await run('INSERT INTO e2e_people (rate, name, id) VALUES ($3, $1, $2)', ['Mona', 7, 52.5]);
    assert.deepEqual(inserted.value, [1, 7]);
    const rows = await invoke('plugin:sql|select', { db, query: 'SELECT id, name, rate FROM e2e_people WHERE id = $1', values: [7] });
    assert.deepEqual(rows.value, [{ id: 7, name: 'Mona', rate: 52.5 }]);
    const violation = await run('INSERT INTO e2e_punches (person_id, at) VALUES ($1, $2)', [99, '2026-12-14 08:00:00']);
    assert.equal(violation.status, 400);
    assert.equal(violation.value, 'FOREIGN KEY constraint failed');
    const elsewhere = await invoke('plugin:sql|load', { db: `sqlite:${join(host.root, 'other.db')}` });
    assert.equal(elsewhere.status, 400);
    assert.equal(existsSync(join(host.root, 'other.db')), false);
  });

  test('a call without the token is refused', async () => {
    const refused = await invoke('get_db_path', {}, null);
    assert.equal(refused.status, 403);
  });

  test('an event reaches its listener until unlisten', async () => {
    const seen = await page.evaluate(async (token) => {
      const call = async (name, args) =>
        (await fetch(`/ipc/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers: { 'X-MT-Token': token },
          body: JSON.stringify(args),
        })).json();
      const messages = [];
      const waiting = [];
      const until = async (done) => {
        while (!done()) await new Promise((resolve) => waiting.push(resolve));
      };
      const source = new EventSource(`/events?token=${token}`);
      await new Promise((resolve) => (source.onopen = resolve));
      source.onmessage = (event) => {
        messages.push(JSON.parse(event.data));
        for (const wake of waiting.splice(0)) wake();
      };
      const id = await call('plugin:event|listen', { event: 'usb-import-progress' });
      await call('test_emit_event', { event: 'usb-import-progress', payload: { current: 1, total: 3, stage: 'reading' } });
      await until(() => messages.length > 0);
      await call('plugin:event|unlisten', { event: 'usb-import-progress', eventId: id });
      await call('test_emit_event', { event: 'usb-import-progress', payload: { current: 2 } });
      const marker = await call('plugin:event|listen', { event: 'marker' });
      await call('test_emit_event', { event: 'marker', payload: null });
      // Events arrive in order: once the marker is here, the unheard one would have been too.
      await until(() => messages.some((m) => m.id === marker));
      source.close();
      return { id, messages };
    }, host.token);
    assert.deepEqual(seen.messages[0], {
      event: 'usb-import-progress',
      id: seen.id,
      payload: { current: 1, total: 3, stage: 'reading' },
    });
    assert.equal(seen.messages.filter((m) => m.event === 'usb-import-progress').length, 1);
  });
});

describe('privacy page', { timeout: 600_000 }, () => {
  let privacyHost;
  let browser;

  before(async () => {
    privacyHost = await startHost();
  });
  after(async () => {
    await browser?.close();
    await privacyHost?.stop();
  });

  const shown = (p) =>
    p.evaluate(() => ({
      lang: document.documentElement.lang,
      dir: document.documentElement.dir,
      title: document.title,
      arabic: !document.getElementById('page-ar').hidden,
      english: !document.getElementById('page-en').hidden,
      stored: localStorage.getItem('morvanta-privacy-lang'),
      violations: window.__violations,
    }));

  test('follows query, storage, browser language and messages without a policy violation', async () => {
    browser = await startBrowser({ locale: 'ar-EG' });
    const p = await browser.newPage();
    const url = `${privacyHost.origin}/privacy-policy.html`;

    await p.goto(url); // nothing stored: the browser language decides
    assert.deepEqual(await shown(p), {
      lang: 'ar-EG', dir: 'rtl', title: 'سياسة الخصوصية — MorvantaTime', arabic: true, english: false, stored: 'ar', violations: [],
    });
    await p.goto(`${url}?lang=en`);
    assert.equal((await shown(p)).english, true);
    await p.goto(`${url}?lang=xx`); // unknown: the stored "en" decides
    assert.deepEqual(await shown(p), {
      lang: 'en', dir: 'ltr', title: 'Privacy Policy — MorvantaTime', arabic: false, english: true, stored: 'en', violations: [],
    });
    await p.click('#btn-ar');
    assert.equal((await shown(p)).arabic, true);
    await p.evaluate(() => window.postMessage({ type: 'morvanta-locale', locale: 'fr' }, location.origin));
    await p.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal((await shown(p)).stored, 'en');
    // Two messages the page must ignore; a listener added after the page's own
    // hears the last of them once the page has had both.
    await p.evaluate(
      () =>
        new Promise((resolve) => {
          const heard = (event) => {
            if (event.data?.type !== 'other') return;
            window.removeEventListener('message', heard);
            resolve();
          };
          window.addEventListener('message', heard);
          window.postMessage('ar', location.origin);
          window.postMessage({ type: 'other', locale: 'ar' }, location.origin);
        }),
    );
    const last = await shown(p);
    assert.equal(last.english, true);
    assert.deepEqual(last.violations, []);
  });
});
