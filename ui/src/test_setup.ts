// Rendering tests start and end with testing-library's set-up and clean-up;
// rule tests run without a document and skip loading it, which was most of
// their time.
import { beforeEach } from 'vitest';

if (typeof document !== 'undefined') {
  const { act, cleanup, configure, setup } = await import('@testing-library/svelte');
  // findBy and waitFor wait for what the page is to show, not for a clock: on
  // a loaded machine a render or a call to the program takes seconds, so the
  // library's one second would decide some cases. The bound only turns a page
  // that never shows it into a failure before the case's own limit.
  configure({ asyncUtilTimeout: 20_000 });
  beforeEach(async () => {
    await setup();
    return async () => {
      await act();
      cleanup();
    };
  });
}
