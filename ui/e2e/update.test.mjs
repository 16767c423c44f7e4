// The update flow on the loopback host through the real updater plug-in: a
// fake update service on this machine offers 3.0.1, signed with a key made
// here; its download is held halfway, cut short, or sent without a length.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { machine, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { reply, startFakeHttpServer } from '../../tests/support/fake_http_server.mjs';
import { startBrowser, startHost } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const MB = 1_048_576;
const half = Buffer.alloc(MB / 2, 7);

function run(command, args) {
  const result = spawnSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
}

// The download as the test wants it next. Held downloads stay open; after the
// first half they send a byte now and then, as a slow line does, which lets
// the host report what it has received so far.
let downloadMode = 'held';
const open = new Set();
function download(_request, response) {
  open.add(response);
  response.on('close', () => open.delete(response));
  const headers = { 'Content-Type': 'application/octet-stream' };
  if (downloadMode !== 'chunked') headers['Content-Length'] = MB;
  response.writeHead(200, headers);
  if (downloadMode === 'cut') {
    response.write(half.subarray(0, MB / 4), () => response.destroy());
    return;
  }
  response.write(half);
  const drip = setInterval(() => response.write(Buffer.of(7)), 150);
  response.on('close', () => clearInterval(drip));
}

function cutOpenDownloads() {
  for (const response of open) response.destroy();
}

let root;
let service;
let host;
const contexts = [];

async function openPage(locale) {
  const context = await startBrowser({ locale, viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('update-panel').waitFor();
  return page;
}

const downloads = () => service.targets.filter((target) => target === '/update').length;
const shoot = (page, name) => page.screenshot({ path: `${artifacts}/shell-update-${name}.png` });

describe('the update flow', { timeout: 600_000 }, () => {
  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'mt-e2e-update-'));
    const artefact = join(root, 'update');
    writeFileSync(artefact, Buffer.alloc(MB, 7));
    run('minisign', ['-G', '-W', '-p', join(root, 'release.pub'), '-s', join(root, 'release.key')]);
    run('minisign', ['-S', '-s', join(root, 'release.key'), '-m', artefact, '-x', `${artefact}.minisig`]);
    service = await startFakeHttpServer();
    service.route('/api/config/check?product=morvantatime&version=v3.0.0', reply(200, JSON.stringify({ blocked: false })));
    service.route(
      '/updates/morvantatime',
      reply(
        200,
        JSON.stringify({
          version: '3.0.1',
          notes: 'Overtime fix',
          pub_date: '2026-12-01T10:00:00Z',
          platforms: {
            [`linux-${machine()}`]: {
              url: `${service.url}/update`,
              signature: readFileSync(`${artefact}.minisig`).toString('base64'),
            },
          },
        }),
      ),
    );
    service.route('/update', download);
    host = await startHost({
      apiUrl: service.url,
      updates: { serviceUrl: service.url, publicKey: readFileSync(join(root, 'release.pub')).toString('base64') },
    });
  });
  after(async () => {
    for (const context of contexts) await context.close();
    await host?.stop();
    await service?.close();
    rmSync(root, { recursive: true, force: true });
  });

  test('offer, a held download halfway, cut short, Retry without a length, Download manually, Dismiss', async () => {
    const page = await openPage('en-US');
    const panel = page.getByTestId('update-panel');
    assert.match(await panel.textContent(), /Update 3\.0\.1 available/);
    await shoot(page, 'offered-en');

    downloadMode = 'held';
    await page.getByRole('button', { name: 'Install' }).click();
    await page.getByText('Downloading — 0.5 of 1.0 MB').waitFor();
    assert.equal(await page.getByTestId('update-bar').evaluate((bar) => bar.style.width), '50%');
    await shoot(page, 'downloading-en');

    cutOpenDownloads();
    await page.getByText('Update download failed').waitFor();
    await shoot(page, 'failed-en');

    downloadMode = 'chunked';
    const before = downloads();
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.getByText('Downloading — 0.5 MB').waitFor();
    assert.equal(downloads(), before + 1);
    assert.equal(await page.getByTestId('update-bar').count(), 0);
    cutOpenDownloads();
    await page.getByText('Update download failed').waitFor();

    await page.getByRole('link', { name: 'Download manually' }).click();
    assert.equal(await host.errorLine(/^open /), `open ${service.url}/dl/morvantatime/latest`);

    await panel.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await panel.count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
  });

  test('a download cut short fails; Retry downloads again (Arabic)', async () => {
    const page = await openPage('ar-EG');
    await shoot(page, 'offered-ar');
    downloadMode = 'cut';
    const before = downloads();
    await page.getByRole('button', { name: 'تثبيت' }).click();
    await page.getByText('تعذّر تنزيل التحديث').waitFor();
    await shoot(page, 'failed-ar');
    downloadMode = 'held';
    await page.getByRole('button', { name: 'إعادة المحاولة' }).click();
    await page.getByText('جارٍ التنزيل — 0.5 من 1.0 ميغابايت').waitFor();
    assert.equal(downloads(), before + 2);
    await shoot(page, 'downloading-ar');
    cutOpenDownloads();
    await page.getByText('تعذّر تنزيل التحديث').waitFor();
  });
});
