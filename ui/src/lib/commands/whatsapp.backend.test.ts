// The delivery wrappers against the real program: the loopback host started
// on a fake Graph API, reached through the interface's own transport.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
// @ts-ignore node's modules have no types in the interface's build
import { writeFileSync } from 'node:fs';
// @ts-ignore as above
import { join } from 'node:path';
import { host_root, start_host_answering, stop_host, with_host } from '../statements/loopback_host';
// @ts-ignore the fake is plain JavaScript shared with the Node and browser tests
import { graphNumber, graphTemplate, startFakeGraph } from '../../../../tests/support/fake_graph.mjs';
import {
  statement_get_branding,
  statement_save_branding,
  whatsapp_check_connection,
  whatsapp_discover,
  whatsapp_get_config,
  whatsapp_save_config,
  whatsapp_templates,
  type WhatsAppConfig,
} from './whatsapp';

const token = 'EAAG-interface-token';
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const gif = 'R0lGODlhAQABAIAAAP///wAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==';
const bytes = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));

describe.skipIf(!with_host)('delivery settings against the loopback host', () => {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  let graph: any;
  beforeAll(async () => {
    graph = await startFakeGraph();
    graph.token(token, [
      { id: '111', name: 'Cairo', numbers: [graphNumber('9001', '+20 100 000 0001')], templates: [graphTemplate('payroll_statement')] },
    ]);
    await start_host_answering(undefined, { graphOrigin: graph.url });
  }, 30000);
  afterAll(async () => {
    await stop_host();
    await graph?.close();
  });

  test('a typed token finds the numbers and templates; the saved pair checks out; no answer carries the token', async () => {
    const view = await whatsapp_get_config();
    expect(view).toMatchObject({ transport: 'manual', has_token: false });
    const edited: WhatsAppConfig = { ...view, transport: 'cloud', access_token: token };
    const senders = await whatsapp_discover(edited);
    expect(senders.map((sender) => [sender.display_phone_number, sender.verified_name, sender.account_id])).toEqual([
      ['+20 100 000 0001', 'Nile Cafe', '111'],
    ]);
    const chosen = { ...edited, phone_number_id: senders[0].id, business_account_id: senders[0].account_id };
    expect(await whatsapp_templates(chosen)).toEqual([{ name: 'payroll_statement', language: 'en_US' }]);

    const saved = await whatsapp_save_config({ ...chosen, template_name: 'payroll_statement', employees_consented: true });
    expect(saved).toMatchObject({ has_token: true, access_token: '' });
    const connection = await whatsapp_check_connection();
    expect(connection.sender.display_phone_number).toBe('+20 100 000 0001');
    expect(JSON.stringify([saved, connection, senders])).not.toContain(token);
    for (const request of graph.requests) expect(request.authorization).toBe(`Bearer ${token}`);
  });

  test('the company name and logo are saved from a chosen file, and a GIF is refused', async () => {
    expect(await statement_get_branding()).toEqual({ company_name: '', logo_data_url: '' });
    const logo = join(host_root(), 'logo.jpg');
    writeFileSync(logo, bytes(png));
    expect(await statement_save_branding('  Nile Cafe ', logo, false)).toEqual({
      company_name: 'Nile Cafe',
      logo_data_url: `data:image/png;base64,${png}`,
    });
    const not_png = join(host_root(), 'logo.png');
    writeFileSync(not_png, bytes(gif));
    await expect(statement_save_branding('Other', not_png, false)).rejects.toBe('logo_invalid');
    expect(await statement_save_branding('Nile Cafe', null, true)).toEqual({ company_name: 'Nile Cafe', logo_data_url: '' });
  });
});
