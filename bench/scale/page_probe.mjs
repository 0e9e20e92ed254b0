// What the page benchmarks share: a library that opens as a user's would,
// a fresh browser context, and the probe that marks the first cards.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// A library that has been used before: its welcome screen was dismissed.
// The test harness can instead mark it so in each page it serves, but only
// by routing every request of the browser context through the test driver,
// which adds tens of milliseconds to a page load that no user has.
export const WELCOMED = '{"_prefs":{"onboarded":true}}';

// A temporary library of `count` games with plain release-style names and
// an empty Game.exe each, used before (see WELCOMED).
export function plainLibrary(count, prefix) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  for (let k = 0; k < count; k++) {
    const dir = path.join(base, 'Game Number ' + k + ' v1.' + (k % 7));
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'Game.exe'), '');
  }
  fs.writeFileSync(path.join(base, '.vyrlibrary.json'), WELCOMED);
  return base;
}

// A fresh context (empty caches) whose requests the harness does not route.
export function freshContext(browser) {
  return browser.newContext({ viewport: { width: 1600, height: 900 }, welcome: true });
}

// Run in the page before its scripts: window.__bench.inGrid is the moment
// the first cards are in the grid, firstPaint the end of the frame that
// shows them.
export const FIRST_PAINT_PROBE = () => {
  window.__bench = { inGrid: 0, firstPaint: 0 };
  new MutationObserver((_, mo) => {
    const g = document.getElementById('grid');
    if (!g || !g.querySelector('[data-k]')) return;
    mo.disconnect();
    window.__bench.inGrid = performance.now();
    requestAnimationFrame(() => setTimeout(() => { window.__bench.firstPaint = performance.now(); }, 0));
  }).observe(document, { childList: true, subtree: true });
};
