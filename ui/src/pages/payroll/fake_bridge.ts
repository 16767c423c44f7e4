// A command bridge for the payroll page's tests: each command answers from
// its handler, every call is recorded. Tests mock the transport with it:
// vi.mock('../../lib/transport', () => import('./fake_bridge')).
type Handler = (args: Record<string, unknown>) => unknown;

export const bridge = {
  calls: [] as Array<{ name: string; args: Record<string, unknown> }>,
  handlers: {} as Record<string, Handler>,
};

export async function invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  bridge.calls.push({ name, args });
  const handler = bridge.handlers[name];
  if (!handler) throw `no fake for ${name}`;
  return handler(args);
}
