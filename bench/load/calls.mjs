// One client's calls of the running program over its loopback bridge, as the
// interface's transport makes them: each timed and noted in the ledger under
// its kind. A call resolves with { ok, value } and never rejects.
import { answer } from '../support/host_calls.mjs';

// Past every wait the program has: a call still unanswered then is a hang.
const UNANSWERED_MS = 300_000;

const refusal_text = (value) => (typeof value === 'string' ? value : JSON.stringify(value));

// `db` is the bridge's name of the database (plugin:sql|load).
export function client_calls(host, db, ledger) {
  // The interface holds its statements back while its re-encryption runs.
  let exclusive = null;

  async function timed(kind, name, args) {
    while (exclusive !== null && name !== 'reencrypt_db') await exclusive;
    const started = performance.now();
    let reply;
    try {
      reply = await answer(host, name, args, UNANSWERED_MS);
    } catch (error) {
      if (error.name === 'TimeoutError') ledger.unanswered(kind);
      else ledger.refused(kind, performance.now() - started, `no reply: ${error.message}`);
      return { ok: false, value: null };
    }
    const ms = performance.now() - started;
    if (reply.ok) ledger.answered(kind, ms);
    else ledger.refused(kind, ms, refusal_text(reply.value));
    return reply;
  }

  const calls = {
    command: (name, args, kind = name) => timed(kind, name, args),
    execute: (kind, query, values = []) => timed(kind, 'plugin:sql|execute', { db, query, values }),
    select: (kind, query, values = []) => timed(kind, 'plugin:sql|select', { db, query, values }),
    // The interface's re-encryption after its bulk writes: eight seconds
    // after the last one, alone on the client's connection.
    reencryption: debounced(8000, async () => {
      const running = timed('reencrypt_db', 'reencrypt_db', {});
      exclusive = running;
      await running;
      exclusive = null;
    }),
  };
  return calls;
}

// `work` run `delay` ms after the last schedule(), one run at a time;
// settled() resolves once nothing is scheduled or under way.
function debounced(delay, work) {
  let timer = null;
  let running = null;
  const fire = () => {
    timer = null;
    const previous = running ?? Promise.resolve();
    const run = previous.then(work).finally(() => {
      if (running === run) running = null;
    });
    running = run;
  };
  return {
    schedule() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(fire, delay);
    },
    async settled() {
      while (timer !== null || running !== null) await (running ?? new Promise((resolve) => setTimeout(resolve, 100)));
    },
  };
}
