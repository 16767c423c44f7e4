// The fake Graph API that end-to-end tests of the delivery settings and of
// sending share, driven by the real program (tools/mt-invoke started with
// --graph-origin on it): discovery, template listing and the connection
// check see what the fake was given, through its paging, and every request
// is in its log with the token in the Authorization header alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { graphNumber, graphTemplate, reply, startFakeGraph } from '../support/fake_graph.mjs';

const buildDir = resolve(process.env.MT_BUILD_DIR ?? 'build');
const token = 'EAAG-fake-graph-token';

// mt-invoke on a fresh data home; call() answers a command's reply line.
function startProgram(graphOrigin) {
  const home = mkdtempSync(join(tmpdir(), 'mt-graph-'));
  const child = spawn(join(buildDir, 'tools/mt-invoke/mt-invoke'), ['--graph-origin', graphOrigin], {
    env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: home },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  });
  return {
    call(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolvePromise) => {
        waiting.set(id, resolvePromise);
        child.stdin.write(`${JSON.stringify({ cmd, args, id })}\n`);
      });
    },
    async stop() {
      const ended = new Promise((resolvePromise) => child.once('exit', resolvePromise));
      child.stdin.end();
      assert.equal(await ended, 0);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

const cloud = {
  transport: 'cloud',
  business_account_id: '111',
  phone_number_id: '9002',
  access_token: token,
  template_name: 'payroll_statement',
  template_language: 'ar',
  default_country: 'EG',
  api_version: 'v25.0',
  employees_consented: true,
};

test('the program finds, lists and checks through the fake, page by page', async () => {
  const graph = await startFakeGraph({ pageSize: 1 });
  graph.token(token, [
    { id: '111', name: 'Cairo', numbers: [graphNumber('9001', '+20 100'), graphNumber('9002', '+20 101')], templates: [graphTemplate('payroll_statement', 'ar'), graphTemplate('promo', 'ar', { category: 'MARKETING' })] },
    { id: '222', name: 'Giza', numbers: [graphNumber('9003', '+20 102', { verifiedName: 'Giza Cafe' })] },
  ]);
  const program = startProgram(graph.url);
  try {
    const found = await program.call('whatsapp_discover', { config: cloud });
    assert.deepEqual(found.ok.map((sender) => [sender.id, sender.account_id, sender.account_name, sender.verified_name]), [
      ['9001', '111', 'Cairo', 'Nile Cafe'],
      ['9002', '111', 'Cairo', 'Nile Cafe'],
      ['9003', '222', 'Giza', 'Giza Cafe'],
    ]);
    assert.deepEqual((await program.call('whatsapp_templates', { config: cloud })).ok, [{ name: 'payroll_statement', language: 'ar' }]);

    assert.ok('ok' in (await program.call('whatsapp_save_config', { config: cloud })));
    const checked = await program.call('whatsapp_check_connection');
    assert.equal(checked.ok.sender.display_phone_number, '+20 101');
    assert.deepEqual(checked.ok.template, { name: 'payroll_statement', language: 'ar' });

    // Discovery: two account pages, two and one number pages; the templates:
    // two pages; the check: two number pages and two template pages.
    assert.deepEqual(
      graph.requests.slice(0, 3).map((request) => [request.path, request.query.after ?? '']),
      [
        ['/v25.0/me/assigned_whatsapp_business_accounts', ''],
        ['/v25.0/me/assigned_whatsapp_business_accounts', '1'],
        ['/v25.0/111/phone_numbers', ''],
      ],
    );
    assert.equal(graph.requests.length, 11);
    for (const request of graph.requests) {
      assert.equal(request.authorization, `Bearer ${token}`);
      assert.equal(request.method, 'GET');
      assert.ok(!JSON.stringify(request.query).includes(token));
    }
  } finally {
    await program.stop();
    await graph.close();
  }
});

test('scripted answers come first, once each; an unknown token is refused as the service does', async () => {
  const graph = await startFakeGraph();
  graph.token(token, [{ id: '111', name: 'Cairo', numbers: [graphNumber('9001', '+20 100')] }]);
  graph.script('GET', '/phone_numbers', reply(500, '<html>down</html>', 'text/html'));
  const program = startProgram(graph.url);
  try {
    assert.deepEqual(await program.call('whatsapp_discover', { config: cloud }), { id: 1, err: 'http_500' });
    assert.equal((await program.call('whatsapp_discover', { config: cloud })).ok.length, 1);
    assert.deepEqual(await program.call('whatsapp_discover', { config: { ...cloud, access_token: 'other' } }), { id: 3, err: 'meta_190' });
  } finally {
    await program.stop();
    await graph.close();
  }
});

test('uploads and messages get fresh ids, and their bodies are logged', async () => {
  const graph = await startFakeGraph();
  graph.token(token, []);
  const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const media = await fetch(`${graph.url}/v25.0/9001/media`, { method: 'POST', headers, body: '{"file":1}' });
  const message = await fetch(`${graph.url}/v25.0/9001/messages`, { method: 'POST', headers, body: '{"to":"20100"}' });
  assert.match((await media.json()).id, /^media-\d+$/);
  assert.match((await message.json()).messages[0].id, /^wamid\.\d+$/);
  graph.script('POST', '/messages', reply(503, '{}'));
  assert.equal((await fetch(`${graph.url}/v25.0/9001/messages`, { method: 'POST', headers, body: '{}' })).status, 503);
  assert.deepEqual(
    graph.requests.map((request) => [request.method, request.path, request.body.toString()]),
    [
      ['POST', '/v25.0/9001/media', '{"file":1}'],
      ['POST', '/v25.0/9001/messages', '{"to":"20100"}'],
      ['POST', '/v25.0/9001/messages', '{}'],
    ],
  );
  await graph.close();
});
