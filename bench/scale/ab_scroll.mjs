// Compares the CPU of grid jumps under a few style variants on one page:
// each round runs every variant's jumps in turn, under one trace each, so
// that drifting load on the machine spreads over all variants alike.
//
//   node bench/scale/ab_scroll.mjs VARIANTS.json [games] [jumps] [rounds] [--keep=DIR]
//
// VARIANTS.json maps a name to extra CSS ("" is the page as it is), or to
// { js, css }: a script run in the page first (it may set up images), then the CSS.
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';
import { scrollLibrary } from './scroll_library.mjs';

const ARGS = process.argv.slice(2).filter(a => !a.startsWith('--'));
const VARIANTS = JSON.parse(fs.readFileSync(ARGS[0], 'utf8'));
const GAMES = Number(ARGS[1]) || 20000;
const JUMPS = Number(ARGS[2]) || 10;
const ROUNDS = Number(ARGS[3]) || 2;
const KEEP = (process.argv.find(a => a.startsWith('--keep=')) || '').slice(7);

const base = scrollLibrary(GAMES, KEEP);

function cpuByThread(events) {
  const threads = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threads.set(e.pid + ':' + e.tid, e.args.name);
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !e.tdur) continue;
    const k = e.pid + ':' + e.tid;
    if (!byThread.has(k)) byThread.set(k, []);
    byThread.get(k).push(e);
  }
  const cpu = {};
  for (const [k, list] of byThread) {
    const t = (threads.get(k) || '?').replace(/\d+$/, '').replace('ThreadPoolForegroundWorker', 'Raster')
      .replace('VizCompositorThread', 'Viz').replace('CrRendererMain', 'Main');
    if (!/^(Main|Compositor|Raster|Viz)$/.test(t)) continue;
    list.sort((x, y) => x.ts - y.ts || y.dur - x.dur);
    let end = -Infinity;
    for (const e of list) {
      if (e.ts < end) continue;
      end = e.ts + e.dur;
      cpu[t] = (cpu[t] || 0) + e.tdur / 1000;
    }
  }
  return cpu;
}

const server = await startServer(base, { timeoutMs: 120000 });
const browser = await launchBrowser();
try {
  await waitReady(server.url, { timeoutMs: 600000 });
  const ctx = await browser.newContext({ viewport: { width: 1600, height: 900 } });
  const page = await ctx.newPage();
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelector('#grid [data-k]'), null, { timeout: 120000 });
  await page.evaluate(() => document.getElementById('bootAnim')?.remove());
  await page.waitForTimeout(1500);
  const totals = {};
  let start = 1;
  for (let r = 0; r < ROUNDS; r++) {
    for (const [name, css] of Object.entries(VARIANTS)) {
      if (typeof css === 'object' && css.js) await page.evaluate(css.js);
      await page.evaluate(c => {
        let s = document.getElementById('abStyle');
        if (!s) { s = document.createElement('style'); s.id = 'abStyle'; document.head.append(s); }
        s.textContent = c;
        document.getElementById('scroll').scrollTop = 0;
      }, typeof css === 'object' ? css.css : css);
      await page.waitForTimeout(600);
      await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'cc', 'toplevel'] });
      const res = await page.evaluate(async ([jumps, start]) => {
        const sc = document.getElementById('scroll');
        const out = [];
        for (let j = 0; j < jumps; j++) {
          const y = sc.clientHeight * (start + 7 * j);
          const t = performance.now();
          sc.scrollTop = y;
          await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
          out.push(performance.now() - t);
          await new Promise(r => setTimeout(r, 150));
        }
        return out;
      }, [JUMPS, start]);
      start += 3;
      const events = JSON.parse((await browser.stopTracing()).toString());
      const cpu = cpuByThread(events.traceEvents || events);
      const t = totals[name] || (totals[name] = { n: 0, cpu: {}, wall: [] });
      t.n += JUMPS;
      t.wall.push(...res);
      for (const [k, v] of Object.entries(cpu)) t.cpu[k] = (t.cpu[k] || 0) + v;
      console.log('round', r, name.padEnd(14), Object.entries(cpu).map(([k, v]) => k + ' ' + (v / JUMPS).toFixed(1)).join('  '));
    }
  }
  console.log('CPU ms per jump, all rounds:');
  for (const [name, t] of Object.entries(totals)) {
    const w = [...t.wall].sort((a, b) => a - b);
    const all = Object.values(t.cpu).reduce((a, b) => a + b, 0);
    console.log('  ' + name.padEnd(14), Object.entries(t.cpu).sort().map(([k, v]) => k + ' ' + (v / t.n).toFixed(1)).join('  '),
      ' total ' + (all / t.n).toFixed(1), ' wall median ' + w[w.length >> 1].toFixed(1));
  }
  await ctx.close();
} finally {
  await browser.close();
  await server.stop();
  if (!KEEP) fs.rmSync(base, { recursive: true, force: true });
}
