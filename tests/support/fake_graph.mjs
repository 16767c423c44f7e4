// A fake of the messaging service's Graph API on 127.0.0.1, for Node and
// end-to-end tests of the delivery settings and of sending. The program is
// started with `--graph-origin <graph.url>`. Each token reaches the business
// accounts it is given, each with its phone numbers and templates (objects as
// the service reports them); lists are paged as the service pages them;
// uploads and template messages get fresh ids. A test scripts one-off
// answers (a refusal, a held reply) ahead of that, and reads every request
// back from the log.
//
//   const graph = await startFakeGraph();
//   graph.token('EAAG-test', [{ id: '111', name: 'Cairo', numbers: [graphNumber('9001', '+20 100 000 0001')],
//                              templates: [graphTemplate('payroll_statement')] }]);
//   graph.script('POST', '/messages', reply(503, '{}'));   // the next send only
//   ... the program talks to graph.url ...
//   assert.equal(graph.requests[0].authorization, 'Bearer EAAG-test');
//   await graph.close();
import { reply, startFakeHttpServer } from './fake_http_server.mjs';

export { reply };

// A sender number as the service lists it.
export function graphNumber(id, display, { verifiedName = 'Nile Cafe', status = 'CONNECTED', quality = 'GREEN' } = {}) {
  return { id, display_phone_number: display, verified_name: verifiedName, status, quality_rating: quality };
}

// An approved utility template with a document header and the two body
// variables a statement fills; `changes` replaces members.
export function graphTemplate(name, language = 'en_US', changes = {}) {
  return {
    name,
    language,
    status: 'APPROVED',
    category: 'UTILITY',
    components: [
      { type: 'HEADER', format: 'DOCUMENT' },
      { type: 'BODY', text: 'Hello {{1}}, your payroll statement for {{2}} is attached.' },
    ],
    ...changes,
  };
}

function json(status, value) {
  return reply(status, JSON.stringify(value));
}

const invalidToken = { error: { message: 'Invalid OAuth access token.', type: 'OAuthException', code: 190 } };
const unknownObject = { error: { message: 'Unsupported get request.', type: 'GraphMethodException', code: 100 } };

// `pageSize` below the asked limit makes the fake page sooner than the
// service would, so that tests see cursors.
export async function startFakeGraph({ pageSize = 100 } = {}) {
  const server = await startFakeHttpServer();
  const tokens = new Map();
  const scripted = [];
  const requests = [];
  let nextId = 1;

  // One page of `items` from the cursor in the query, with the next cursor
  // while more remain.
  function page(items, query) {
    const limit = Math.min(Number(query.get('limit') ?? 25), pageSize);
    const start = Number(query.get('after') ?? 0);
    const body = { data: items.slice(start, start + limit) };
    if (start + limit < items.length) {
      const after = String(start + limit);
      body.paging = { cursors: { before: String(start), after }, next: `${server.url}/next?after=${after}` };
    }
    return json(200, body);
  }

  function answer(method, path, query, accounts) {
    // "/v25.0/<rest>"
    const parts = path.split('/').filter(Boolean).slice(1);
    const account = (id) => accounts.find((candidate) => candidate.id === id);
    if (method === 'GET' && parts.join('/') === 'me/assigned_whatsapp_business_accounts') {
      return page(accounts.map(({ id, name }) => ({ id, name })), query);
    }
    if (method === 'GET' && parts.length === 2 && parts[1] === 'phone_numbers' && account(parts[0])) {
      return page(account(parts[0]).numbers ?? [], query);
    }
    if (method === 'GET' && parts.length === 2 && parts[1] === 'message_templates' && account(parts[0])) {
      return page(account(parts[0]).templates ?? [], query);
    }
    if (method === 'POST' && parts.length === 2 && parts[1] === 'media') {
      return json(200, { id: `media-${nextId++}` });
    }
    if (method === 'POST' && parts.length === 2 && parts[1] === 'messages') {
      return json(200, { messaging_product: 'whatsapp', messages: [{ id: `wamid.${nextId++}` }] });
    }
    return json(400, unknownObject);
  }

  server.otherwise((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const address = new URL(request.url, server.url);
      const authorization = request.headers.authorization ?? '';
      requests.push({
        method: request.method,
        path: address.pathname,
        query: Object.fromEntries(address.searchParams),
        authorization,
        contentType: request.headers['content-type'] ?? '',
        body: Buffer.concat(chunks),
      });
      const at = scripted.findIndex((entry) => entry.method === request.method && address.pathname.endsWith(entry.suffix));
      if (at >= 0) return scripted.splice(at, 1)[0].answer(request, response);
      const token = authorization.startsWith('Bearer ') ? authorization.slice('Bearer '.length) : null;
      if (token === null || !tokens.has(token)) return json(401, invalidToken)(request, response);
      answer(request.method, address.pathname, address.searchParams, tokens.get(token))(request, response);
    });
  });

  return {
    url: server.url,
    requests,
    // The business accounts `token` reaches: [{ id, name, numbers, templates }].
    token(token, accounts) {
      tokens.set(token, accounts);
    },
    // The answer to the next request of `method` whose path ends with
    // `suffix` (e.g. '/messages', '/phone_numbers'), before anything else;
    // one use each, in the order scripted.
    script(method, suffix, answerFunction) {
      scripted.push({ method, suffix, answer: answerFunction });
    },
    close: () => server.close(),
  };
}
