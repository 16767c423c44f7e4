// The program's memory across backups of a large shop (50 employees, two years
// of punches, 24 payroll periods): the shop is seeded, the program started
// again on it, and then asked for 60 backups one after another through the
// loopback host. Prints the program's resident size after start-up, after 10
// backups and 5 s after the 60th, beside the bound it should stay within
// (start-up plus five times the database's size, and no more than after 10).
// Every tenth backup's figure shows whether it levels off. Prints the
// figures; asserts nothing.
//
//   MT_BUILD_DIR=build node bench/app/backup_memory.bench.mjs
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';
import { EMPLOYEES, seed_large_shop } from '../support/large_shop.mjs';
import { child_pid, mib, peak_resident_bytes, resident_bytes } from '../support/process_memory.mjs';

const BACKUPS = 60;
const EARLY = 10;
const IDLE_MS = 5000;

let host = await startHost();
try {
  console.log(`seeding ${EMPLOYEES} employees`);
  await seed_large_shop(host, (line) => console.log(line));
  // Measured from a fresh start on the shop, as a user's program would be.
  host = await host.restart();
  await sleep(1000);
  const pid = child_pid('mt-shell-host');
  if (pid === null) throw new Error('the program is not among this process\'s children');
  const database_bytes = statSync(host.database).size;
  const start = resident_bytes(pid);
  console.log(`database ${mib(database_bytes)}; after start-up: RSS ${mib(start)}`);

  const destination = join(host.home, 'Documents', 'morvanta-backup.enc');
  const took = [];
  const every_ten = [];
  let early = null;
  for (let n = 1; n <= BACKUPS; n++) {
    const started = performance.now();
    await call(host, 'backup_db', { destPath: destination });
    took.push(performance.now() - started);
    if (n % 10 === 0) every_ten.push(resident_bytes(pid));
    if (n === EARLY) {
      early = resident_bytes(pid);
      console.log(`after ${EARLY} backups: RSS ${mib(early)}`);
    }
  }
  console.log(`RSS every 10 backups: ${every_ten.map(mib).join(', ')}`);
  console.log(`after ${BACKUPS} backups: RSS ${mib(resident_bytes(pid))} (highest since start ${mib(peak_resident_bytes(pid))})`);
  await sleep(IDLE_MS);
  const idle = resident_bytes(pid);
  const bound = start + 5 * database_bytes;
  console.log(`after ${BACKUPS} backups and ${IDLE_MS / 1000} s idle: RSS ${mib(idle)}`);
  console.log(
    `bound: start-up + 5 x database = ${mib(bound)} (${idle <= bound ? 'within' : 'OVER'}); ` +
      // By how much: readings between backups move by about a tenth of a MiB.
      `${idle <= early ? 'no higher' : `HIGHER by ${(idle - early) / 1024} KiB`} than after ${EARLY} backups`,
  );
  console.log(`backup of ${mib(statSync(destination).size)}: median ${median(took).toFixed(0)} ms, slowest ${Math.max(...took).toFixed(0)} ms`);
} finally {
  await host.stop();
}
