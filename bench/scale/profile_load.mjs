// Where the page spends its time while it opens a large library: a CPU
// profile of one navigation (empty caches), summed by function.
//
//   node bench/scale/profile_load.mjs [games] [runs]      (default: 20000 2)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, waitReady } from '../../tests/web/lib/harness.mjs';

const GAMES = Number(process.argv[2]) || 20000;
const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-bench-prof-'));
for (let k = 0; k < GAMES; k++) {
  const dir = path.join(base, 'Game Number ' + k + ' v1.' + (k % 7));
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'Game.exe'), '');
}
const server = await startServer(base, { timeoutMs: 120000 });
const browser = await launchBrowser();
try {
  await waitReady(server.url, { timeoutMs: 600000 });
  for (let run = 0; run < (Number(process.argv[3]) || 2); run++) {
    const ctx = await browser.newContext({ viewport: { width: 1600, height: 900 } });
    const page = await ctx.newPage();
    const cdp = await ctx.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    await page.addInitScript(() => {
      window.__first = 0;
      new MutationObserver((_, mo) => {
        const g = document.getElementById('grid');
        if (!g || !g.querySelector('[data-k]')) return;
        mo.disconnect();
        requestAnimationFrame(() => setTimeout(() => { window.__first = performance.now(); }, 0));
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__first > 0, null, { timeout: 120000 });
    const first = await page.evaluate(() => window.__first);
    const nav = await page.evaluate(() => JSON.stringify(performance.getEntriesByType('resource').map(e =>
      [e.name.replace(/^https?:\/\/[^/]+/, ''), Math.round(e.startTime), Math.round(e.responseEnd)])));
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const byId = new Map(profile.nodes.map(n => [n.id, n]));
    const dt = profile.timeDeltas;
    for (let s = 0; s < profile.samples.length; s++) {
      const n = byId.get(profile.samples[s]);
      const f = n.callFrame;
      const name = (f.functionName || '(anon)') + ' ' + f.url.replace(/^https?:\/\/[^/]+/, '') + ':' + f.lineNumber;
      self.set(name, (self.get(name) || 0) + (dt[s] || 0) / 1000);
    }
    console.log(`run ${run}: first cards ${first.toFixed(0)} ms; resources ${nav}`);
    for (const [n, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log('  ' + ms.toFixed(1).padStart(8) + ' ms  ' + n);
    await ctx.close();
  }
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(base, { recursive: true, force: true });
}
