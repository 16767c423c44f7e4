// The journey's steps in order, and one run of them on a fresh world, shared
// by the test and the benchmark.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { steps as restart } from './steps_restart.mjs';
import { steps as setup } from './steps_setup.mjs';
import { artifacts, startWorld } from './world.mjs';

// The middle of the month belongs to its own modules; a checkout without
// them still runs the rest.
async function optional(path) {
  const file = new URL(path, import.meta.url);
  return existsSync(file) ? (await import(file.href)).steps : [];
}

export const journey = [...setup, ...(await optional('./steps_records_payroll.mjs')), ...(await optional('./steps_statements.mjs')), ...restart];

// Runs the steps in order on one world; `onStep` hears each one's time in
// milliseconds. With `trace` (MT_JOURNEY_TRACE=1) a failed run keeps its
// Playwright trace: recording one more than doubles the run's time on two
// processors, so it is for a failure being looked into. While working on a
// step, MT_JOURNEY_UNTIL=<name> ends the run after that step.
export async function runJourney(lang, { onStep = () => {}, trace = process.env.MT_JOURNEY_TRACE === '1', until = process.env.MT_JOURNEY_UNTIL } = {}) {
  const world = await startWorld({ lang });
  if (trace) await world.context.tracing.start({ screenshots: true, snapshots: true });
  let failed = true;
  try {
    for (const [index, step] of journey.entries()) {
      world.step = index + 1;
      const start = performance.now();
      await step.run(world);
      onStep(step.name, performance.now() - start);
      if (step.name === until) break;
    }
    failed = false;
  } finally {
    if (trace && failed) await world.context.tracing.stop({ path: join(artifacts, `${lang}-trace.zip`) }).catch(() => undefined);
    else if (trace) await world.context.tracing.stop().catch(() => undefined);
    await world.stop();
  }
}
