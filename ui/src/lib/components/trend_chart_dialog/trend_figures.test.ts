import { afterEach, describe, expect, it } from 'vitest';
import { set_language } from '../../i18n';
import { axis_date_text } from '../line_chart';
import { trend_figures } from './trend_figures';

afterEach(() => set_language('en'));

describe('trend figures', () => {
  it.each([
    [[40, 50, 75.25], '%', 'en', [['Latest', '75.3 %'], ['Average', '55.1 %']]],
    [[2, 1, 1], '', 'en', [['Total', '4'], ['Average', '1.3']]],
    [[1200, 1300], '', 'ar', [['الإجمالي', '2,500'], ['المتوسط', '1,250']]],
    [[5], '', 'en', null],
    [[], '%', 'en', null],
  ])('%o %s in %s', (values, unit, language, expected) => {
    set_language(language);
    const figures = trend_figures(values, unit, language);
    expect(figures === null ? null : figures.map((figure) => [figure.label, figure.text])).toEqual(expected);
  });

  it('writes axis dates as day and month', () => {
    expect(axis_date_text('2025-03-07')).toBe('07/03');
    expect(axis_date_text('week 3')).toBe('week 3');
    expect(axis_date_text(undefined)).toBe('');
  });
});
