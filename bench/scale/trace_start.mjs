// Where a fresh page spends its main thread before the first cards: a
// Chromium trace of one navigation (empty caches), its top-level tasks and
// the time in each kind of work, up to the frame that shows the first cards.
//
//   node bench/scale/trace_start.mjs [games] [runs]      (default: 300 3)
import fs from 'node:fs';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';
import { plainLibrary, freshContext, FIRST_PAINT_PROBE } from './page_probe.mjs';

const GAMES = Number(process.argv[2]) || 300;
const RUNS = Number(process.argv[3]) || 3;
const base = plainLibrary(GAMES, 'vyr-bench-trace-');
const server = await startServer(base, { timeoutMs: 120000 });
const browser = await launchBrowser();
const CATS = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'v8', 'loading', 'toplevel'];
try {
  await waitReady(server.url, { timeoutMs: 600000 });
  for (let run = 0; run < RUNS; run++) {
    const ctx = await freshContext(browser);
    const page = await ctx.newPage();
    await page.addInitScript(FIRST_PAINT_PROBE);
    if (process.env.EXTRA_CSS) await page.addInitScript(css => {
      const st = document.createElement('style');
      st.textContent = css;
      document.documentElement.appendChild(st);
    }, process.env.EXTRA_CSS);
    await browser.startTracing(page, { categories: CATS });
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__bench.firstPaint > 0, null, { timeout: 120000 });
    const marks = await page.evaluate(() => ({ first: window.__bench.firstPaint, inGrid: window.__bench.inGrid,
      origin: performance.timeOrigin,
      nav: performance.getEntriesByType('navigation')[0].toJSON(),
      res: performance.getEntriesByType('resource').map(e => [e.name.replace(/^https?:\/\/[^/]+/, ''),
        Math.round(e.startTime), Math.round(e.responseEnd), e.transferSize]),
      paints: performance.getEntriesByType('paint').map(e => [e.name, Math.round(e.startTime)]) }));
    const buf = await browser.stopTracing();
    const events = JSON.parse(buf.toString()).traceEvents;
    // The renderer's main thread.
    const main = events.find(e => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' &&
      events.some(x => x.pid === e.pid && x.tid === e.tid && x.name === 'ParseHTML'));
    const t0 = events.find(e => e.name === 'navigationStart' && e.pid === main.pid)?.ts ??
      Math.min(...events.filter(e => e.pid === main.pid && e.ts > 0).map(e => e.ts));
    const end = t0 + marks.first * 1000;
    const mine = events.filter(e => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.ts >= t0 && e.ts < end);
    // CPU of the main thread (thread time of its top-level tasks): firmer
    // than wall time on a busy machine.
    const topCpu = mine.filter(e => e.name === 'ThreadControllerImpl::RunTask' && e.tdur).reduce((a, e) => a + e.tdur, 0) / 1000;
    const byCpu = new Map();
    for (const e of mine) if (e.tdur && ['EvaluateScript', 'ParseHTML', 'Layout', 'UpdateLayoutTree', 'Paint', 'v8.compile', 'ParseAuthorStyleSheet', 'FunctionCall', 'PrePaint'].includes(e.name))
      byCpu.set(e.name, (byCpu.get(e.name) || 0) + e.tdur / 1000);
    console.log(`  main thread CPU before the first cards' frame: ${topCpu.toFixed(0)} ms; ` +
      [...byCpu].map(([n, v]) => n + ' ' + v.toFixed(0)).join(', ') + ' (nested ones overlap)');
    const byName = new Map();
    for (const e of mine) {
      if (!['ParseHTML', 'EvaluateScript', 'v8.compile', 'v8.parseOnBackground', 'FunctionCall', 'Layout',
        'UpdateLayoutTree', 'Paint', 'PrePaint', 'Layerize', 'ParseAuthorStyleSheet', 'RunTask', 'TimerFire',
        'FireAnimationFrame', 'EventDispatch', 'v8.run', 'V8.GCScavenger', 'MajorGC', 'MinorGC', 'v8.compileModule',
        'Decode Image', 'HitTest', 'UpdateLayer', 'CompositeLayers', 'ThreadControllerImpl::RunTask',
        'BeginMainThreadFrame', 'Commit', 'v8.produceCache', 'v8.evaluateModule', 'ScheduleStyleRecalculation',
        'ParseAuthorStyleSheet', 'v8.callFunction', 'XHRReadyStateChange', 'ResourceSendRequest'].includes(e.name)) continue;
      byName.set(e.name, (byName.get(e.name) || 0) + (e.dur || 0) / 1000);
    }
    console.log(`run ${run}: in grid ${marks.inGrid.toFixed(0)} ms, first cards frame ${marks.first.toFixed(0)} ms; ` +
      `response end ${marks.nav.responseEnd.toFixed(0)}, domInteractive ${marks.nav.domInteractive.toFixed(0)}, ` +
      `DCL ${marks.nav.domContentLoadedEventStart.toFixed(0)}, paints ${JSON.stringify(marks.paints)}`);
    console.log('  resources ' + JSON.stringify(marks.res));
    const nv = marks.nav; console.log('  nav ' + ['fetchStart','domainLookupStart','connectStart','requestStart','responseStart','responseEnd','domInteractive'].map(k => k + ' ' + Math.round(nv[k])).join(', '));
    for (const [n, ms] of [...byName].sort((a, b) => b[1] - a[1])) console.log('   ' + ms.toFixed(1).padStart(8) + ' ms  ' + n);
    for (const e of mine) if ((e.name === 'Layout' || e.name === 'UpdateLayoutTree' || e.name === 'ParseAuthorStyleSheet' || e.name === 'v8.compile' || e.name === 'EvaluateScript' || e.name === 'Paint' || e.name === 'ParseHTML') && e.dur > 2000)
      console.log(`     ${e.name} @${((e.ts - t0) / 1000).toFixed(0)} ${(e.dur / 1000).toFixed(1)} ms (CPU ${((e.tdur || 0) / 1000).toFixed(1)}) ` + JSON.stringify(e.args?.beginData || e.args?.elementCount || e.args?.data || {}).slice(0, 160) + (e.name === 'Layout' ? JSON.stringify(mine.find(x=>x.ph==='E')?.args||'') : ''));
    // The long top-level tasks in order.
    if (process.env.CPU_TASKS) {
      // The top-level tasks by CPU, with the CPU of the kinds of work inside them.
      const KINDS = ['EvaluateScript', 'FunctionCall', 'UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'ParseHTML',
        'ParseAuthorStyleSheet', 'Commit', 'Layerize', 'FireAnimationFrame', 'TimerFire', 'V8.GCScavenger', 'MajorGC', 'MinorGC'];
      for (const e of mine.filter(e => e.name === 'ThreadControllerImpl::RunTask' && (e.tdur || 0) > 3000)) {
        const kinds = new Map();
        for (const x of mine) {
          if (x === e || x.ts < e.ts || x.ts + x.dur > e.ts + e.dur || !KINDS.includes(x.name) || !x.tdur) continue;
          const k = x.name + (x.name === 'FunctionCall' ? '(' + (x.args?.data?.functionName || '?') + ')' : '');
          kinds.set(k, (kinds.get(k) || 0) + x.tdur / 1000);
        }
        // Where the task waited rather than ran: the innermost events with the most wall time beyond their CPU.
        const inner = mine.filter(x => x !== e && x.ts >= e.ts && x.ts + x.dur <= e.ts + e.dur && x.tdur != null && x.dur - x.tdur > 5000);
        const leaves = inner.filter(x => !inner.some(y => y !== x && y.ts >= x.ts && y.ts + y.dur <= x.ts + x.dur && y.dur - y.tdur > 0.8 * (x.dur - x.tdur)));
        const waits = leaves.sort((a, b) => (b.dur - b.tdur) - (a.dur - a.tdur)).slice(0, 4)
          .map(x => x.name + ' wait ' + ((x.dur - x.tdur) / 1000).toFixed(0));
        console.log(`   cpu-task @${((e.ts - t0) / 1000).toFixed(0)} wall ${(e.dur / 1000).toFixed(0)} cpu ${(e.tdur / 1000).toFixed(1)} [${waits.join(', ')}]: ` +
          [...kinds].filter(([, v]) => v >= 1).map(([k, v]) => k + ' ' + v.toFixed(1)).join(', '));
      }
    }
    if (process.env.THREADS) {
      // Every thread's CPU up to the frame (its outermost timed events), busiest first.
      const names = new Map(events.filter(e => e.name === 'thread_name').map(e => [e.pid + ':' + e.tid, e.args.name]));
      const procs = new Map(events.filter(e => e.name === 'process_name').map(e => [e.pid, e.args.name]));
      const byThread = new Map();
      const open = new Map();
      for (const x of events.filter(x => x.ph === 'X' && x.tdur != null && x.ts >= t0 && x.ts < end).sort((a, b) => a.ts - b.ts || b.dur - a.dur)) {
        const th = x.pid + ':' + x.tid;
        const last = open.get(th);
        if (last && x.ts < last) continue;
        open.set(th, x.ts + x.dur);
        byThread.set(th, (byThread.get(th) || 0) + x.tdur / 1000);
      }
      let all = 0;
      for (const v of byThread.values()) all += v;
      console.log(`   all threads' CPU to the frame: ${all.toFixed(0)} ms over ${(marks.first).toFixed(0)} ms; ` +
        [...byThread].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([t, v]) =>
          (procs.get(+t.split(':')[0]) || t.split(':')[0]) + '/' + (names.get(t) || t.split(':')[1]) + ' ' + v.toFixed(0)).join(', '));
    }
    if (process.env.GAPS) {
      // Gaps of the main thread over 50 ms, and what the page's other threads did meanwhile.
      const tasks = mine.filter(e => e.name === 'ThreadControllerImpl::RunTask').sort((a, b) => a.ts - b.ts);
      const names = new Map(events.filter(e => e.name === 'thread_name').map(e => [e.pid + ':' + e.tid, e.args.name]));
      for (let k = 1; k < tasks.length; k++) {
        const g0 = tasks[k - 1].ts + tasks[k - 1].dur, g1 = tasks[k].ts;
        if (g1 - g0 < 50000) continue;
        const other = new Map();
        for (const x of events) {
          if (x.ph !== 'X' || x.ts < g0 || x.ts > g1 || !x.dur || x.dur < 3000) continue;
          const th = (x.pid === main.pid ? 'renderer ' : 'pid' + x.pid + ' ') + (names.get(x.pid + ':' + x.tid) || x.tid);
          const k2 = th + ' ' + x.name;
          other.set(k2, (other.get(k2) || 0) + x.dur / 1000);
        }
        console.log(`   gap @${((g0 - t0) / 1000).toFixed(0)}-${((g1 - t0) / 1000).toFixed(0)}: ` +
          [...other].sort((a, b) => b[1] - a[1]).slice(0, 10).map(([n, v]) => n + ' ' + v.toFixed(0)).join('; '));
      }
    }
    const tops = mine.filter(e => (e.name === 'ThreadControllerImpl::RunTask' || e.name === 'RunTask') && e.dur > 8000);
    for (const e of tops) {
      const inner = mine.filter(x => x.ts >= e.ts && x.ts + x.dur <= e.ts + e.dur && x !== e && x.dur > 3000)
        .map(x => x.name + ' ' + (x.dur / 1000).toFixed(0) + (x.args?.data?.url ? '(' + x.args.data.url.replace(/^https?:\/\/[^/]+/, '') + ')' : ''));
      console.log(`   task @${((e.ts - t0) / 1000).toFixed(0)} ms ${(e.dur / 1000).toFixed(0)} ms: ${[...new Set(inner)].slice(0, 8).join(', ')}`);
    }
    await ctx.close();
  }
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(base, { recursive: true, force: true });
}
