// Scale benchmark: the program and its page with 20,000 games, every figure
// beside the goal it should meet, in one run.
//
//   node bench/scale/bench.mjs [games] [runs] [--only=A,B,C,D] [--back]   (default: 20000 5, all)
//
// --only runs some parts: A, B and C are the libraries below, D the discovery
// ratio (--only=A,B gives the page's rows alone).
// With --back, only the program's own rows run (memory, edits, discovery; by
// default A, C and D): no browser; library A is loaded once with plain
// requests for / and /list.js, as a page load would, before its memory is read.
//
// It builds three libraries in temporary folders:
//   A. `games` fake games (release-style folder names, an empty Game.exe each)
//      and a config without per-game data (only the welcome screen marked as
//      seen, as in any library used before);
//   B. 300 games, each with a generated 1280x720 cover that the page turns
//      into its cached thumbnail on a first visit;
//   C. library A's games with a config of about 12 MB: notes, tags and ten
//      play sessions per game.
// and runs the library discovery benchmark (bench_discovery) for the ratio of
// discovery to a bare readdir walk of the same folders.
//
// Times are wall-clock times on a headless browser with software rendering:
// each is measured `runs` times and printed as median [min-max], with the
// machine's load average. VYR_BUILD_DIR names the build folder (default
// build/); bench_discovery is built with `cmake --build build --target
// bench_discovery`.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { startServer, launchBrowser, waitReady, until, BUILD_DIR } from '../../tests/web/lib/harness.mjs';
import { png } from '../../tests/web/lib/png.mjs';
import { WELCOMED, FIRST_PAINT_PROBE, freshContext } from './page_probe.mjs';

const ARGS = process.argv.slice(2).filter(a => !a.startsWith('--'));
const BACK_ONLY = process.argv.includes('--back');
const ONLY = (process.argv.find(a => a.startsWith('--only=')) || (BACK_ONLY ? '--only=A,C,D' : '--only=A,B,C,D'))
  .slice(7).toUpperCase().split(',');
const GAMES = Number(ARGS[0]) || 20000;
const RUNS = Number(ARGS[1]) || 5;

const FIRST = ['Moonlit', 'Summer', 'Crimson', 'Harbor', 'Paper', 'Echoes of', 'Starfall', 'Lessons in', 'Once in a',
  'Treasure of', 'Sunshine', 'Midnight', 'Silver', 'Broken', 'Hidden', 'Forbidden', 'Lost', 'Eternal', 'Wild', 'Secret'];
const SECOND = ['Tales', 'Nights', 'Academy', 'Lights', 'Lanterns', 'Spring', 'Station', 'Love', 'Lifetime', 'Nadia',
  'Hearts', 'Dreams', 'Memories', 'Promises', 'Horizons', 'Legacy', 'Chronicles', 'Paradise', 'Road', 'Bonds'];
const VERSION = [v => '-' + v + '-pc', v => '_v' + v + '_win', v => ' v' + v, v => ' [' + v + ']', v => ''];

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// Folder names of `count` games, the same on every run.
function gameNames(count) {
  const r = rng(count);
  const pick = a => a[Math.floor(r() * a.length)];
  const used = new Set();
  const out = [];
  for (let k = 0; out.length < count; k++) {
    const v = Math.floor(r() * 3) + '.' + Math.floor(r() * 20);
    let name = pick(FIRST) + ' ' + pick(SECOND) + pick(VERSION)(v);
    if (used.has(name.toLowerCase())) name += ' ' + k;
    used.add(name.toLowerCase());
    out.push(name);
  }
  return out;
}

function makeLibrary(names, { cover = null, config = null } = {}) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-bench-scale-'));
  for (const name of names) {
    const dir = path.join(base, name);
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'Game.exe'), '');
    if (cover) {
      fs.mkdirSync(path.join(dir, 'game', 'gui'), { recursive: true });
      fs.writeFileSync(path.join(dir, 'game', 'gui', 'main_menu.png'), cover);
    }
  }
  fs.writeFileSync(path.join(base, '.vyrlibrary.json'), config || WELCOMED);
  return base;
}

// A config with notes, tags and ten sessions for every game.
function bigConfig(names) {
  const r = rng(7);
  const words = 'route ending choice save chapter good bad true heart sister friend summer night lake'.split(' ');
  const cfg = {};
  for (const name of names) {
    let notes = '';
    while (notes.length < 70) notes += words[Math.floor(r() * words.length)] + ' ';
    const sessions = [];
    let t = 1700000000 + Math.floor(r() * 1e7);
    for (let s = 0; s < 10; s++) {
      const d = 300 + Math.floor(r() * 7200);
      sessions.push({ t, d });
      t += d + 3600 + Math.floor(r() * 86400);
    }
    cfg[name.toLowerCase()] = {
      notes: notes.trim(),
      tags: ['wip', 'renpy', words[Math.floor(r() * words.length)]],
      playtime: sessions.reduce((a, s) => a + s.d, 0),
      played: t,
      sessions,
    };
  }
  return JSON.stringify(cfg, null, 1);
}

const sorted = a => [...a].sort((x, y) => x - y);
const median = a => {
  const s = sorted(a);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const range = (a, unit = 'ms', digits = 0) => {
  const s = sorted(a);
  return `${median(s).toFixed(digits)} ${unit} [${s[0].toFixed(digits)}-${s[s.length - 1].toFixed(digits)}]`;
};

const rows = [];
function row(what, value, goal, met) {
  rows.push([what, value, goal, met === null ? '' : met ? 'yes' : 'NO']);
  console.log(`  ${what}: ${value}   (goal ${goal})`);
}

// User and system time of a process so far, in milliseconds.
function cpuMs(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) * 1000 / 100;
}

function rssMB(pid) {
  const s = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(s)[1]) / 1024;
}

// How the memory splits: the program's own (anonymous) pages, and the pages
// of the shared libraries it maps (the window's toolkit and web engine are
// linked in even without a window).
function rssSplit(pid) {
  const s = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = name => Number(new RegExp(name + ':\\s+(\\d+)').exec(s)?.[1] || 0) / 1024;
  return `(own ${kb('RssAnon').toFixed(0)} MB, libraries ${kb('RssFile').toFixed(0)} MB)`;
}

// Memory once the program has settled: the largest of a few samples.
async function settledRss(pid) {
  let most = 0;
  for (let k = 0; k < 4; k++) {
    await new Promise(r => setTimeout(r, 500));
    most = Math.max(most, rssMB(pid));
  }
  return most;
}

// Opens the page in a fresh context (empty caches) and returns the first
// paint and the requests made. Nothing reads the replies' bodies meanwhile:
// handing each body to the test driver loads the browser during the very
// load being timed.
async function openFresh(browser, url, { keep = false } = {}) {
  // No routing of requests by the harness (see WELCOMED): the page loads as a user's would.
  const ctx = await freshContext(browser);
  const page = await ctx.newPage();
  const requests = [];
  page.on('request', q => requests.push(q.method() + ' ' + new URL(q.url()).pathname));
  await page.addInitScript(FIRST_PAINT_PROBE);
  await page.goto(url, { waitUntil: 'load', timeout: 120000 });
  await page.waitForFunction(() => window.__bench.firstPaint > 0, null, { timeout: 120000 });
  const first = await page.evaluate(() => window.__bench.firstPaint);
  const out = { first, page, ctx, requests };
  if (!keep) await ctx.close();
  return out;
}

async function timeGet(url, runs, pid) {
  const times = [];
  let size = 0;
  const cpu0 = pid ? cpuMs(pid) : 0;
  for (let k = 0; k < runs; k++) {
    const t = performance.now();
    const r = await fetch(url);
    size = (await r.arrayBuffer()).byteLength;
    times.push(performance.now() - t);
  }
  return { times, size, cpu: pid ? (cpuMs(pid) - cpu0) / runs : NaN };
}

async function libraryA(browser, names) {
  console.log(`\nA. ${names.length} games, config without per-game data`);
  const base = makeLibrary(names);
  const server = await startServer(base, { timeoutMs: 120000 });
  try {
    await waitReady(server.url, { timeoutMs: 600000 });
    if (!browser) {
      for (const p of ['/', '/list.js']) await (await fetch(new URL(p, server.url))).arrayBuffer();
      const rss = await settledRss(server.proc.pid);
      row('back-end memory (RSS), config with no per-game data', `${rss.toFixed(0)} MB ${rssSplit(server.proc.pid)}`,
        '<= 40 MB', rss <= 40);
      return;
    }
    const firsts = [];
    for (let k = 0; k < RUNS; k++) firsts.push((await openFresh(browser, server.url)).first);
    const sent = await timeGet(server.url, RUNS * 4, server.proc.pid);
    const list = await timeGet(new URL('/list.js', server.url), RUNS, server.proc.pid);
    row('first cards painted after navigation, empty caches', range(firsts), '<= 500 ms', median(firsts) <= 500);
    row('page size', (sent.size / 1e6).toFixed(2) + ' MB', 'small', null);
    row('GET / produced and sent', range(sent.times) + `, program CPU ${sent.cpu.toFixed(0)} ms each`, '<= 50 ms',
      median(sent.times) <= 50);
    if (list.size > 100) row('  the list script (GET /list.js) beside it', range(list.times) +
      `, ${(list.size / 1e6).toFixed(2)} MB, program CPU ${list.cpu.toFixed(0)} ms each`, '', null);

    // Scrolling by a screen: the page's own frames, measured inside it.
    const open = await openFresh(browser, server.url, { keep: true });
    await open.page.evaluate(() => document.getElementById('bootAnim')?.remove());
    await open.page.waitForTimeout(1000);
    const scroll = await open.page.evaluate(async () => {
      const sc = document.getElementById('scroll');
      const times = [];
      for (let y = sc.clientHeight; y < sc.scrollHeight && times.length < 40; y += sc.clientHeight * 7) {
        const t = performance.now();
        sc.scrollTop = y;
        await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
        times.push(performance.now() - t);
      }
      return times;
    });
    row('scrolling the grid by one screen, to the frame after paint', range(scroll, 'ms', 1), '<= 33 ms',
      median(scroll) <= 33);
    await open.ctx.close();
    const rss = await settledRss(server.proc.pid);
    row('back-end memory (RSS), config with no per-game data', `${rss.toFixed(0)} MB ${rssSplit(server.proc.pid)}`,
      '<= 40 MB', rss <= 40);
  } finally {
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
}

async function libraryB(browser) {
  console.log('\nB. 300 games, each with a cover');
  const names = gameNames(300);
  const cover = png(1280, 720, (x, y) => [(x * 7) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255]);
  const base = makeLibrary(names, { cover });
  const server = await startServer(base, { timeoutMs: 120000 });
  try {
    await waitReady(server.url, { timeoutMs: 120000 });
    // A first visit makes the thumbnails; scrolling brings every card in.
    const open = await openFresh(browser, server.url, { keep: true });
    const cacheFile = path.join(base, '.vyrcache.json');
    const thumbsStored = () => {
      try { return Object.keys(JSON.parse(fs.readFileSync(cacheFile, 'utf8')).thumbs || {}).length; } catch (e) { return 0; }
    };
    await until(async () => {
      await open.page.evaluate(() => { const sc = document.getElementById('scroll'); sc.scrollTop += sc.clientHeight; });
      return thumbsStored() >= 300 || (await open.page.evaluate(() => {
        const sc = document.getElementById('scroll');
        if (sc.scrollTop + sc.clientHeight >= sc.scrollHeight - 2) sc.scrollTop = 0;
        return false;
      }));
    }, { timeoutMs: 600000, what: 'the thumbnails of 300 covers' });
    await open.ctx.close();

    const firsts = [];
    let bytes = 0;
    let remade = 0;
    for (let k = 0; k < RUNS; k++) {
      const o = await openFresh(browser, server.url, { keep: true });
      firsts.push(o.first);
      // Long enough for an upload of new thumbnails (900 ms after the last).
      await o.page.waitForTimeout(2000);
      remade += o.requests.filter(q => q === 'POST /setcache').length;
      if (k === 0) {
        const r = await fetch(server.url);
        bytes = (await r.arrayBuffer()).byteLength;
      }
      await o.ctx.close();
    }
    row('300 cached thumbnails: page size', (bytes / 1e6).toFixed(2) + ' MB', '<= 2 MB', bytes <= 2e6);
    row('300 cached thumbnails: first cards painted', range(firsts), '<= 300 ms', median(firsts) <= 300);
    row('300 cached thumbnails: thumbnails remade', String(remade), '0', remade === 0);
  } finally {
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
}

async function libraryC(names) {
  const config = bigConfig(names);
  console.log(`\nC. ${names.length} games, config of ${(config.length / 1e6).toFixed(1)} MB`);
  const base = makeLibrary(names, { config });
  const server = await startServer(base, { timeoutMs: 120000 });
  try {
    await waitReady(server.url, { timeoutMs: 600000 });
    const rss = await settledRss(server.proc.pid);
    const split = rssSplit(server.proc.pid);
    const u = p => new URL(p, server.url);

    // Edits one after another, then a burst of edits with a reader asking
    // for the library version all along.
    const edits = [];
    const editCpu0 = cpuMs(server.proc.pid);
    for (let k = 0; k < Math.max(20, RUNS * 4); k++) {
      const t = performance.now();
      const r = await fetch(u('/setnotes?i=' + (k * 37) % names.length), { method: 'POST', body: 'note ' + k });
      await r.text();
      edits.push(performance.now() - t);
    }
    // The program's own time per edit: firmer than the wall time on a busy machine.
    const editCpu = (cpuMs(server.proc.pid) - editCpu0) / edits.length;
    const waits = [];
    let reading = true;
    const reader = (async () => {
      while (reading) {
        const t = performance.now();
        await (await fetch(u('/gamesessions?i=5'))).text();
        waits.push(performance.now() - t);
      }
    })();
    const burst = performance.now();
    const replies = await Promise.all(Array.from({ length: 20 }, (_, k) =>
      fetch(u('/settags?i=' + Math.floor(k * names.length / 20)), { method: 'POST', body: 'burst,' + k }).then(async r => r.status + ' ' + await r.text())));
    const refused = replies.filter(r => r !== '200 ok');
    const burstMs = performance.now() - burst;
    reading = false;
    await reader;
    // After edits too: a save keeps each game entry's text for the next one.
    const rssAfter = await settledRss(server.proc.pid);
    const splitAfter = rssSplit(server.proc.pid);
    // The edits of a large config wait in a journal beside the file until it
    // is folded in, about two seconds after they stop.
    const journal = path.join(base, '.vyrlibrary.journal');
    const foldStart = performance.now();
    while (fs.existsSync(journal) && performance.now() - foldStart < 30000) await new Promise(r => setTimeout(r, 50));
    const foldS = fs.existsSync(journal) ? null : (performance.now() - foldStart) / 1000;
    const stored = JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8'));
    // Edit k gave its own game (spread over the whole list, so a small library
    // works too) the tags "burst" and k.
    const kept = Array.from({ length: 20 }, (_, k) => k).every(k =>
      Object.values(stored).some(v => v && Array.isArray(v.tags) && v.tags.includes('burst') &&
        v.tags.includes(String(k))));

    row('back-end memory (RSS), 12 MB config', `${rss.toFixed(0)} MB ${split}`, '<= 80 MB', rss <= 80);
    row('  the same after the edits below', `${rssAfter.toFixed(0)} MB ${splitAfter}`, '<= 80 MB', rssAfter <= 80);
    row('one edit (/setnotes) with that config', `${range(edits)}, program CPU ${editCpu.toFixed(1)} ms each`, '<= 30 ms median',
      median(edits) <= 30);
    row('20 edits at once, all replied', `${burstMs.toFixed(0)} ms, all in the file ` +
      (foldS === null ? 'never (journal not folded in 30 s)' : `${foldS.toFixed(1)} s later: ${kept}`) +
      (refused.length ? `, ${refused.length} refused (${refused[0]})` : ''), 'one write each burst', null);
    row('a reader of the config during the burst (/gamesessions), longest wait', Math.max(...waits).toFixed(0) + ' ms', 'never waits on a save',
      Math.max(...waits) <= 30);
  } finally {
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
}

function discovery() {
  console.log(`\nDiscovery against a bare walk (bench_discovery ${GAMES})`);
  const bin = path.join(BUILD_DIR, 'bench_discovery');
  if (!fs.existsSync(bin)) {
    row('discovery / bare readdir walk', 'bench_discovery not built', '<= 1.5x', null);
    return;
  }
  const r = spawnSync(bin, [String(GAMES)], { encoding: 'utf8', timeout: 900000 });
  const m = /discovery \/ bare walk: ([\d.]+) wall/.exec(r.stdout || '');
  const ratio = m ? Number(m[1]) : NaN;
  row('discovery / bare readdir walk', m ? ratio.toFixed(2) + 'x' : 'no figure', '<= 1.5x', ratio <= 1.5);
}

const names = gameNames(GAMES);
const browser = BACK_ONLY ? null : await launchBrowser();
try {
  if (ONLY.includes('A')) await libraryA(browser, names);
  if (browser && ONLY.includes('B')) await libraryB(browser);
  if (ONLY.includes('C')) await libraryC(names);
} finally {
  await browser?.close();
}
if (ONLY.includes('D')) discovery();

console.log(`\nAll figures (${RUNS} runs each; load average ${os.loadavg().map(x => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs)`);
const w = [0, 1, 2].map(c => Math.max(...rows.map(r => r[c].length)));
for (const r of rows) console.log(`  ${r[0].padEnd(w[0])}  ${r[1].padEnd(w[1])}  ${r[2].padEnd(w[2])}  ${r[3]}`);
