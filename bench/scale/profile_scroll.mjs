// Where a jump of the library grid by some screens spends its frame: a
// Chromium trace of a few jumps, summed by event on the page's main thread
// and the raster threads, beside each jump's time to the frame after paint.
//
//   node bench/scale/profile_scroll.mjs [games] [jumps] [--keep=DIR]
//
// PAUSE=ms waits between jumps (default 300; 0 jumps back to back, as the
// scale benchmark does). --keep=DIR reuses (or leaves) the fake library in DIR, so that repeated
// runs skip building 20,000 folders.
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';
import { scrollLibrary } from './scroll_library.mjs';

const ARGS = process.argv.slice(2).filter(a => !a.startsWith('--'));
const GAMES = Number(ARGS[0]) || 20000;
const JUMPS = Number(ARGS[1]) || 12;
const KEEP = (process.argv.find(a => a.startsWith('--keep=')) || '').slice(7);

const base = scrollLibrary(GAMES, KEEP);
const server = await startServer(base, { timeoutMs: 120000 });
const browser = await launchBrowser();
try {
  await waitReady(server.url, { timeoutMs: 600000 });
  const ctx = await browser.newContext({ viewport: { width: 1600, height: 900 } });
  const page = await ctx.newPage();
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelector('#grid [data-k]'), null, { timeout: 120000 });
  await page.evaluate(() => document.getElementById('bootAnim')?.remove());
  if (process.env.EXTRA_CSS) await page.addStyleTag({ content: process.env.EXTRA_CSS });
  await page.waitForTimeout(1500);
  await browser.startTracing(page, {
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'benchmark', 'toplevel', 'v8', 'blink.user_timing'],
  });
  const res = await page.evaluate(async ([jumps, pause]) => {
    const sc = document.getElementById('scroll');
    const out = [];
    const drawn = [];
    for (let y = sc.clientHeight; y < sc.scrollHeight && out.length < jumps; y += sc.clientHeight * 7) {
      const t = performance.now();
      performance.mark('jump');
      sc.scrollTop = y;
      await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
      out.push(performance.now() - t);
      performance.mark('jumpend');
      drawn.push(document.getElementById('grid').children.length);
      if (pause) await new Promise(r => setTimeout(r, pause));
    }
    const g = document.getElementById('grid');
    return { out, drawn, nodes: g.getElementsByTagName('*').length, cols: getComputedStyle(g).gridTemplateColumns,
      view: sc.clientHeight };
  }, [JUMPS, Number(process.env.PAUSE ?? 300)]);
  console.log('cards drawn at each jump:', res.drawn.join(' '), '; nodes in the grid:', res.nodes, '; columns:', res.cols,
    '; view height:', res.view);
  const times = res.out;
  const trace = JSON.parse((await browser.stopTracing()).toString());
  const events = trace.traceEvents || trace;
  const threads = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threads.set(e.pid + ':' + e.tid, e.args.name);
  const sums = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !e.dur) continue;
    const t = threads.get(e.pid + ':' + e.tid) || '?';
    if (!/CrRendererMain|Compositor|Raster|CrGpuMain|VizCompositor/.test(t)) continue;
    const k = t.replace(/\d+$/, '') + ' | ' + e.name;
    const s = sums.get(k) || { ms: 0, n: 0 };
    s.ms += e.dur / 1000;
    s.n++;
    sums.set(k, s);
  }
  // CPU per thread: the thread time of each thread's outermost events, which
  // stays meaningful when other work on the machine stretches wall times.
  const cpu = new Map();
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !e.tdur) continue;
    const k = e.pid + ':' + e.tid;
    if (!byThread.has(k)) byThread.set(k, []);
    byThread.get(k).push(e);
  }
  for (const [k, list] of byThread) {
    const t = (threads.get(k) || '?').replace(/\d+$/, '');
    if (!/CrRendererMain|Compositor|ThreadPoolForegroundWorker|VizCompositor/.test(t)) continue;
    list.sort((x, y) => x.ts - y.ts || y.dur - x.dur);
    let end = -Infinity;
    for (const e of list) {
      if (e.ts < end) continue;
      end = e.ts + e.dur;
      cpu.set(t, (cpu.get(t) || 0) + e.tdur / 1000);
    }
  }
  console.log('CPU per jump (thread time of outermost events):',
    [...cpu].map(([t, ms]) => t + ' ' + (ms / times.length).toFixed(1) + ' ms').join(', '));
  const sorted = [...times].sort((a, b) => a - b);
  console.log('jumps (ms):', times.map(t => t.toFixed(1)).join(' '), ' median', sorted[sorted.length >> 1].toFixed(1));
  console.log('per jump, inclusive times (events nest):');
  for (const [k, s] of [...sums].sort((a, b) => b[1].ms - a[1].ms).slice(0, 40)) {
    console.log('  ' + (s.ms / times.length).toFixed(2).padStart(8) + ' ms  x' + String(s.n).padEnd(5) + ' ' + k);
  }
  if (process.env.TRACE_OUT) fs.writeFileSync(process.env.TRACE_OUT, JSON.stringify(events));
  await ctx.close();
} finally {
  await browser.close();
  await server.stop();
  if (!KEEP) fs.rmSync(base, { recursive: true, force: true });
}
