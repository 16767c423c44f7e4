// The maker's services as a fake on 127.0.0.1 (node's own http): each path
// answers what the test set, and a held path keeps its reply until released.
import { createServer } from 'node:http';

export async function startFakeService() {
  const routes = new Map();
  const requests = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push(url.pathname + url.search);
    const route = routes.get(url.pathname);
    if (!route) {
      response.writeHead(404).end();
      return;
    }
    route(request, response, url);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  const sendJson = (response, body) =>
    response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    json(path, body) {
      routes.set(path, (_request, response) => sendJson(response, body));
    },
    // The next requests of the path wait; `release` answers them all with the body.
    hold(path) {
      const waiting = [];
      let arrived;
      const first = new Promise((resolve) => (arrived = resolve));
      routes.set(path, (_request, response) => {
        waiting.push(response);
        arrived();
      });
      return {
        arrived: first,
        release(body) {
          for (const response of waiting.splice(0)) sendJson(response, body);
        },
      };
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
