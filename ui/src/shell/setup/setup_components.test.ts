// @vitest-environment jsdom
// The checklist and the attendance guide on their own, with the page table
// deciding which buttons may lead anywhere.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import en from '../../../../locales/en.json';
import { install_browser_stubs } from '../../lib/components/testing';
import { set_language, set_time_format_source, translate } from '../../lib/i18n';
import { install_page_table, page_ids, type PageId } from '../../lib/shell/navigation.svelte';
import { workspace_settings_store } from '../../lib/workspace_settings.svelte';
import { guide_choices, guide_text_key, type GuideValue } from './attendance_guide';
import AttendanceGuide from './AttendanceGuide.svelte';
import SetupChecklist from './SetupChecklist.svelte';
import { device_step_done, setup_guidance, setup_steps } from './setup_checklist';

beforeAll(install_browser_stubs);

const dictionary = en as Record<string, string>;

function only_pages(ids: readonly PageId[]) {
  install_page_table(ids.map((id) => ({ id, load: async () => (() => null) as never })));
}

beforeEach(() => only_pages(page_ids));
afterEach(() => {
  set_language('en');
  set_time_format_source(() => workspace_settings_store.time_format);
});

describe('step rules', () => {
  it.each([
    [false, null, false],
    [false, { ip: '', port: 4370, password: 0, locale: 'ar' }, false],
    [false, { ip: '127.0.0.2', port: 4370, password: 0, locale: 'en' }, true],
    [true, null, true],
  ])('connected %s with row %j: step 1 done %s', (connected, row, done) => {
    expect(device_step_done(connected, row)).toBe(done);
  });

  it.each([
    [[false, false, false], 'setup.connect_hint', 'dashboard.empty.connect'],
    [[true, false, false], 'setup.sync_hint', 'dashboard.empty.sync'],
    [[false, true, true], 'setup.connect_hint', 'dashboard.empty.connect'],
    [[true, true, false], 'setup.review_hint', 'setup.open_attendance'],
    [[true, false, true], 'setup.sync_hint', 'dashboard.empty.sync'],
    [[true, true, true], 'setup.ready', null],
  ])('steps %j give the hint %s and the action %s', (flags, hint, action) => {
    const guidance = setup_guidance(setup_steps(flags[0], flags[1], flags[2]));
    expect(guidance.hint_key).toBe(hint);
    expect(guidance.action?.text_key ?? null).toBe(action);
    expect(dictionary[hint]).toBeTruthy();
  });
});

type Flags = { device: boolean; data: boolean; reviewed: boolean; busy: boolean };

function checklist(overrides: Partial<Flags> = {}) {
  const navigate = vi.fn();
  const sync_all = vi.fn();
  const onhide = vi.fn();
  let flags: Flags = { device: false, data: false, reviewed: false, busy: false, ...overrides };
  const view = render(SetupChecklist, { ...flags, navigate, sync_all, onhide });
  const set = async (changes: Partial<Flags>) => {
    flags = { ...flags, ...changes };
    await view.rerender({ ...flags, navigate, sync_all, onhide });
  };
  return { set, navigate, sync_all, onhide };
}

const action = () => screen.queryByTestId('setup-action') as HTMLButtonElement | null;
const hint = () => screen.getByTestId('setup-hint').textContent?.trim();

describe('setup checklist', () => {
  it('counts, marks and names each step for assistive technology', async () => {
    const { set } = checklist({ device: true });
    expect(screen.getByRole('region', { name: 'Set up your workspace' })).toBeTruthy();
    expect(screen.getByTestId('setup-progress').textContent?.trim()).toBe('1 of 3 steps complete');
    const steps = screen.getAllByTestId('setup-step').map((step) => step.textContent?.replace(/\s+/g, ' ').trim());
    expect(steps).toEqual(['Connect a device Complete', '2 Bring in attendance Not completed yet', '3 Open attendance Not completed yet']);
    await set({ data: true });
    expect(screen.getByTestId('setup-progress').textContent?.trim()).toBe('2 of 3 steps complete');
  });

  it('leads from step to step, then shows the ready hint without an action', async () => {
    const { set, navigate, sync_all } = checklist();
    expect(hint()).toBe(translate('setup.connect_hint'));
    await fireEvent.click(action()!);
    expect(navigate).toHaveBeenLastCalledWith('device');
    await set({ device: true });
    expect(hint()).toBe(translate('setup.sync_hint'));
    await fireEvent.click(action()!);
    expect(sync_all).toHaveBeenCalledTimes(1);
    await set({ data: true });
    expect(action()!.textContent?.trim()).toBe('Open Attendance');
    await fireEvent.click(action()!);
    expect(navigate).toHaveBeenLastCalledWith('attendance');
    await set({ reviewed: true });
    expect(hint()).toBe(translate('setup.ready'));
    expect(action()).toBeNull();
  });

  it('holds Sync from Device while busy', async () => {
    const { set, sync_all } = checklist({ device: true, busy: true });
    expect(action()!.disabled).toBe(true);
    expect(action()!.textContent?.trim()).toBe('Syncing...');
    await set({ busy: false });
    expect(action()!.disabled).toBe(false);
    expect(action()!.textContent?.trim()).toBe('Sync from Device');
  });

  it.each([
    [{}, 'Hide setup'],
    [{ device: true, data: true }, 'Hide setup'],
    [{ device: true, data: true, reviewed: true }, 'Done'],
  ])('offers %j the hide button %s', async (flags, name) => {
    const { onhide } = checklist(flags);
    await fireEvent.click(screen.getByRole('button', { name }));
    expect(onhide).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{}, 'device'],
    [{ device: true, data: true }, 'attendance'],
  ])('keeps the hint %j but drops the action when its page is missing', (flags, page) => {
    only_pages(page_ids.filter((id) => id !== page));
    checklist(flags);
    expect(screen.getByTestId('setup-hint')).toBeTruthy();
    expect(action()).toBeNull();
  });

  it('opens the guide dialog, closes it with Close, and closes it before a page opens', async () => {
    const { navigate } = checklist();
    await fireEvent.click(screen.getByRole('button', { name: 'How attendance works' }));
    const dialog = await screen.findByTestId('guide-dialog');
    expect(within(dialog).getByText(translate('attendance_guide.intro'))).toBeTruthy();
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByTestId('guide-dialog')).toBeNull());
    await fireEvent.click(screen.getByRole('button', { name: 'How attendance works' }));
    let open_when_navigating: boolean | null = null;
    navigate.mockImplementation(() => {
      flushSync();
      open_when_navigating = screen.queryByTestId('guide-dialog')?.dataset.state === 'open';
    });
    await fireEvent.click(within(await screen.findByTestId('guide-dialog')).getByTestId('guide-action'));
    expect(navigate).toHaveBeenCalledWith('users');
    expect(open_when_navigating).toBe(false);
    await waitFor(() => expect(screen.queryByTestId('guide-dialog')).toBeNull());
  });
});

describe('attendance guide', () => {
  const chosen = () => screen.getByTestId('guide-section').dataset.value;

  it('starts on "regular" with three choices under their legend', () => {
    render(AttendanceGuide, { navigate: vi.fn() });
    const group = screen.getByRole('group', { name: 'How does your team work?' });
    const radios = within(group).getAllByRole('radio') as HTMLInputElement[];
    expect(radios.map((radio) => radio.value)).toEqual(['regular', 'shifts', 'flexible']);
    expect(radios[0].checked).toBe(true);
    expect(chosen()).toBe('regular');
    expect(screen.getByText(translate('attendance_guide.mix'))).toBeTruthy();
  });

  it.each(guide_choices.map((choice) => [choice.value, choice.destination] as [GuideValue, PageId]))(
    'shows the texts of "%s" and leads to %s',
    async (value, destination) => {
      const navigate = vi.fn();
      render(AttendanceGuide, { navigate });
      await fireEvent.click(screen.getByRole('radio', { name: new RegExp(translate(guide_text_key(value, 'title'))) }));
      expect(chosen()).toBe(value);
      const section = screen.getByTestId('guide-section');
      for (const ending of ['explanation', 'example', 'step1', 'step2', 'step3'] as const) {
        expect(within(section).getByText(translate(guide_text_key(value, ending)))).toBeTruthy();
      }
      expect(within(section).getByRole('heading', { name: translate(guide_text_key(value, 'heading')) })).toBeTruthy();
      const steps = within(section).getByTestId('guide-steps');
      expect(steps.querySelector('summary')!.textContent?.trim()).toBe('Show me the steps');
      expect(steps.querySelectorAll('ol li')).toHaveLength(3);
      expect(screen.queryByTestId('guide-example-repeat') !== null).toBe(value === 'shifts');
      expect(screen.queryByTestId('guide-weekday-action') !== null).toBe(value === 'regular');
      await fireEvent.click(screen.getByRole('button', { name: translate(guide_text_key(value, 'action')) }));
      expect(navigate).toHaveBeenLastCalledWith(destination);
    },
  );

  it('leads from the weekday note to the scheduler and from the rules to Settings', async () => {
    const navigate = vi.fn();
    render(AttendanceGuide, { navigate });
    await fireEvent.click(screen.getByRole('button', { name: 'Set hours for each day' }));
    expect(navigate).toHaveBeenLastCalledWith('scheduler');
    const rules = screen.getByTestId('guide-rules');
    expect(rules.querySelector('summary')!.textContent?.trim()).toBe('More about attendance');
    for (const key of ['attendance_guide.priority', 'attendance_guide.capture', 'attendance_guide.review']) {
      expect(within(rules).getByText(translate(key))).toBeTruthy();
    }
    await fireEvent.click(within(rules).getByRole('button', { name: 'Open Settings' }));
    expect(navigate).toHaveBeenLastCalledWith('settings');
  });

  it.each([
    ['24h', '09:00', '17:00'],
    ['12h', '9:00 AM', '5:00 PM'],
  ])('shows the regular example in the %s form', (format, arrival, finish) => {
    set_time_format_source(() => format);
    render(AttendanceGuide, { navigate: vi.fn() });
    expect(screen.getByTestId('example-arrival').textContent).toBe(arrival);
    expect(screen.getByTestId('example-duration').textContent).toBe('8 hours');
    expect(screen.getByTestId('example-finish').textContent).toBe(finish);
  });

  it.each([
    ['en', 'lucide-arrow-right'],
    ['ar', 'lucide-arrow-left'],
  ])('points the example arrows along the reading direction (%s)', (language, icon) => {
    set_language(language);
    render(AttendanceGuide, { navigate: vi.fn() });
    expect(screen.getByTestId('example-arrow').getAttribute('class')).toContain(icon);
  });

  it('fills the shift and flexible tables with weekday names and times', async () => {
    set_time_format_source(() => '24h');
    render(AttendanceGuide, { navigate: vi.fn() });
    await fireEvent.click(screen.getAllByRole('radio')[1]);
    const rows = () => [...screen.getByTestId('guide-example').querySelectorAll('tr')].map((tr) =>
        [...tr.children].map((cell) => cell.textContent?.trim()).join(' '),
      );
    expect(rows()).toEqual(['Day Start Finish', 'Mon 09:00 17:00', 'Tue 10:00 18:00']);
    await fireEvent.click(screen.getAllByRole('radio')[2]);
    expect(rows()).toEqual(['Day Arrived Left Worked', 'Mon 10:15 18:15 8 hours', 'Tue 08:30 15:30 7 hours']);
  });

  it('hides the buttons of missing pages and keeps their texts', async () => {
    only_pages(['dashboard', 'attendance']);
    render(AttendanceGuide, { navigate: vi.fn() });
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText(translate('attendance_guide.regular.weekdays'))).toBeTruthy();
    expect(screen.getByText(translate('attendance_guide.priority'))).toBeTruthy();
  });
});

it('has every text it names in the dictionary', () => {
  const endings = ['title', 'summary', 'heading', 'explanation', 'example', 'action', 'step1', 'step2', 'step3'] as const;
  for (const { value } of guide_choices) for (const ending of endings) expect(dictionary[guide_text_key(value, ending)]).toBeTruthy();
});
