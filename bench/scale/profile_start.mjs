// Where a fresh page's JavaScript spends its time up to the first cards: a
// sampling CPU profile of one navigation (empty caches), printed as the
// functions with the most time of their own and the most time in all.
//
//   node bench/scale/profile_start.mjs [games] [runs]      (default: 300 2)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';

const GAMES = Number(process.argv[2]) || 300;
const RUNS = Number(process.argv[3]) || 2;
const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-bench-prof-'));
for (let k = 0; k < GAMES; k++) {
  const dir = path.join(base, 'Game Number ' + k + ' v1.' + (k % 7));
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'Game.exe'), '');
}
// Used before: the welcome screen was dismissed, so no request needs routing
// by the harness (which would slow the page load).
fs.writeFileSync(path.join(base, '.vyrlibrary.json'), '{"_prefs":{"onboarded":true}}');
const server = await startServer(base, { timeoutMs: 120000 });
const browser = await launchBrowser();
try {
  await waitReady(server.url, { timeoutMs: 600000 });
  for (let run = 0; run < RUNS; run++) {
    const ctx = await browser.newContext({ viewport: { width: 1600, height: 900 }, welcome: true });
    const page = await ctx.newPage();
    await page.addInitScript(() => {
      window.__first = 0;
      new MutationObserver((_, mo) => {
        const g = document.getElementById('grid');
        if (!g || !g.querySelector('[data-k]')) return;
        mo.disconnect();
        window.__inGrid = performance.now();
        requestAnimationFrame(() => setTimeout(() => { window.__first = performance.now(); }, 0));
      }).observe(document, { childList: true, subtree: true });
    });
    const cdp = await ctx.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__first > 0, null, { timeout: 120000 });
    const marks = await page.evaluate(() => ({ first: Math.round(window.__first), inGrid: Math.round(window.__inGrid) }));
    const { profile } = await cdp.send('Profiler.stop');
    const byId = new Map(profile.nodes.map(n => [n.id, n]));
    const parent = new Map();
    for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
    const self = new Map(), total = new Map();
    const dt = profile.timeDeltas;
    let t = profile.startTime;
    for (let i = 0; i < profile.samples.length; i++) {
      t += dt[i];
      const w = (dt[i + 1] ?? dt[i]) / 1000;
      let n = byId.get(profile.samples[i]);
      const name = f => f.callFrame.functionName || '(' + (f.callFrame.url.split('/').pop().split('?')[0] || 'anon') + ':' + f.callFrame.lineNumber + ')';
      self.set(name(n), (self.get(name(n)) || 0) + w);
      const seen = new Set();
      for (let id = n.id; id != null; id = parent.get(id)) {
        const nm = name(byId.get(id));
        if (seen.has(nm)) continue;
        seen.add(nm);
        total.set(nm, (total.get(nm) || 0) + w);
      }
    }
    const top = (m, k) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k).map(([n, v]) => n.padEnd(40) + v.toFixed(1)).join('\n  ');
    console.log(`run ${run}: cards in grid ${marks.inGrid} ms, first frame ${marks.first} ms`);
    console.log('  self:\n  ' + top(self, 25));
    console.log('  total:\n  ' + top(total, 45));
    await ctx.close();
  }
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(base, { recursive: true, force: true });
}
