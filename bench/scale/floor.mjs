// The browser's own floor for the "first cards painted" rows: the same probe
// and the same fresh, headless browser context as bench.mjs, on a page that
// does almost nothing (a small style sheet, and a script that adds 24 plain
// cards), served from loopback by this script. What the scale benchmark's
// page rows show above this is the page's and the program's own time.
//
//   node bench/scale/floor.mjs [runs]      (default 10)
import http from 'node:http';
import { launchBrowser } from '../../tests/web/lib/harness.mjs';
import { freshContext, FIRST_PAINT_PROBE } from './page_probe.mjs';

const RUNS = Number(process.argv[2]) || 10;

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title>
<link rel="stylesheet" href="/a.css"></head><body><div id="grid"></div><script src="/a.js"></script></body></html>`;
const CSS = `body { margin: 0; background: #090a11; color: #eee; font: 14px system-ui, sans-serif; }
#grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(320px, 1fr)); gap: 30px; padding: 40px; }
.card { aspect-ratio: 16 / 9; border-radius: 14px; background: linear-gradient(135deg, #2a3050, #151826); padding: 12px; }`;
const JS = `const g = document.getElementById('grid'); let h = '';
for (let k = 0; k < 24; k++) h += '<div class="card" data-k="' + k + '">Game ' + k + '</div>';
g.innerHTML = h;`;

const server = http.createServer((req, res) => {
  const [type, body] = req.url === '/a.css' ? ['text/css', CSS] : req.url === '/a.js' ? ['text/javascript', JS] :
    ['text/html; charset=utf-8', PAGE];
  res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
  res.end(body);
});
await new Promise(r => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await launchBrowser();
const times = [];
try {
  for (let k = 0; k < RUNS; k++) {
    const ctx = await freshContext(browser);
    const page = await ctx.newPage();
    await page.addInitScript(FIRST_PAINT_PROBE);
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__bench.firstPaint > 0);
    times.push(await page.evaluate(() => window.__bench.firstPaint));
    await ctx.close();
  }
} finally {
  await browser.close();
  server.close();
}
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(`trivial page, first cards painted: ${median.toFixed(0)} ms [${times[0].toFixed(0)}-${times[times.length - 1].toFixed(0)}] ` +
  `over ${RUNS} runs; load average ${(await import('node:os')).loadavg().map(x => x.toFixed(1)).join(' ')}`);
