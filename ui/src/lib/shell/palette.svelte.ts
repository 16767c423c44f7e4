// The command palette's open flag and the actions each page offers in it.
// A page registers its list when it mounts and again whenever a label or a
// disabled state changes, and clears it when it goes.
import type { Component } from 'svelte';
import type { PageId } from './navigation.svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type ActionIcon = Component<any>;

export type PageAction = {
  id: string;
  label: string;
  description: string;
  icon?: ActionIcon;
  keywords?: string[];
  disabled?: boolean;
  onSelect: () => unknown;
};

class PaletteState {
  is_open = $state(false);
  open(): void {
    this.is_open = true;
  }
  close(): void {
    this.is_open = false;
  }
  toggle(): void {
    this.is_open = !this.is_open;
  }
}

export const palette_state = new PaletteState();

const registered: Partial<Record<PageId, PageAction[]>> = $state({});

export const page_action_registry = {
  register(page: PageId, actions: PageAction[]): void {
    registered[page] = actions;
  },
  clear(page: PageId): void {
    delete registered[page];
  },
  get(page: PageId): PageAction[] {
    return registered[page] ?? [];
  },
};
