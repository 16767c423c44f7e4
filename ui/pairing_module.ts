// The pairing library's WebAssembly module joins the interface's files under
// /assets with a content hash in its name, like every other file there. The
// build names the module through MT_PAIRING_WASM; tests and the development
// server take the one in the build folder. The interface reads the name from
// `virtual:session-core-url`.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Plugin } from 'vite';

const module_id = 'virtual:session-core-url';
const resolved_id = `\0${module_id}`;

export function session_core_file_name(bytes: Uint8Array): string {
  return `assets/session_core-${createHash('sha256').update(bytes).digest('hex').slice(0, 8)}.wasm`;
}

function module_path(): string {
  if (process.env.MT_PAIRING_WASM) return process.env.MT_PAIRING_WASM;
  const build = process.env.MT_BUILD_DIR ?? resolve(__dirname, '..', 'build');
  return resolve(build, 'session-core', 'session_core.wasm');
}

export function pairing_module(): Plugin {
  let building = false;
  return {
    name: 'mt-pairing-module',
    configResolved(config) {
      building = config.command === 'build' && !config.build.ssr;
    },
    resolveId(source) {
      return source === module_id ? resolved_id : null;
    },
    load(id) {
      if (id !== resolved_id) return null;
      const path = module_path();
      // A build without the module would ship an interface that pairs by
      // script alone; it is refused instead.
      if (!existsSync(path)) {
        if (building) this.error(`pairing module not found: ${path}`);
        return `export default '/assets/session_core.wasm';`;
      }
      const bytes = readFileSync(path);
      const fileName = session_core_file_name(bytes);
      if (building) this.emitFile({ type: 'asset', fileName, source: bytes });
      this.addWatchFile(path);
      return `export default ${JSON.stringify(`/${fileName}`)};`;
    },
  };
}
