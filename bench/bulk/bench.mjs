// Bulk actions and quick edits on a large library: a library of thousands of
// fake game folders (with collections and one season), the real program
// serving it, and headless Chromium timing, end to end:
//
// - "Select all" and then "Favorite" (and "Favorite" again, which unmarks),
//   from the click to the frame after the result toast;
// - the collection bar's redraw (chip counts over the whole library);
// - a quick edit of one game (the finished mark) against a full redraw;
// - opening the season window's "Add season" picker and searching it.
//
//   node bench/bulk/bench.mjs [count ...]        (default: 20000)
//
// VYR_BUILD_DIR names the build folder (default build/), VYR_CHROMIUM the
// browser (default /usr/bin/chromium). playwright-core comes from
// tests/web/node_modules (npm ci there first).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';

const COUNTS = process.argv.slice(2).map(Number).filter(n => n > 0);
if (!COUNTS.length) COUNTS.push(20000);
const COLLECTIONS = 20;

function makeLibrary(count) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-bench-bulk-'));
  const config = { _collections: [], _series: [{ id: 1, name: 'Pair', keys: ['game 00000', 'game 00001'] }] };
  for (let c = 1; c <= COLLECTIONS; c++) config._collections.push({ id: c, name: 'Shelf ' + c });
  for (let k = 0; k < count; k++) {
    const name = 'Game ' + String(k).padStart(5, '0');
    const dir = path.join(base, name);
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'Game.exe'), '');
    // Every third game sits on a shelf, some on two.
    if (k % 3 === 0) config[name.toLowerCase()] = { collections: k % 2 ? [k % COLLECTIONS + 1] : [1, k % COLLECTIONS + 1] };
  }
  fs.writeFileSync(path.join(base, '.vyrlibrary.json'), JSON.stringify(config));
  return base;
}

const median = a => {
  const s = [...a].sort((x, y) => x - y);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
const ms = x => x.toFixed(1) + ' ms';

// Clicks an element and resolves with the time until `done()` holds and the
// frame after it has been painted.
const TIMED_CLICK = async ([selector, doneSrc]) => {
  const done = new Function('return (' + doneSrc + ')()');
  const t0 = performance.now();
  document.querySelector(selector).click();
  await new Promise(resolve => {
    const poll = () => (done() ? resolve() : setTimeout(poll, 1));
    poll();
  });
  await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
  return performance.now() - t0;
};

async function run(count) {
  const base = makeLibrary(count);
  const server = await startServer(base, { timeoutMs: 120000 });
  const browser = await launchBrowser();
  try {
    await waitReady(server.url, { timeoutMs: 300000 });
    const page = await (await browser.newContext({ viewport: { width: 1600, height: 900 } })).newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e.message));
    await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
    await page.evaluate(() => document.getElementById('bootAnim')?.remove());
    await page.waitForTimeout(1500);
    const games = await page.evaluate(() => GAMES.length);

    // Collection bar: one pass over the games per redraw.
    const collbar = await page.evaluate(() => {
      const t = [];
      for (let k = 0; k < 30; k++) {
        $('collbar').innerHTML = '';
        const t0 = performance.now();
        renderCollbar();
        t.push(performance.now() - t0);
      }
      return t;
    });

    // A quick edit of one game against a full redraw.
    const edits = await page.evaluate(async () => {
      const g = GAMES[Math.floor(GAMES.length / 2)];
      const one = [];
      const full = [];
      for (let k = 0; k < 15; k++) {
        g.completed = !g.completed;
        let t0 = performance.now();
        redrawGame(g);
        one.push(performance.now() - t0);
        t0 = performance.now();
        render();
        full.push(performance.now() - t0);
      }
      return { one, full };
    });

    // Select all, then Favorite twice (marks all, then unmarks all).
    await page.locator('#grid [data-k]').nth(3).click({ modifiers: ['Control'] });
    await page.waitForSelector('#bulkbar.on');
    const selectAll = await page.evaluate(TIMED_CLICK,
      ['#bulkbar [data-act="all"]', `() => $('bulkCount').textContent === '${games.toLocaleString('en-US')} selected'`]);
    const favToast = n => `() => $('toast').classList.contains('on') && $('toast').textContent.startsWith('${n}')`;
    const favOn = await page.evaluate(TIMED_CLICK, ['#bulkbar [data-act="fav"]', favToast(games.toLocaleString('en-US'))]);
    const marked = await page.evaluate(() => GAMES.filter(g => g.fav).length);
    await page.evaluate(() => { $('toast').classList.remove('on'); });
    const favOff = await page.evaluate(TIMED_CLICK, ['#bulkbar [data-act="fav"]', favToast(games.toLocaleString('en-US'))]);
    const toastText = await page.evaluate(() => $('toast').textContent);
    await page.locator('#bulkbar [data-act="done"]').click();

    // The season window's picker: every game but the two in the season.
    await page.locator('#grid .card.series').first().click();
    await page.waitForSelector('#seriesOv.on');
    const pickOpen = await page.evaluate(TIMED_CLICK, ['#seriesAdd', `() => !$('seasonPick').hidden`]);
    const chips = await page.evaluate(() => document.querySelectorAll('#seasonChips .schip').length);
    const search = await page.evaluate(() => {
      const t = [];
      const input = $('seasonSearch');
      for (const q of ['g', 'ga', 'gam', 'game 1', 'game 12', 'game 123', 'game 1234']) {
        input.value = q;
        const t0 = performance.now();
        input.dispatchEvent(new Event('input'));
        t.push(performance.now() - t0);
      }
      return t;
    });

    console.log(`${games.toLocaleString('en-US')} games (load average ${os.loadavg().map(x => x.toFixed(2)).join(' ')})`);
    console.log(`  Select all: ${ms(selectAll)}; Favorite (all marked: ${marked}): ${ms(favOn)}; ` +
      `Favorite again ("${toastText}"): ${ms(favOff)}; select all + favorite: ${ms(selectAll + favOn)}`);
    console.log(`  collection bar (${COLLECTIONS} chips) redraw: median ${ms(median(collbar))}`);
    console.log(`  one game's quick edit redraw: median ${ms(median(edits.one))}; full redraw: median ${ms(median(edits.full))}`);
    console.log(`  "Add season" picker: open ${ms(pickOpen)} with ${chips} chips drawn; ` +
      `search redraw median ${ms(median(search))}`);
    if (errors.length) console.log('  page errors:', errors);
  } finally {
    await browser.close().catch(() => {});
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
}

for (const n of COUNTS) await run(n);
