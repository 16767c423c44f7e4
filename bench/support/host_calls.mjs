// What the Node benchmarks share: a command of the loopback host called over
// HTTP (no page needed), and the median of a few rounds.

// A command's reply as the interface's transport reads it: `ok` on 200, and
// the value (the command's error value when refused). A reply that has not
// come after `timeout_ms` (when given) rejects with a TimeoutError.
export async function answer(host, name, args, timeout_ms = null) {
  const response = await fetch(`${host.origin}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'X-MT-Token': host.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
    signal: timeout_ms === null ? undefined : AbortSignal.timeout(timeout_ms),
  });
  const text = await response.text();
  let value;
  try {
    value = text === '' ? null : JSON.parse(text);
  } catch {
    value = text;
  }
  return { ok: response.status === 200, value };
}

export async function call(host, name, args) {
  const { ok, value } = await answer(host, name, args);
  if (!ok) throw new Error(`${name}: ${JSON.stringify(value)}`);
  return value;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Rows inserted a few hundred to a statement through the host's SQL bridge:
// `head` is the statement up to VALUES, each row a list of values bound in order.
export async function insert_rows(host, db, head, rows, per_statement = 400) {
  for (let first = 0; first < rows.length; first += per_statement) {
    const values = [];
    const groups = [];
    for (const row of rows.slice(first, first + per_statement)) {
      groups.push(`(${row.map((_, index) => `$${values.length + index + 1}`).join(', ')})`);
      values.push(...row);
    }
    await call(host, 'plugin:sql|execute', { db, query: `${head} VALUES ${groups.join(', ')}`, values });
  }
}
