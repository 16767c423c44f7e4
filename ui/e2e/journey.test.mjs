// A shop's month, end to end: one journey through every page on the real
// backend, from a fresh data folder to statements on disk and a start again,
// once in English and once in Arabic. Each step acts as the shop owner does
// and checks what the other pages and the backend hold afterwards; a
// screenshot of every step goes to ui/e2e-artifacts/journey/, and with
// MT_JOURNEY_TRACE=1 a Playwright trace of a failed run.
import { test } from 'node:test';
import { runJourney } from './journey/journey.mjs';

for (const lang of ['en', 'ar']) {
  test(`a shop's month, end to end (${lang})`, { timeout: 900_000 }, () => runJourney(lang));
}
