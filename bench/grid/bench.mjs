// Library grid benchmark: a library of thousands of fake game folders, the
// real program serving it, and headless Chromium measuring how fast the page
// draws it and answers the search box.
//
//   node bench/grid/bench.mjs [count ...]        (default: 5000 20000)
//
// VYR_BUILD_DIR names the build folder (default build/), VYR_CHROMIUM the
// browser (default /usr/bin/chromium). playwright-core comes from
// tests/web/node_modules (npm ci there first).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';

const COUNTS = process.argv.slice(2).map(Number).filter(n => n > 0);
if (!COUNTS.length) COUNTS.push(5000, 20000);

// Words for names that look like downloaded releases.
const FIRST = ['Moonlit', 'Summer', 'Crimson', 'Harbor', 'Paper', 'Echoes of', 'Starfall', 'Lessons in', 'Once in a',
  'Treasure of', 'Sunshine', 'Midnight', 'Silver', 'Broken', 'Hidden', 'Forbidden', 'Lost', 'Eternal', 'Wild', 'Secret',
  'Velvet', 'Golden', 'Shadow', 'Neon', 'Winter', 'Autumn', 'Spring', 'Sakura', 'Ocean', 'City of'];
const SECOND = ['Tales', 'Nights', 'Academy', 'Lights', 'Lanterns', 'Spring', 'Station', 'Love', 'Lifetime', 'Nadia',
  'Hearts', 'Dreams', 'Memories', 'Promises', 'Horizons', 'Legacy', 'Chronicles', 'Paradise', 'Road', 'Bonds',
  'Whispers', 'Island', 'Hotel', 'Kingdom', 'Summer', 'Secrets', 'Destiny', 'Desire', 'Reverie', 'Sins'];
const THIRD = ['', '', '', ' Remastered', ' Reborn', ' Origins', ' II', ' 2', ' Season 2', ' Chapter 3', ' Ep4', ' Part 2'];
const VERSION = [
  v => '-' + v + '-pc', v => '_v' + v + '_win', v => ' v' + v, v => '-' + v.replace(/\./g, '-') + '-pc',
  v => ' [' + v + ']', v => '-' + v + '-Final', v => ' ' + v, v => '',
];

// A small fixed-seed generator, so every run builds the same library.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function makeLibrary(count) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-bench-grid-'));
  const r = rng(count);
  const pick = a => a[Math.floor(r() * a.length)];
  const used = new Set();
  for (let k = 0; used.size < count; k++) {
    const v = Math.floor(r() * 3) + '.' + Math.floor(r() * 20) + (r() < 0.5 ? '.' + Math.floor(r() * 10) : '');
    let name = pick(FIRST) + ' ' + pick(SECOND) + pick(THIRD);
    name = (r() < 0.5 ? name.replace(/ /g, r() < 0.5 ? '_' : '-') : name) + pick(VERSION)(v);
    if (used.has(name.toLowerCase())) name += ' ' + k;
    used.add(name.toLowerCase());
    const dir = path.join(base, name);
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'Game.exe'), '');
  }
  return base;
}

const median = a => {
  const s = [...a].sort((x, y) => x - y);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
const ms = x => x.toFixed(1) + ' ms';

// In the page before its script runs: note when the first cards appear and
// when the frame after that ends.
const FIRST_PAINT_PROBE = () => {
  window.__bench = { firstGrid: 0, firstPaint: 0 };
  new MutationObserver((_, mo) => {
    const g = document.getElementById('grid');
    if (!g || !g.querySelector('[data-k]')) return;
    mo.disconnect();
    window.__bench.firstGrid = performance.now();
    requestAnimationFrame(() => setTimeout(() => { window.__bench.firstPaint = performance.now(); }, 0));
  }).observe(document, { childList: true, subtree: true });
};

// Times each keystroke in the command palette: from the input event reaching
// the document (before the palette's listener) to just after it (the list is
// scored, ranked and drawn), and to the end of the next frame.
const PALETTE_PROBE = () => {
  window.__pal = [];
  let t0 = 0;
  document.addEventListener('input', e => { if (e.target.id === 'palInput') t0 = performance.now(); }, true);
  document.addEventListener('input', e => {
    if (e.target.id !== 'palInput') return;
    const t1 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__pal.push({ js: t1 - t0, painted: performance.now() - t0 }), 0));
  });
};

// Types and erases a few queries in the palette, one keystroke per frame.
async function paletteTimes(page) {
  await page.evaluate(PALETTE_PROBE);
  await page.keyboard.press('Control+k');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'palInput');
  for (const word of ['moon', 'summer nights', 'sna', 'x']) {
    for (const key of [...word, ...[...word].map(() => 'Backspace')]) {
      const before = await page.evaluate(() => window.__pal.length);
      await page.keyboard.press(key);
      await page.waitForFunction(n => window.__pal.length > n, before, { timeout: 30000 });
    }
  }
  await page.keyboard.press('Escape');
  return page.evaluate(() => window.__pal);
}

// Wraps the page's render so that each one records its own time and the time
// to the end of the frame that shows it.
const RENDER_PROBE = () => {
  const orig = window.render;
  window.__renders = [];
  window.render = function benchRender() {
    const t0 = performance.now();
    orig();
    const t1 = performance.now();
    requestAnimationFrame(() => {
      const tf = performance.now();
      setTimeout(() => window.__renders.push({ js: t1 - t0, frame: tf - t0, painted: performance.now() - t0 }), 0);
    });
  };
};

async function run(count) {
  const t0 = Date.now();
  const base = makeLibrary(count);
  const made = Date.now() - t0;
  const server = await startServer(base, { timeoutMs: 120000 });
  const browser = await launchBrowser();
  try {
    const ts = Date.now();
    await waitReady(server.url, { timeoutMs: 300000 });
    const scanned = Date.now() - ts;
    const page = await (await browser.newContext({ viewport: { width: 1600, height: 900 } })).newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e.message));
    await page.addInitScript(FIRST_PAINT_PROBE);
    await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
    await page.waitForFunction(() => window.__bench.firstPaint > 0, null, { timeout: 120000 });
    const first = await page.evaluate(() => ({
      ...window.__bench,
      response: performance.getEntriesByType('navigation')[0].responseEnd,
      games: GAMES.length,
      cards: document.querySelectorAll('#grid [data-k]').length,
    }));
    const htmlBytes = await page.evaluate(() => document.documentElement.outerHTML.length);
    await page.evaluate(() => document.getElementById('bootAnim')?.remove());
    await page.waitForTimeout(1500);
    await page.evaluate(RENDER_PROBE);

    // Keystrokes: type queries letter by letter, each letter after the
    // debounce has run, then clear them letter by letter.
    const queries = ['moon', 'summer nights', 'tales', 'academy 2', 'x'];
    await page.click('#q');
    for (const word of queries) {
      for (const ch of word) {
        const before = await page.evaluate(() => window.__renders.length);
        await page.keyboard.type(ch);
        await page.waitForFunction(n => window.__renders.length > n, before, { timeout: 30000 });
      }
      for (let k = 0; k < word.length; k++) {
        const before = await page.evaluate(() => window.__renders.length);
        await page.keyboard.press('Backspace');
        await page.waitForFunction(n => window.__renders.length > n, before, { timeout: 30000 });
      }
    }
    const renders = await page.evaluate(() => window.__renders);
    const pal = await paletteTimes(page);

    // Scrolling through the whole list in steps of a screen.
    const scroll = await page.evaluate(async () => {
      const sc = document.getElementById('scroll');
      const times = [];
      for (let y = 0; y < sc.scrollHeight && times.length < 200; y += sc.clientHeight) {
        const t = performance.now();
        sc.scrollTop = y;
        await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
        times.push(performance.now() - t);
      }
      return { times, drawn: document.querySelectorAll('#grid [data-k]').length };
    });

    // How long the program takes to send the page in each encoding it
    // offers: it compresses with the best one the client accepts.
    const sendTimes = {};
    for (const enc of ['br', 'gzip', 'identity']) {
      const t = performance.now();
      const r = await fetch(server.url, { headers: { 'accept-encoding': enc } });
      await r.arrayBuffer();
      sendTimes[enc] = performance.now() - t;
    }

    console.log(`\n${count} games (library made in ${made} ms, scanned in ${scanned} ms, page ${(htmlBytes / 1e6).toFixed(1)} MB)`);
    console.log(`  first grid paint after load:   ${ms(first.firstPaint)} (page received at ${ms(first.response)}, ` +
      `so ${ms(first.firstPaint - first.response)} in the page; ${first.cards} cards drawn of ${first.games})`);
    console.log(`  page sent by the program in:   ${Object.entries(sendTimes).map(([e, t]) => e + ' ' + ms(t)).join(', ')}`);
    console.log(`  search render, median of ${renders.length}:  script ${ms(median(renders.map(r => r.js)))}, ` +
      `to next frame ${ms(median(renders.map(r => r.frame)))}, to after paint ${ms(median(renders.map(r => r.painted)))}`);
    console.log(`  search render, worst:          to after paint ${ms(Math.max(...renders.map(r => r.painted)))}`);
    console.log(`  palette keystroke, median of ${pal.length}: script ${ms(median(pal.map(r => r.js)))}, ` +
      `to after paint ${ms(median(pal.map(r => r.painted)))}; worst script ${ms(Math.max(...pal.map(r => r.js)))}`);
    console.log(`  scroll by a screen, median of ${scroll.times.length}: ${ms(median(scroll.times))} (${scroll.drawn} cards in the page)`);
    console.log(`  machine load average: ${os.loadavg().map(x => x.toFixed(1)).join(' ')} (${os.cpus().length} CPUs)`);
    if (errors.length) console.log('  page errors:', errors);
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
}

for (const n of COUNTS) await run(n);
