// A shop's month, end to end: one journey through every page on the real
// backend, from a fresh data folder to statements on disk and a start again,
// once in English and once in Arabic. Each step acts as the shop owner does
// and checks what the other pages and the backend hold afterwards; a
// screenshot of every step goes to ui/e2e-artifacts/journey/, and a
// Playwright trace is kept there when a run fails.
//
// The two languages run side by side: each has its own data folder, host,
// browser context and terminals, and a journey spends most of its time
// waiting on the program rather than computing.
import { describe, test } from 'node:test';
import { runJourney } from './journey/journey.mjs';

describe("a shop's month", { concurrency: true }, () => {
  for (const lang of ['en', 'ar']) {
    test(`end to end (${lang})`, { timeout: 900_000 }, () => runJourney(lang));
  }
});
