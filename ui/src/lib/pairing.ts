// Loads the session-pairing WebAssembly module from our own origin. The
// module imports nothing, so it instantiates with an empty import object.
export const pairingModuleUrl = '/assets/session_core.wasm';

export async function loadPairingModule(): Promise<WebAssembly.Instance> {
  const response = await fetch(pairingModuleUrl);
  if (!response.ok) throw new Error(`pairing module unavailable (${response.status})`);
  const { instance } = await WebAssembly.instantiate(await response.arrayBuffer(), {});
  return instance;
}
