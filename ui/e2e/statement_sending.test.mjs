// Sending payroll statements on the loopback host with the real backend,
// the messaging service being the fake Graph API on this machine: a month
// generated and finalized through the payroll commands, four employees with
// local Egyptian numbers. Each test saves its own sender number, so its
// statements and permissions start afresh. Screenshots of a send in
// progress, of an uncertain row and of the finished send go to
// ui/e2e-artifacts/ in English and Arabic.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { dialogRequests, isolated, noticeMark, queueDialogAnswers, startHost, told } from './fixture.mjs';
import { month_end, month_start, openStatementsDialog, seedFinalizedMonth, sharedHost } from './payroll_month.mjs';
import { graphNumber, graphTemplate, reply, startFakeGraph } from '../../tests/support/fake_graph.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const token = 'EAAG-sending-token';
const senders = ['9001', '9002', '9003', '9004', '9005', '9006', '9007'];

let graph;
let period;

const staff = [1, 2, 3, 4].map((uid) => ({ uid, user_id: `10${uid}`, name: ['Amal Hassan', 'Basem Nader', 'Carim Fathy', 'Dalia Samir'][uid - 1], phone: `0100 123 456${uid}` }));

// The fake Graph API first: the host starts with its address.
const suite = sharedHost({
  start: async () => {
    graph = await startFakeGraph();
    graph.token(token, [
      {
        id: '111',
        name: 'Nile Cafe',
        numbers: senders.map((id, at) => graphNumber(id, `+20 100 000 000${at + 1}`)),
        templates: [graphTemplate('payroll_statement')],
      },
    ]);
    return startHost({ graphOrigin: graph.url });
  },
  seed: async (page, host) => {
    period = await seedFinalizedMonth(page, host, staff);
  },
});
after(() => graph?.close());
const { openPage, call } = suite;

// A checked cloud connection from `sender`; a new sender gives every
// statement a new delivery row and asks every permission anew.
function useSender(page, sender) {
  return call(page, 'whatsapp_save_config', {
    config: {
      transport: 'cloud',
      business_account_id: '111',
      phone_number_id: sender,
      access_token: token,
      template_name: 'payroll_statement',
      template_language: 'en_US',
      default_country: 'EG',
      api_version: 'v25.0',
      employees_consented: true,
    },
  });
}

// Permission recorded the way the dialog records it, on a batch of the period.
async function grant(page, uids, locale = 'en') {
  const batch = await call(page, 'whatsapp_prepare', { source: { kind: 'period', period_id: period.id }, locale });
  for (const uid of uids) await call(page, 'whatsapp_set_consent', { batchId: batch.id, userId: uid, consented: true });
}

const dialog = (page) => page.locator('[data-statements-dialog]');
const row = (page, uid) => dialog(page).locator(`[data-recipient="${uid}"]`);
const status = (page, uid) => row(page, uid).getAttribute('data-status');
const waitStatus = (page, uid, wanted) => dialog(page).locator(`[data-recipient="${uid}"][data-status="${wanted}"]`).waitFor();
const sendButton = (page) => dialog(page).locator('[data-send-all]');
const connectedBadge = (page) => dialog(page).locator('[data-delivery-badge="connected"]');
// Spinners turn for as long as the send runs; everything else has come to rest.
const allSettled = (page) =>
  page.waitForFunction(() =>
    document.getAnimations().every((animation) => animation.playState !== 'running' || animation.effect?.getTiming().iterations === Infinity),
  );
const sends = () => graph.requests.filter((request) => request.method === 'POST' && request.path.endsWith('/messages'));

async function openStatements(page, saved_periods) {
  await openStatementsDialog(page, period, saved_periods);
  await row(page, 4).waitFor();
  await connectedBadge(page).waitFor();
}

// The fake's answer to one request, held until the test lets it go.
function heldAnswer(answer) {
  let arrived;
  let release;
  const reached = new Promise((resolvePromise) => (arrived = resolvePromise));
  const released = new Promise((resolvePromise) => (release = resolvePromise));
  return {
    reached,
    release,
    answer: async (request, response) => {
      arrived();
      await released;
      answer(request, response);
    },
  };
}

const accepted = (id) => reply(200, JSON.stringify({ messaging_product: 'whatsapp', messages: [{ id }] }));

async function pressOn(locator, key) {
  await locator.focus();
  await locator.page().keyboard.press(key);
}

// Holds the dialog's next permission change in the bridge until released.
async function holdConsentChange(page) {
  let arrived;
  let release;
  const reached = new Promise((resolvePromise) => (arrived = resolvePromise));
  const released = new Promise((resolvePromise) => (release = resolvePromise));
  await page.route('**/ipc/whatsapp_set_consent', async (route) => {
    arrived();
    await released;
    await route.continue();
  });
  return { reached, release };
}

describe('statement sending', () => {
  test('Send counts the agreed statements; a failing send drops the connected badge until the next check', async () => {
    const page = await openPage();
    await useSender(page, senders[0]);
    await openStatements(page, 'Saved periods');
    assert.equal((await sendButton(page).textContent()).trim(), 'Send on WhatsApp (0)');
    assert.ok(await sendButton(page).isDisabled());
    assert.equal(await status(page, 1), 'consent_required');

    // Permission by keyboard: the count follows, and Send comes on.
    await pressOn(row(page, 1).locator('[data-recipient-consent]'), 'Space');
    await waitStatus(page, 1, 'ready');
    await row(page, 2).locator('[data-recipient-consent]').click();
    await waitStatus(page, 2, 'ready');
    await sendButton(page).filter({ hasText: 'Send on WhatsApp (2)' }).waitFor();
    assert.ok(await sendButton(page).isEnabled());

    // The run's own check finds the sender gone: nothing is sent, and Send
    // waits for the connection to be checked again.
    graph.script('GET', '/phone_numbers', reply(200, JSON.stringify({ data: [] })));
    const before = sends().length;
    await sendButton(page).click();
    await dialog(page)
      .locator('[data-statements-error]')
      .filter({ hasText: 'This number does not belong to the selected WhatsApp account.' })
      .waitFor();
    await connectedBadge(page).waitFor({ state: 'detached' });
    assert.ok(await sendButton(page).isDisabled());
    assert.equal(sends().length, before);
    assert.equal(await status(page, 1), 'ready');

    await dialog(page).locator('[data-statements-refresh]').click();
    await connectedBadge(page).waitFor();
    await dialog(page).locator('[data-send-all]:enabled').filter({ hasText: 'Send on WhatsApp (2)' }).waitFor();
    await page.context().close();
  });

  test('a send held by the fake: the poll moves the badges, the dialog stays, permission can only be removed', async () => {
    const page = await openPage();
    await useSender(page, senders[1]);
    await grant(page, [1, 2, 3]);
    await openStatements(page, 'Saved periods');
    await sendButton(page).filter({ hasText: 'Send on WhatsApp (3)' }).waitFor();

    graph.script('POST', '/messages', accepted('wamid.first'));
    const second = heldAnswer(accepted('wamid.second'));
    graph.script('POST', '/messages', second.answer);
    const before = sends().length;
    await sendButton(page).click();
    await second.reached;
    await waitStatus(page, 1, 'submitted');
    await waitStatus(page, 2, 'sending');
    assert.equal((await sendButton(page).textContent()).trim(), 'Sending statements…');
    assert.ok(await sendButton(page).isDisabled());
    assert.ok(await dialog(page).locator('[data-statements-refresh]').isDisabled());

    await page.keyboard.press('Escape');
    assert.ok(await dialog(page).isVisible());
    // Dalia never agreed: her box stays off. Carim's is removed mid-send, and
    // then cannot be given back until the run ends.
    assert.ok(await row(page, 4).locator('[data-recipient-consent]').isDisabled());
    const carim = row(page, 3).locator('[data-recipient-consent]');
    assert.ok(await carim.isEnabled());
    await carim.click();
    await dialog(page).locator('[data-recipient="3"][data-status="consent_required"] [data-recipient-consent]:disabled').waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-sending-en.png` });

    const finishing = noticeMark(page);
    second.release();
    await told(page, 'Sending finished: 2 of 4 statements submitted to WhatsApp.', { since: finishing, shown: 'statements notice' });
    assert.deepEqual(
      await Promise.all([1, 2, 3, 4].map((uid) => status(page, uid))),
      ['submitted', 'submitted', 'consent_required', 'consent_required'],
    );
    assert.equal(sends().length - before, 2);
    assert.ok(await carim.isEnabled());
    assert.equal((await sendButton(page).textContent()).trim(), 'Send on WhatsApp (0)');
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-sent-en.png` });

    // Closing is allowed again.
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    await page.context().close();
  });

  test('an uncertain send shows the hint, its code and the review; not sent goes back to Send', async () => {
    const page = await openPage();
    await useSender(page, senders[2]);
    await grant(page, [1, 2]);
    await openStatements(page, 'Saved periods');
    graph.script('POST', '/messages', reply(503, '{}'));
    const sending = noticeMark(page);
    await sendButton(page).click();
    await told(page, 'Sending finished: 0 of 4 statements submitted to WhatsApp.', { since: sending, shown: 'statements notice' });
    // The run stopped at the uncertain statement: Basem's is still ready.
    assert.equal(await status(page, 1), 'uncertain');
    assert.equal(await status(page, 2), 'ready');
    const amal = row(page, 1);
    assert.equal((await amal.locator('[data-provider-code]').textContent()).trim(), 'Code: http_503');
    assert.ok(await dialog(page).locator('[data-uncertain-hint]').isVisible());
    assert.ok(await amal.getByRole('button', { name: 'Verified: sent' }).isEnabled());
    await allSettled(page);
    await amal.scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${artifacts}/statement-uncertain-en.png` });

    await pressOn(amal.getByRole('button', { name: 'Verified: not sent' }), 'Enter');
    await waitStatus(page, 1, 'failed');
    assert.equal((await amal.locator('[data-provider-code]').textContent()).trim(), 'Code: reviewed_not_sent');
    await dialog(page).locator('[data-uncertain-hint]').waitFor({ state: 'detached' });
    await sendButton(page).filter({ hasText: 'Send on WhatsApp (2)' }).waitFor();
    await page.context().close();
  });

  test('Share saves the PDF and opens the employee’s chat', async () => {
    const page = await openPage();
    await useSender(page, senders[3]);
    await openStatements(page, 'Saved periods');
    const target = join(suite.host.home, 'Documents', 'amal-share.pdf');
    await queueDialogAnswers(page, suite.host, [target]);
    const sharing = noticeMark(page);
    await row(page, 1).getByRole('button', { name: 'Share on WhatsApp' }).click();
    await told(page, 'Saved the PDF for Amal Hassan and opened their WhatsApp chat.', { since: sharing, shown: 'statements notice' });
    const requests = await dialogRequests(page, suite.host);
    assert.equal(requests.at(-1).operation, 'save');
    assert.equal(requests.at(-1).options.defaultPath, join(suite.host.home, 'Documents', `MorvantaTime_Amal_Hassan_1_${month_start}_${month_end}.pdf`));
    assert.equal(readFileSync(target).subarray(0, 5).toString(), '%PDF-');
    assert.equal(await suite.host.errorLine(/^open https:\/\/wa\.me\//), 'open https://wa.me/201001234561');
    // Sharing records nothing.
    assert.equal(await status(page, 1), 'consent_required');
    await page.context().close();
  });

  test('Arabic, by keyboard: permission, a held send, an uncertain statement and its review, the share from the preview', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await useSender(page, senders[4]);
    await openStatements(page, 'الفترات المحفوظة');
    await pressOn(row(page, 1).locator('[data-recipient-consent]'), 'Space');
    await waitStatus(page, 1, 'ready');
    await pressOn(row(page, 2).locator('[data-recipient-consent]'), 'Space');
    await waitStatus(page, 2, 'ready');
    await sendButton(page).filter({ hasText: 'إرسال عبر واتساب (2)' }).waitFor();

    const first = heldAnswer(accepted('wamid.ar'));
    graph.script('POST', '/messages', first.answer);
    graph.script('POST', '/messages', reply(503, '{}'));
    await pressOn(sendButton(page), 'Enter');
    await first.reached;
    await waitStatus(page, 1, 'sending');
    assert.equal((await sendButton(page).textContent()).trim(), 'جارٍ إرسال الكشوف…');
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-sending-ar.png` });
    const finishing = noticeMark(page);
    first.release();
    await told(page, 'انتهى الإرسال. الكشوف المُرسَلة إلى واتساب: 1 من 4.', { since: finishing, shown: 'statements notice' });
    assert.equal(await status(page, 2), 'uncertain');
    assert.ok(await dialog(page).locator('[data-uncertain-hint]').isVisible());
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-uncertain-ar.png` });

    await pressOn(row(page, 2).getByRole('button', { name: 'تحقّقتُ: أُرسل' }), 'Enter');
    await waitStatus(page, 2, 'submitted');
    assert.equal((await row(page, 2).locator('[data-provider-code]').textContent()).trim(), 'الرمز: reviewed_submitted');
    // The review buttons are gone; the keyboard is still in Basem's row.
    await page.waitForFunction(() => document.activeElement?.closest('[data-recipient="2"]') !== null);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-sent-ar.png` });

    // The share from the preview, by keyboard.
    await queueDialogAnswers(page, suite.host, [join(suite.host.home, 'Documents', 'basem-share.pdf')]);
    await pressOn(row(page, 2).locator('[data-preview-statement]'), 'Enter');
    const preview = page.locator('[data-statement-preview]');
    await preview.locator('img[data-preview-page="0"]').waitFor();
    const sharing = noticeMark(page);
    await pressOn(preview.getByRole('button', { name: 'مشاركة عبر واتساب' }), 'Enter');
    await told(page, `حُفظ ملف PDF الخاص بـ ${isolated('Basem Nader')}`, { since: sharing, shown: 'statements notice' });
    assert.equal(await suite.host.errorLine(/^open https:\/\/wa\.me\/201001234562/), 'open https://wa.me/201001234562');
    await page.context().close();
  });

  for (const [language, locale, sender, saved_periods] of [
    ['en', 'en-GB', senders[5], 'Saved periods'],
    ['ar', 'ar-EG', senders[6], 'الفترات المحفوظة'],
  ]) {
    test(`${language}: a running permission change holds Refresh, Send and the settings; preview, download and share stay`, async () => {
      const page = await openPage({ locale });
      await useSender(page, sender);
      await grant(page, [2], language);
      await openStatements(page, saved_periods);
      await waitStatus(page, 2, 'ready');
      const refresh = dialog(page).locator('[data-statements-refresh]');
      await sendButton(page).and(page.locator(':enabled')).waitFor();

      const held = await holdConsentChange(page);
      await row(page, 1).locator('[data-recipient-consent]').click();
      await held.reached;
      await refresh.and(page.locator(':disabled')).waitFor();
      assert.ok(await sendButton(page).isDisabled());
      assert.ok(await dialog(page).locator('[data-download-all]').isEnabled());
      assert.ok(await row(page, 2).locator('[data-preview-statement]').isEnabled());
      assert.ok(await row(page, 2).locator('[data-share-statement]').isEnabled());
      await allSettled(page);
      await page.screenshot({ path: `${artifacts}/statement-consent-held-${language}.png` });

      await dialog(page).locator('[data-statements-tab="settings"]').click();
      const branding = dialog(page).locator('[data-statement-branding]');
      await branding.waitFor();
      await dialog(page).locator('[data-whatsapp-details]').evaluate((details) => (details.open = true));
      assert.ok(await branding.evaluate((fieldset) => fieldset.disabled));
      assert.ok(await dialog(page).locator('[data-discover]').isDisabled());
      assert.ok(await dialog(page).locator('[data-save-connection]').isDisabled());
      assert.ok(await dialog(page).locator('[data-sender]').isDisabled());
      assert.ok(await dialog(page).locator('#statement-company').isDisabled());
      await allSettled(page);
      await page.screenshot({ path: `${artifacts}/statement-consent-held-settings-${language}.png` });

      held.release();
      await page.waitForFunction(() => !document.querySelector('[data-statement-branding]')?.disabled);
      assert.ok(await dialog(page).locator('[data-save-connection]').isEnabled());
      await dialog(page).locator('[data-statements-tab="reports"]').click();
      await waitStatus(page, 1, 'ready');
      await refresh.and(page.locator(':enabled')).waitFor();
      await sendButton(page).and(page.locator(':enabled')).waitFor();
      await page.context().close();
    });
  }
});
