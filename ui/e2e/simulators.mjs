// Terminal simulators for the end-to-end tests: `tools/zk-sim` on the given
// loopback addresses (127.0.0.2, 127.0.0.3, ...), all at one port as
// terminals on one network are. Each has its fixture (faults included), a
// state file and a request log, and can be restarted with another fixture on
// the same address and port.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const buildDir = resolve(process.env.MT_BUILD_DIR ?? '../build');
export const simulatorProgram = join(buildDir, 'tools/zk-sim/zk-sim');

// A fixture for a terminal with the given serial; `extra` adds or replaces
// fields (users, punches, generate_punches, faults, ...).
export function terminalFixture(serial, extra = {}) {
  return {
    key: 0,
    user_width: 72,
    punch_width: 40,
    options: { '~SerialNumber': serial, '~Platform': 'ZMM220_TFT', '~DeviceName': `Door ${serial}`, MAC: '00:17:61:00:00:01' },
    firmware: 'Ver 6.60 Apr 28 2017',
    users: [],
    punches: [],
    ...extra,
  };
}

// A terminal's user record and punch as the fixtures write them.
export const terminalUser = (uid, user_id, name) => ({ uid, user_id, name, privilege: 0, password: '', group_id: '1', card: 0 });
export const terminalPunch = (uid, user_id, timestamp, state) => ({ uid, user_id, timestamp, status: 1, punch: state });

function lines(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line));
}

async function launch(folder, address, port, fixture) {
  const fixtureFile = join(folder, 'fixture.json');
  writeFileSync(fixtureFile, JSON.stringify(fixture));
  const child = spawn(
    simulatorProgram,
    ['--fixture', fixtureFile, '--address', address, '--port', String(port), '--log', join(folder, 'requests.jsonl'), '--state', join(folder, 'state.json')],
    // stdin stays a pipe: the simulator ends with the test process.
    { stdio: ['pipe', 'pipe', 'pipe'] },
  );
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const first = await new Promise((resolvePromise, reject) => {
    createInterface({ input: child.stdout }).once('line', resolvePromise);
    child.once('exit', (code) => reject(new Error(`zk-sim on ${address}:${port} ended (${code}): ${errors.trim()}`)));
  });
  return { child, port: JSON.parse(first).port };
}

// The simulator ends when its stdin closes, as it does when the test process
// dies.
async function end(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolvePromise) => child.once('exit', resolvePromise));
  child.stdin.end();
  await ended;
}

class Simulator {
  constructor(address, folder) {
    this.address = address;
    this.folder = folder;
    this.child = null;
    this.fixture = null;
  }

  // The terminal's state as last written: users, punch count, enabled, clock.
  state() {
    const file = join(this.folder, 'state.json');
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
  }

  // Every request received since the simulators started, restarts included.
  requests() {
    return lines(join(this.folder, 'requests.jsonl'));
  }

  async stop() {
    if (this.child) await end(this.child);
    this.child = null;
  }

  // Sends the replies its "held" faults keep back; they hold no more.
  release() {
    this.child.stdin.write('release\n');
  }

  // Same address and port; a new process starts from the fixture again.
  async restart(fixture = this.fixture, port) {
    await this.stop();
    this.fixture = fixture;
    const started = await launch(this.folder, this.address, port, fixture);
    this.child = started.child;
  }
}

// `terminals`: [{ address, fixture }]. Resolves with { port, at(address), stop() }.
export async function startSimulators(terminals) {
  const root = mkdtempSync(join(tmpdir(), 'mt-zk-sim-'));
  for (let attempt = 0; ; attempt++) {
    const simulators = new Map();
    let port = 0;
    try {
      for (const [index, { address, fixture }] of terminals.entries()) {
        const simulator = new Simulator(address, mkdtempSync(join(root, `${address}-`)));
        simulator.fixture = fixture;
        const started = await launch(simulator.folder, address, index === 0 ? 0 : port, fixture);
        simulator.child = started.child;
        port = started.port;
        simulators.set(address, simulator);
      }
    } catch (error) {
      // The port the first address got may be taken on another one: try again.
      for (const simulator of simulators.values()) await simulator.stop();
      if (attempt >= 4) throw error;
      continue;
    }
    return {
      port,
      at: (address) => simulators.get(address),
      restart: (address, fixture) => simulators.get(address).restart(fixture, port),
      async stop() {
        for (const simulator of simulators.values()) await simulator.stop();
        rmSync(root, { recursive: true, force: true });
      },
    };
  }
}

// The window connected to the terminal at `address` from the Device page, as
// a new owner connects the first one.
export async function connectFromDevicePage(page, address, port) {
  await page.locator('[data-page-entry="device"]').click();
  await page.locator('[data-device-page]').waitFor();
  await page.locator('#device-ip').fill(address);
  await page.locator('#device-port').fill(String(port));
  await page.locator('[data-connect]').click();
  await page.locator('[data-connection-badge="connected"]').waitFor();
}
