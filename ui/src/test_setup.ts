// Rendering tests start and end with testing-library's set-up and clean-up;
// rule tests run without a document and skip loading it, which was most of
// their time.
import { beforeEach } from 'vitest';

if (typeof document !== 'undefined') {
  const { act, cleanup, setup } = await import('@testing-library/svelte');
  beforeEach(async () => {
    await setup();
    return async () => {
      await act();
      cleanup();
    };
  });
}
