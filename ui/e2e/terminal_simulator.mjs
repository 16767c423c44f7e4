// One simulated terminal (tools/zk-sim) on 127.0.0.1 for tests that need a
// connected terminal: the fixture is written to a temporary folder, the port
// is the one the simulator picked. stop() closes its stdin, which ends it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export async function startTerminalSimulator(fixture) {
  const folder = mkdtempSync(join(tmpdir(), 'mt-zk-'));
  const fixturePath = join(folder, 'terminal.json');
  writeFileSync(fixturePath, JSON.stringify(fixture));
  const program = resolve(process.env.MT_BUILD_DIR ?? '../build', 'tools/zk-sim/zk-sim');
  const child = spawn(program, ['--fixture', fixturePath, '--address', '127.0.0.1', '--port', '0'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((done) => child.once('exit', done));
  const first = await new Promise((done, failed) => {
    createInterface({ input: child.stdout }).once('line', done);
    child.once('exit', (code) => failed(new Error(`zk-sim exited with ${code}`)));
  });
  return {
    port: JSON.parse(first).port,
    async stop() {
      child.stdin.end();
      await exited;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
