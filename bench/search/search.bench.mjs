// The global search over 100,000 punches and 1,000 employees: building both
// indexes, then a search for a name, an employee number, a date and a word
// that matches nothing. The interface's own modules, compiled by the build's
// bundler in Node; median of a few rounds.
//
//   node bench/search/search.bench.mjs
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

const ui = resolve(import.meta.dirname, '../../ui');
const { createServer } = await import(resolve(ui, 'node_modules/vite/dist/node/index.js'));

const EMPLOYEES = 1000;
const PUNCHES = 100_000;
const ROUNDS = 5;
const FIRST_NAMES = ['Amal', 'Omar', 'Layla', 'Karim', 'Noor', 'Sami', 'Huda', 'Yousef', 'Rania', 'Tariq'];
const LAST_NAMES = ['Haddad', 'Nasser', 'Khoury', 'Saleh', 'Aziz', 'Hamdan', 'Darwish', 'Mansour'];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(run) {
  const start = performance.now();
  run();
  return performance.now() - start;
}

const employees = Array.from({ length: EMPLOYEES }, (_, n) => ({
  uid: n + 1,
  user_id: String(1000 + n),
  name: `${FIRST_NAMES[n % FIRST_NAMES.length]} ${LAST_NAMES[(n * 7) % LAST_NAMES.length]} ${n}`,
  department: n % 3 === 0 ? 'Sales' : n % 3 === 1 ? 'Stock' : null,
  email: n % 2 === 0 ? `person${n}@shop.test` : null,
  phone: '',
}));

const punches = Array.from({ length: PUNCHES }, (_, n) => {
  const day = Math.floor(n / (EMPLOYEES * 2));
  const date = new Date(Date.UTC(2026, 0, 1) + day * 86_400_000).toISOString().slice(0, 10);
  const check_out = n % 2 === 1;
  return {
    id: n + 1,
    user_id: String(1000 + (Math.floor(n / 2) % EMPLOYEES)),
    timestamp: `${date} ${check_out ? '17:30:00' : '08:30:00'}`,
    punch_label: check_out ? 'Check Out' : 'Check In',
  };
});

const server = await createServer({
  root: ui,
  configFile: resolve(ui, 'vite.config.ts'),
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false },
  appType: 'custom',
});
try {
  const navigation = await server.ssrLoadModule('/src/lib/shell/navigation.svelte.ts');
  const index = await server.ssrLoadModule('/src/lib/shell/search_index.ts');
  const search = await server.ssrLoadModule('/src/lib/shell/search.svelte.ts');
  navigation.install_page_table([{ id: 'attendance' }, { id: 'users' }]);

  const builds = [];
  for (let round = 0; round < ROUNDS; round++) {
    builds.push(
      time(() => {
        index.build_attendance_search_index(punches, index.employee_names(employees));
        index.build_employee_search_index(employees);
      }),
    );
  }
  console.log(`build both indexes (${PUNCHES} punches, ${EMPLOYEES} employees): median ${median(builds).toFixed(0)} ms`);

  for (const query of ['Layla Khoury', '1042', '2026-01-15', 'zzqxv']) {
    const runs = [];
    for (let round = 0; round < ROUNDS; round++) runs.push(time(() => search.global_search(query)));
    const found = search.search_state.results.length;
    console.log(`global_search "${query}": median ${median(runs).toFixed(0)} ms, ${found} results`);
  }
} finally {
  await server.close();
}
