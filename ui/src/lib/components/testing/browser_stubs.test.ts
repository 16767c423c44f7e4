// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { install_browser_stubs } from './browser_stubs';

beforeAll(install_browser_stubs);
afterEach(() => document.body.replaceChildren());

describe('install_browser_stubs', () => {
  it('reports a shown element as laid out, a hidden or detached one as not', () => {
    document.body.innerHTML =
      '<button id="shown">a</button><div style="display: none"><button id="inside_hidden">b</button></div>';
    expect(document.getElementById('shown')?.getClientRects()).toHaveLength(1);
    expect(document.getElementById('inside_hidden')?.getClientRects()).toHaveLength(0);
    expect(document.createElement('button').getClientRects()).toHaveLength(0);
  });

  it('provides the observers and media queries the kit calls', () => {
    const observer = new ResizeObserver(() => {});
    observer.observe(document.body);
    observer.disconnect();
    expect(window.matchMedia('(prefers-reduced-motion: reduce)').matches).toBe(false);
    expect(() => document.body.scrollIntoView()).not.toThrow();
    expect(document.body.hasPointerCapture(1)).toBe(false);
  });
});
