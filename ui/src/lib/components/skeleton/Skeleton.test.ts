// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import Skeleton from './Skeleton.svelte';

describe('Skeleton', () => {
  it('is an empty block hidden from assistive technology', () => {
    const { container } = render(Skeleton, { class: 'h-4 w-32', 'data-testid': 'row' });
    const block = container.querySelector('[data-testid="row"]');
    expect(block?.getAttribute('aria-hidden')).toBe('true');
    expect(block?.textContent).toBe('');
  });
});
