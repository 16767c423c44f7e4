import { mount } from 'svelte';
import './app.css';
import { check } from './lib/plugins/updater';
import type { AvailableUpdate, UpdaterClient } from './lib/shell/update.svelte';
import { pages } from './shell/pages';
import Shell from './shell/Shell.svelte';

const updater: UpdaterClient = { check: (timeout_ms) => (check as (ms: number) => Promise<AvailableUpdate | null>)(timeout_ms) };

const target = document.getElementById('app');
if (target) mount(Shell, { target, props: { pages, updater } });
