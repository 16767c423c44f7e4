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
