// The English journey of a shop's month (ui/e2e/journey.test.mjs) on the
// loopback host, its two terminal simulators and headless Chromium: the time
// of each step and of the whole, printed; reported, not asserted. Each step's
// time includes the checks it makes through the page.
//
//   MT_BUILD_DIR=build node bench/ui/journey.bench.mjs
import { journey, runJourney } from '../../ui/e2e/journey/journey.mjs';

const times = [];
const started = performance.now();
await runJourney('en', { trace: false, onStep: (name, ms) => times.push([name, ms]) });
const total = performance.now() - started;

const width = Math.max(...journey.map((step) => step.name.length));
for (const [index, [name, ms]] of times.entries()) {
  console.log(`step ${String(index + 1).padStart(2)} ${name.padEnd(width)}  ${(ms / 1000).toFixed(1).padStart(6)} s`);
}
console.log(`${'whole journey (with start and stop)'.padEnd(width + 8)}  ${(total / 1000).toFixed(1).padStart(6)} s`);
