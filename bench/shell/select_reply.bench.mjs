// The SQL bridge's select reply on its own, through the loopback host: every
// punch of 50 employees over two years (about 82,000 rows) read as the
// attendance page reads them, from the call to the parsed rows. Median of a
// few rounds, beside the same statement counting its rows (the reading alone,
// with almost no reply). Prints the figures; asserts nothing.
//
//   MT_BUILD_DIR=build node bench/shell/select_reply.bench.mjs
import { startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';

const EMPLOYEES = 50;
const DAYS = 730;
const ROUNDS = 5;

const host = await startHost();
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  // Two or three punches a day for everyone (every fourth day has a third),
  // written by one statement.
  await call(host, 'plugin:sql|execute', {
    db,
    query:
      'WITH RECURSIVE day(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM day WHERE n < $1 - 1), ' +
      'employee(e) AS (SELECT 0 UNION ALL SELECT e + 1 FROM employee WHERE e < $2 - 1), ' +
      'slot(s) AS (VALUES (0), (1), (2)) ' +
      'INSERT INTO attendance (timestamp, user_id, punch, status, punch_label, device_serial) ' +
      "SELECT datetime('now', '-' || n || ' days', 'start of day', '+' || (8 * 60 + s * 270 + e % 17) || ' minutes'), " +
      "CAST(1000 + e AS TEXT), s % 2, 1, CASE s % 2 WHEN 0 THEN 'Check In' ELSE 'Check Out' END, 'BENCH-1' " +
      'FROM day, employee, slot WHERE s < 2 OR (n + e) % 4 = 0',
    values: [DAYS, EMPLOYEES],
  });
  const query = 'SELECT * FROM attendance ORDER BY timestamp DESC';
  const rows = [];
  const counts = [];
  let count = 0;
  for (let round = 0; round < ROUNDS; round++) {
    let started = performance.now();
    count = (await call(host, 'plugin:sql|select', { db, query, values: [] })).length;
    rows.push(performance.now() - started);
    started = performance.now();
    await call(host, 'plugin:sql|select', { db, query: `SELECT COUNT(*) AS n FROM (${query})`, values: [] });
    counts.push(performance.now() - started);
  }
  console.log(`select of ${count} punches to parsed rows  median ${median(rows).toFixed(0)} ms  (rounds: ${rows.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`the same statement counted          median ${median(counts).toFixed(0)} ms  (rounds: ${counts.map((v) => v.toFixed(0)).join(', ')})`);
} finally {
  await host.stop();
}
