// The shell's overlays on the loopback host: the command palette, the
// notification stack (start-up warning, uncaught rejections, Arabic layout,
// reduced motion) and their screenshots in English and Arabic.
import { after, afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, dismissToasts, noticeMark, noticesSince, openHostPage, startBrowser, startHost, told } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const hosts = [];
const contexts = [];

async function host(options) {
  const started = await startHost(options);
  hosts.push(started);
  return started;
}

const openPage = (on, options = {}) => openHostPage(on, contexts, { viewport: { width: 1280, height: 800 }, ...options });

afterEach(async () => {
  await closeContexts(contexts);
});
after(async () => {
  for (const started of hosts.splice(0)) await started.stop();
});

// Screenshots show the stack at rest, not half-way through a slide.
function settled(page) {
  return page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
}

describe('overlays', () => {
  test('Ctrl+K opens the palette with the focus in its input; Escape closes it and gives the focus back', async () => {
    const on = await host();
    for (const [locale, name] of [
      ['en-US', 'en'],
      ['ar-EG', 'ar'],
    ]) {
      const page = await openPage(on, { locale });
      const skip = page.locator('a[href="#page-area"]');
      await skip.focus();
      await page.keyboard.press('Control+k');
      const input = page.getByTestId('command-palette').getByRole('combobox');
      await input.waitFor();
      await page.waitForFunction((node) => node === document.activeElement, await input.elementHandle());
      const expected = name === 'en' ? 'Type a command or search...' : 'اكتب أمرًا أو ابحث...';
      assert.equal(await input.getAttribute('placeholder'), expected);
      await page.screenshot({ path: `${artifacts}/overlays-palette-${name}.png` });
      await page.keyboard.press('Escape');
      await input.waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.getAttribute('href') === '#page-area');
    }
  });

  test('on Attendance the palette finds the USB import by "upload" and by "load", in English and Arabic', async () => {
    const on = await host();
    for (const [locale, name, description] of [
      ['en-US', 'en', 'Import attendance data from a USB flash drive'],
      ['ar-EG', 'ar', 'استيراد بيانات الحضور من ذاكرة فلاش USB'],
    ]) {
      const page = await openPage(on, { locale });
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Attendance|الحضور)/ }).click();
      await page.locator('[data-attendance-page]').waitFor();
      await page.keyboard.press('Control+k');
      const palette = page.getByTestId('command-palette');
      const input = palette.getByRole('combobox');
      const action = palette.locator('[data-command-id=attendance-import]');
      // Listed before anything is typed: the page's actions are in.
      await action.waitFor();
      const everyOption = await palette.getByRole('option').count();
      for (const typed of ['upload', 'load']) {
        await input.fill(typed);
        await page.waitForFunction(
          (all) => document.querySelectorAll('[data-testid=command-palette] [role=option]').length < all,
          everyOption,
        );
        assert.equal(await action.count(), 1, `"${typed}" in ${name}`);
        assert.match(await action.innerText(), new RegExp(description));
      }
      await settled(page);
      await page.screenshot({ path: `${artifacts}/overlays-palette-usb-import-${name}.png` });
      await action.click();
      await page.locator('[data-usb-import=select]').waitFor();
    }
  });

  test('an undecryptable sealed file: the start-up warning once, as an alert, and not after a reload', async () => {
    const on = await host({ dataFiles: { 'attendance.db.enc': 'not a sealed database' } });
    const page = await openPage(on, { locale: 'en-US' });
    const warning = await told(page, /decrypt/i);
    assert.equal(warning.role, 'alert');
    assert.equal(warning.kind, 'warning');
    // The first load's own calls are done once the warning was asked for.
    await page.waitForFunction(() => performance.getEntriesByName('mt-shell-data-loaded').length > 0);
    const toasts = (since) => noticesSince(page, since).filter((notice) => notice.shown === 'toast');
    assert.deepEqual(toasts(0).map((notice) => notice.text), [warning.text]);
    await settled(page);
    await page.screenshot({ path: `${artifacts}/overlays-startup-warning-en.png` });
    const reloading = noticeMark(page);
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await page.waitForFunction(() => performance.getEntriesByName('mt-shell-data-loaded').length > 0);
    assert.deepEqual(toasts(reloading), []);
  });

  test('what the owner was told stays in the record after the notice has gone and the page has reloaded', async () => {
    const on = await host();
    const page = await openPage(on, { locale: 'en-US' });
    const start = noticeMark(page);
    await page.evaluate(() => {
      void Promise.reject(new Error('Before the reload'));
    });
    await told(page, 'Before the reload', { since: start });
    await dismissToasts(page);
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await page.evaluate(() => {
      void Promise.reject(new Error('After the reload'));
    });
    await told(page, 'After the reload', { since: start });
    const toasts = noticesSince(page, start).filter((notice) => notice.shown === 'toast');
    assert.deepEqual(
      toasts.map(({ kind, role, text }) => ({ kind, role, text })),
      [
        { kind: 'error', role: 'alert', text: 'Before the reload' },
        { kind: 'error', role: 'alert', text: 'After the reload' },
      ],
    );
    assert.ok(toasts[0].at <= toasts[1].at);
    // A notice answers one wait: the same words again wait for a second showing.
    await assert.rejects(told(page, 'Before the reload', { since: start, timeout: 500 }), /never told Before the reload/);
  });

  test('an uncaught rejection shows as an error', async () => {
    const on = await host();
    const page = await openPage(on, { locale: 'en-US' });
    const rejecting = noticeMark(page);
    await page.evaluate(() => {
      void Promise.reject(new Error('The terminal closed the connection'));
    });
    const shown = await told(page, 'The terminal closed the connection', { since: rejecting });
    assert.equal(shown.kind, 'error');
    assert.equal(shown.role, 'alert');
  });

  test('in Arabic the stack stands on the left; English on the right', async () => {
    const on = await host();
    for (const [locale, name] of [
      ['en-US', 'en'],
      ['ar-EG', 'ar'],
    ]) {
      const page = await openPage(on, { locale });
      // The notifications' seconds run on the page's clock, which stands
      // still from here: on a busy machine the looks below could outlast them.
      await page.clock.install();
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));
      await page.evaluate(() => {
        for (const n of [1, 2, 3, 4, 5]) void Promise.reject(new Error(`Failure number ${n}`));
      });
      await page.getByTestId('toast-toggle').waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="toast"]').length === 3);
      // The stack's own box: the slide moves the notifications, not the stack.
      const box = await page.getByTestId('toast-stack').boundingBox();
      const width = page.viewportSize().width;
      if (name === 'ar') assert.equal(Math.round(box.x), 21);
      else assert.equal(Math.round(width - (box.x + box.width)), 21);
      assert.equal(Math.round(800 - (box.y + box.height)), 14);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/overlays-stack-${name}.png` });
      await page.getByTestId('toast-toggle').click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="toast"]').length === 5);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/overlays-stack-expanded-${name}.png` });
    }
  });

  test('reduced motion, switched while the page runs, removes the slide', async () => {
    const on = await host();
    const context = await startBrowser({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
    contexts.push(context);
    // Every animation started on a notification, with its length.
    await context.addInitScript(() => {
      window.__slides = [];
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (keyframes, options) {
        if (this.dataset?.testid === 'toast') {
          window.__slides.push({ text: this.textContent, duration: typeof options === 'number' ? options : options?.duration });
        }
        return animate.call(this, keyframes, options);
      };
    });
    const page = await context.newPage();
    await page.goto(`${on.origin}/index.html#mt-token=${on.token}`);
    await page.getByTestId('workspace').waitFor();
    // The slide starts in a frame after the notification enters: two frames
    // on, a notification that slides has started to.
    const longestSlide = async (message) => {
      const rejecting = noticeMark(page);
      await page.evaluate((text) => void Promise.reject(new Error(text)), message);
      await told(page, message, { since: rejecting });
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const slides = await page.evaluate(() => window.__slides);
      return Math.max(0, ...slides.filter((slide) => slide.text.includes(message)).map((slide) => slide.duration));
    };
    assert.equal(await longestSlide('First failure'), 200);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.equal(await longestSlide('Second failure'), 0);
  });
});
