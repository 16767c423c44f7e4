// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { give_row_lists_height } from '../testing';
import Fixture from './VirtualRows.fixture.svelte';
import { place_rows, row_window, step_row, type PlacedRow } from './virtual_rows';

// jsdom lays nothing out: the list's box is given ten rows' height.
let undo_height = () => {};
beforeAll(() => (undo_height = give_row_lists_height(480)));
afterAll(() => undo_height());
afterEach(cleanup);

const people = (count: number) => Array.from({ length: count }, (_, i) => ({ id: i + 1, name: `Person ${i + 1}` }));
const shown_ids = () => screen.getAllByRole('row').map((row) => Number(row.getAttribute('data-row-index')));

async function scroll_to(top: number) {
  const list = screen.getByRole('rowgroup', { name: 'People' });
  list.scrollTop = top;
  await fireEvent.scroll(list);
  return list;
}

describe('row_window', () => {
  it.each([
    // scroll, view, count → first, last
    [0, 480, 1000, 0, 20],
    [4800, 480, 1000, 90, 120],
    [4810, 480, 1000, 90, 121],
    [47520, 480, 1000, 980, 1000],
    [0, 480, 5, 0, 5],
    [0, 480, 0, 0, 0],
  ])('scrolled %i in %i px over %i rows renders %i..%i', (top, view, count, first, last) => {
    expect(row_window(top, view, 48, count, 10)).toEqual({ first, last });
  });
});

describe('step_row', () => {
  it.each([
    ['ArrowDown', 3, 4],
    ['ArrowDown', 9, 9],
    ['ArrowUp', 0, 0],
    ['PageDown', 2, 7],
    ['PageUp', 2, 0],
    ['Home', 6, 0],
    ['End', 1, 9],
    ['a', 1, null],
  ])('%s from %i goes to %s', (key, from, to) => {
    expect(step_row(key, from, 10, 5)).toBe(to);
  });
});

describe('place_rows', () => {
  const key = (item: string) => item;
  const placed = (rows: [string, number][], first: number): PlacedRow<string>[] => rows.map(([item, slot], i) => ({ item, slot, index: first + i }));
  const letters = 'abcdefghij'.split('');
  it.each<[string, [string, number][], number, number, boolean, string | null, [string, number][]]>([
    // The window moves over the same list: items still shown keep their slots,
    // the ones coming in take the slots of those that left, then new slots.
    ['a scroll by two', [['a', 0], ['b', 1], ['c', 2], ['d', 3]], 2, 6, true, null, [['c', 2], ['d', 3], ['e', 0], ['f', 1]]],
    ['a scroll back', [['c', 2], ['d', 3], ['e', 0], ['f', 1]], 1, 5, true, null, [['b', 1], ['c', 2], ['d', 3], ['e', 0]]],
    ['a jump past the window', [['a', 0], ['b', 1]], 6, 9, true, null, [['g', 0], ['h', 1], ['i', 10]]],
    // A new list keeps the slots of the items it still shows and gives every
    // other item a slot of its own.
    ['a changed list', [['a', 0], ['b', 1], ['c', 2]], 1, 4, false, null, [['b', 1], ['c', 2], ['d', 10]]],
    // The row holding the focus is never given another item.
    ['a scroll away from the focused row', [['a', 0], ['b', 1], ['c', 2]], 3, 6, true, 'b', [['d', 0], ['e', 2], ['f', 10]]],
  ])('%s', (_, before, first, last, same_list, focused, after) => {
    let next = 10;
    expect(place_rows(placed(before, letters.indexOf(before[0][0])), letters, first, last, key, same_list, focused, () => next++)).toEqual(placed(after, first));
  });
});

describe('VirtualRows', () => {
  it('renders the rows in view and ten beyond, and follows scrolling', async () => {
    render(Fixture, { items: people(300) });
    expect(shown_ids()).toEqual(Array.from({ length: 20 }, (_, i) => i));
    await scroll_to(100 * 48);
    expect(shown_ids()[0]).toBe(90);
    expect(shown_ids().at(-1)).toBe(119);
    expect(screen.getByText('Person 101')).toBeTruthy();
    expect(screen.queryByText('Person 1')).toBeNull();
  });

  it('shows the rows a scroll brings in with the elements of rows it took out, and a changed list in new ones', async () => {
    const list = render(Fixture, { items: people(300) });
    await scroll_to(100 * 48);
    const before = new Set(screen.getAllByRole('row'));
    await scroll_to(115 * 48);
    const after = screen.getAllByRole('row');
    expect(after.every((row) => before.has(row))).toBe(true);
    expect(after.map((row) => row.textContent)).toEqual(Array.from({ length: 30 }, (_, i) => `Person ${106 + i} Menu ${106 + i}`));
    expect(shown_ids()).toEqual(Array.from({ length: 30 }, (_, i) => 105 + i));
    await list.rerender({ items: people(300).map((person) => ({ ...person, id: person.id + 1000 })) });
    expect(screen.getAllByRole('row').some((row) => before.has(row))).toBe(false);
  });

  it('gives every item shown an element of its own unless asked to reuse rows', async () => {
    render(Fixture, { items: people(300), reuse_rows: false });
    await scroll_to(100 * 48);
    const before = new Set(screen.getAllByRole('row'));
    await scroll_to(130 * 48);
    expect(screen.getAllByRole('row').some((row) => before.has(row))).toBe(false);
  });

  it('never gives the focused row another item when a scroll takes it out', async () => {
    render(Fixture, { items: people(300) });
    const first = screen.getAllByRole('row')[0];
    first.focus();
    await scroll_to(100 * 48);
    expect(first.isConnected && !first.textContent?.includes('Person 1Menu')).toBe(false);
  });

  it('scrolls back to the top on request', async () => {
    render(Fixture, { items: people(300) });
    const list = await scroll_to(200 * 48);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Top' }));
    expect(list.scrollTop).toBe(0);
    await waitFor(() => expect(shown_ids()[0]).toBe(0));
  });

  it('moves between rows by arrow keys with one tab stop, and acts on Enter and Space', async () => {
    const onrowclick = vi.fn();
    render(Fixture, { items: people(30), onrowclick });
    const user = userEvent.setup();
    await user.tab();
    await user.tab();
    const first = screen.getAllByRole('row')[0];
    expect(document.activeElement).toBe(first);
    expect(screen.getAllByRole('row').filter((row) => row.tabIndex === 0)).toHaveLength(1);
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(document.activeElement?.getAttribute('data-row-index')).toBe('2');
    await user.keyboard('{Enter}');
    expect(onrowclick).toHaveBeenLastCalledWith({ id: 3, name: 'Person 3' });
    await user.keyboard('{End}');
    expect(document.activeElement?.getAttribute('data-row-index')).toBe('29');
    await user.keyboard(' ');
    expect(onrowclick).toHaveBeenLastCalledWith({ id: 30, name: 'Person 30' });
    await user.keyboard('{Home}');
    expect(document.activeElement?.getAttribute('data-row-index')).toBe('0');
  });

  it('leaves Enter on a button inside the row to the button', async () => {
    const onrowclick = vi.fn();
    render(Fixture, { items: people(3), onrowclick });
    screen.getByRole('cell', { name: 'Menu 2' }).focus();
    await userEvent.setup().keyboard('{Enter}');
    // The button's own click bubbles to the row once; the row's key handler adds nothing.
    expect(onrowclick).toHaveBeenCalledTimes(1);
  });

  it('keeps each row element with its item while the list changes, and a click on it reaches that item', async () => {
    const onrowclick = vi.fn();
    const list = render(Fixture, { items: people(30), onrowclick });
    const row_of = (name: string) => screen.getByText(name).closest<HTMLElement>('[role="row"]')!;
    const fifth = row_of('Person 5');
    // A record read before the others shifts every row down by one.
    await list.rerender({ items: [{ id: 99, name: 'Person 99' }, ...people(30)] });
    expect(row_of('Person 5')).toBe(fifth);
    expect(fifth.getAttribute('data-row-index')).toBe('5');
    expect(fifth.textContent).toContain('Person 5');
    await userEvent.setup().click(fifth);
    expect(onrowclick).toHaveBeenLastCalledWith({ id: 5, name: 'Person 5' });
  });
});
