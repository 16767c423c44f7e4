// A small HTTP server on 127.0.0.1 for Node and end-to-end tests of the
// program's HTTP clients (node's own `http`, nothing else). Each request is
// answered by the route for its exact target (path and query), else by the
// handler set with `otherwise`, else 404; the targets are recorded in arrival
// order (`arrival` waits for one), and each request whole (method, target,
// headers, body) in `requests`, its body filled in once it has arrived.
//
//   const server = await startFakeHttpServer();
//   server.route('/updates/morvantatime', reply(200, JSON.stringify(manifest)));
//   ... the program asks `${server.url}/updates/morvantatime` ...
//   assert.deepEqual(server.targets, ['/updates/morvantatime']);
//   await server.close();
//
// A route is a function (request, response) => void that writes the answer;
// `reply` makes the plain one. Tests that need other behaviour (held answers,
// bodies cut short, scripted sequences) pass their own functions.
import { createServer } from 'node:http';

export function reply(status, body = '', contentType = 'application/json') {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body);
  return (request, response) => {
    response.writeHead(status, { 'Content-Type': contentType, 'Content-Length': bytes.length, Connection: 'close' });
    response.end(bytes);
  };
}

export async function startFakeHttpServer() {
  const routes = new Map();
  const targets = [];
  const requests = [];
  const sockets = new Set();
  const awaited = [];
  let fallback = null;
  const server = createServer((request, response) => {
    targets.push(request.url);
    for (const waiter of awaited.filter((entry) => entry.target === request.url)) {
      awaited.splice(awaited.indexOf(waiter), 1);
      waiter.resolve();
    }
    const logged = { method: request.method, target: request.url, headers: request.headers, body: Buffer.alloc(0) };
    requests.push(logged);
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      logged.body = Buffer.concat(chunks);
    });
    const route = routes.get(request.url) ?? fallback;
    if (route) return route(request, response);
    response.writeHead(404, { 'Content-Length': 0, Connection: 'close' });
    response.end();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    targets,
    requests,
    route(target, answer) {
      routes.set(target, answer);
    },
    // Settles once a request for the target has arrived, at once if one has:
    // for requests the program sends in its own time, after what a test sees.
    arrival(target) {
      if (targets.includes(target)) return Promise.resolve();
      return new Promise((resolve) => awaited.push({ target, resolve }));
    },
    // The answer to every request whose target has no route.
    otherwise(answer) {
      fallback = answer;
    },
    // Ends held connections too, so a test never waits on a client's time-out.
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
