// Shared by the pairing tests: the built module, the golden table and the
// other tables the engine's tests share. The interface's type set has no Node
// declarations, so the few file calls the tests need are typed here.
import type { SessionCoreReplySession, SessionCoreRequest } from './session_core';

interface NodeProcess {
  env: Record<string, string | undefined>;
  getBuiltinModule(name: 'node:fs'): {
    readFileSync(path: string | URL, encoding?: 'utf8'): Uint8Array<ArrayBuffer> & string;
    readdirSync(path: string | URL): string[];
  };
}
const nodeProcess = (globalThis as unknown as { process: NodeProcess }).process;
const fs = nodeProcess.getBuiltinModule('node:fs');

const root = new URL('../../../../', import.meta.url);
const buildDir = nodeProcess.env.MT_BUILD_DIR ? new URL(`file://${nodeProcess.env.MT_BUILD_DIR}/`) : new URL('build/', root);
export const moduleBytes: Uint8Array<ArrayBuffer> = fs.readFileSync(new URL('session-core/session_core.wasm', buildDir));
const fixtures = new URL('tests/fixtures/session-core/', root);
const readFixture = (name: string) => JSON.parse(fs.readFileSync(new URL(name, fixtures), 'utf8'));

// A table under tests/fixtures/, read as JSON.
export const readSharedTable = (path: string): unknown => JSON.parse(fs.readFileSync(new URL(`tests/fixtures/${path}`, root), 'utf8'));

export const goldenCases = fs
  .readdirSync(fixtures)
  .filter((file) => file.endsWith('.request.json'))
  .sort()
  .map((file) => {
    const name = file.slice(0, -'.request.json'.length);
    return {
      name,
      request: readFixture(file) as SessionCoreRequest,
      reply: readFixture(`${name}.reply.json`) as SessionCoreReplySession[],
    };
  });
