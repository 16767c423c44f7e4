// The console tool recalculating beside the running program, in a process of
// its own on the same database file: a month for everyone, then one
// employee's day, back to back until the run's time is up. Its runs are
// noted in the ledger like the clients' calls; a run refused for a busy
// database says so on its error stream.
import { spawn } from 'node:child_process';
import { join } from 'node:path';

export const CONSOLE_KIND = 'console punchtally';

// Past the longest run the tool may make; a run still going then is a hang.
const UNANSWERED_MS = 300_000;

// Rejects when the tool cannot be started at all (not built).
function run_tool(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    child.on('error', reject);
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += chunk));
    const guard = setTimeout(() => child.kill('SIGKILL'), UNANSWERED_MS);
    child.on('close', (code, signal) => {
      clearTimeout(guard);
      resolve({ code, signal, errors: errors.trim() });
    });
  });
}

export async function punchtally_beside({ build_dir, database, plan, ledger, running }) {
  const program = join(build_dir, 'src/bin/punchtally/punchtally');
  let runs = 0;
  for (let n = 0; n < 100_000 && running(); n++) {
    const month = plan.open_months[n % plan.open_months.length];
    const one_day = n % 2 === 1;
    const kind = `${CONSOLE_KIND} ${one_day ? '(a day, one employee)' : '(a month, everyone)'}`;
    const range = one_day
      ? ['--from', plan.open_days[n % plan.open_days.length], '--to', plan.open_days[n % plan.open_days.length], '--user-id', plan.employees[n % plan.employees.length].badge]
      : ['--from', month.from, '--to', month.to];
    const started = performance.now();
    const { code, signal, errors } = await run_tool(program, ['--db', database, ...range]);
    runs += 1;
    if (signal === 'SIGKILL') ledger.unanswered(kind);
    else if (code === 0) ledger.answered(kind, performance.now() - started);
    else ledger.refused(kind, performance.now() - started, errors.split('\n').pop() || `exit ${code}`);
  }
  return runs;
}
