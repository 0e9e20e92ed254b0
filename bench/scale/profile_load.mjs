// Where the page's JavaScript spends its time while it opens a library: a
// sampling CPU profile of one navigation (empty caches) up to the frame with
// the first cards, printed as the functions with the most time of their own
// and the most time in all (with what they call).
//
//   node bench/scale/profile_load.mjs [games] [runs]      (default: 20000 2)
import fs from 'node:fs';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';
import { plainLibrary, freshContext, FIRST_PAINT_PROBE } from './page_probe.mjs';

const GAMES = Number(process.argv[2]) || 20000;
const RUNS = Number(process.argv[3]) || 2;
const base = plainLibrary(GAMES, 'vyr-bench-prof-');
const server = await startServer(base, { timeoutMs: 120000 });
const browser = await launchBrowser();

// A profile node's name: the function, or the script and line of code run
// outside any function.
function nameOf(node) {
  const f = node.callFrame;
  const file = f.url.replace(/^https?:\/\/[^/]+/, '').replace(/\?.*/, '');
  return (f.functionName || '(top level)') + ' ' + file + ':' + f.lineNumber;
}

try {
  await waitReady(server.url, { timeoutMs: 600000 });
  for (let run = 0; run < RUNS; run++) {
    const ctx = await freshContext(browser);
    const page = await ctx.newPage();
    const cdp = await ctx.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
    await page.addInitScript(FIRST_PAINT_PROBE);
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__bench.firstPaint > 0, null, { timeout: 120000 });
    const marks = await page.evaluate(() => window.__bench);
    const nav = await page.evaluate(() => JSON.stringify(performance.getEntriesByType('resource').map(e =>
      [e.name.replace(/^https?:\/\/[^/]+/, ''), Math.round(e.startTime), Math.round(e.responseEnd)])));
    const { profile } = await cdp.send('Profiler.stop');

    const byId = new Map(profile.nodes.map(n => [n.id, n]));
    const parent = new Map();
    for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
    const self = new Map();
    const total = new Map();
    const dt = profile.timeDeltas;
    for (let s = 0; s < profile.samples.length; s++) {
      const ms = (dt[s + 1] ?? dt[s]) / 1000;
      const leaf = nameOf(byId.get(profile.samples[s]));
      self.set(leaf, (self.get(leaf) || 0) + ms);
      // Each function once per sample, however deep it recurses.
      const seen = new Set();
      for (let id = profile.samples[s]; id != null; id = parent.get(id)) {
        const name = nameOf(byId.get(id));
        if (seen.has(name)) continue;
        seen.add(name);
        total.set(name, (total.get(name) || 0) + ms);
      }
    }
    const top = (m, k) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k)
      .map(([n, ms]) => '    ' + ms.toFixed(1).padStart(8) + ' ms  ' + n).join('\n');
    console.log(`run ${run}: cards in grid ${marks.inGrid.toFixed(0)} ms, first cards frame ${marks.firstPaint.toFixed(0)} ms; resources ${nav}`);
    console.log('  own time:\n' + top(self, 25));
    console.log('  time in all:\n' + top(total, 40));
    await ctx.close();
  }
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(base, { recursive: true, force: true });
}
