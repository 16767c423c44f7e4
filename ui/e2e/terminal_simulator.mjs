// One simulated terminal (tools/zk-sim) on 127.0.0.1 for tests that need a
// connected terminal; the port is the one the simulator picked. stop() ends
// it. Tests with several terminals use startSimulators directly.
import { startSimulators } from './simulators.mjs';

export async function startTerminalSimulator(fixture) {
  const simulators = await startSimulators([{ address: '127.0.0.1', fixture }]);
  return { port: simulators.port, stop: () => simulators.stop() };
}
