// What the Node benchmarks share: a command of the loopback host called over
// HTTP (no page needed), and the median of a few rounds.
export async function call(host, name, args) {
  const response = await fetch(`${host.origin}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'X-MT-Token': host.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  if (response.status !== 200) throw new Error(`${name}: ${JSON.stringify(value)}`);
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
