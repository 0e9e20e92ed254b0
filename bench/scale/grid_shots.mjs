// Screenshots of the library grid in its main looks (placeholders, real art,
// hover, keyboard selection, select mode) from two builds, and the largest
// pixel differences between them: a check that a cheaper way of drawing the
// cards keeps their look.
//
//   node bench/scale/grid_shots.mjs OLD_BUILD_DIR NEW_BUILD_DIR [out dir]
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const [oldDir, newDir, outArg] = process.argv.slice(2);
const out = path.resolve(outArg || '/tmp/vyr-grid-shots');
const here = path.dirname(fileURLToPath(import.meta.url));

if (process.env.GRID_SHOTS_CHILD) {
  const { makeLibrary, startServer, launchBrowser, waitReady } = await import('../../tests/web/lib/harness.mjs');
  const { png } = await import('../../tests/web/lib/png.mjs');
  const dir = process.env.GRID_SHOTS_CHILD;
  const names = ['Moonlit Tales', 'Summer Nights', 'Eternum', 'Doki Doki Literature Club', 'Being a DIK',
    'Lessons in Love', 'Once in a Lifetime', 'Treasure of Nadia', 'Sunshine Love', 'Echoes of the Past'];
  const art = { 'Eternum': (x, y) => [40 + x % 200, 60 + y % 150, 160, 255], 'Sunshine Love': (x, y) => [220, 120 + (x + y) % 100, 30, 255] };
  const base = makeLibrary({
    games: names,
    prepare: b => {
      for (const [n, f] of Object.entries(art)) fs.mkdirSync(path.join(b, n, 'game', 'gui'), { recursive: true }), fs.writeFileSync(path.join(b, n, 'game', 'gui', 'main_menu.png'), png(640, 360, f, { alpha: true }));
    },
  });
  const server = await startServer(base);
  const browser = await launchBrowser();
  try {
    await waitReady(server.url);
    const page = await browser.newPage({ viewport: { width: 1600, height: 900 }, reducedMotion: 'reduce' });
    await page.goto(server.url);
    await page.waitForFunction(() => document.querySelectorAll('#grid .card').length >= 10);
    await page.evaluate(() => document.getElementById('bootAnim')?.remove());
    if (process.env.GRID_SHOTS_CSS) await page.addStyleTag({ content: process.env.GRID_SHOTS_CSS });
    await page.mouse.move(1, 899);
    await page.waitForTimeout(2500);
    // Only the grid: the rest of the page (the evening's pick) changes between runs.
    const clip = await page.evaluate(() => {
      const r = document.getElementById('grid').getBoundingClientRect();
      return { x: 0, y: Math.max(0, r.top - 20), width: innerWidth, height: innerHeight - Math.max(0, r.top - 20) };
    });
    const shot = async name => { await page.waitForTimeout(900); await page.screenshot({ path: path.join(dir, name + '.png'), clip }); };
    await shot('1-rest');
    await page.hover('#grid .card >> nth=1');
    await shot('2-hover-placeholder');
    await page.hover('#grid .card:has(img.art)');
    await shot('3-hover-art');
    await page.mouse.move(1, 899);
    await page.evaluate(() => setSel(2));
    await shot('4-kbsel');
    await page.evaluate(() => { const g = libItems[0]; hook('toggleSelect', g, libElAt(0)); });
    await page.evaluate(() => redrawGame(libItems[0]));
    await shot('5-selected');
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
  process.exit(0);
}

for (const [tag, build] of [['old', oldDir], ['new', newDir]]) {
  const dir = path.join(out, tag);
  fs.mkdirSync(dir, { recursive: true });
  const r = spawnSync(process.execPath, [fileURLToPath(import.meta.url)], {
    stdio: 'inherit', env: { ...process.env, GRID_SHOTS_CHILD: dir, VYR_BUILD_DIR: path.resolve(build) }, cwd: here,
  });
  if (r.status !== 0) process.exit(1);
}

// Compare in a browser, which decodes the pictures for us.
const { launchBrowser } = await import('../../tests/web/lib/harness.mjs');
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  for (const f of fs.readdirSync(path.join(out, 'old')).sort()) {
    const a = fs.readFileSync(path.join(out, 'old', f)).toString('base64');
    const b = fs.readFileSync(path.join(out, 'new', f)).toString('base64');
    const r = await page.evaluate(async ([a, b]) => {
      const load = async s => { const i = new Image(); i.src = 'data:image/png;base64,' + s; await i.decode(); return i; };
      const [ia, ib] = [await load(a), await load(b)];
      const px = i => { const c = document.createElement('canvas'); c.width = i.width; c.height = i.height; const x = c.getContext('2d'); x.drawImage(i, 0, 0); return x.getImageData(0, 0, i.width, i.height).data; };
      const [pa, pb] = [px(ia), px(ib)];
      let max = 0, over2 = 0, over8 = 0, sum = 0;
      for (let k = 0; k < pa.length; k += 4) {
        const d = Math.max(Math.abs(pa[k] - pb[k]), Math.abs(pa[k + 1] - pb[k + 1]), Math.abs(pa[k + 2] - pb[k + 2]));
        if (d > max) max = d;
        if (d > 2) over2++;
        if (d > 8) over8++;
        sum += d;
      }
      return { max, over2, over8, mean: sum / (pa.length / 4) };
    }, [a, b]);
    console.log(f.padEnd(26), 'largest channel difference', String(r.max).padStart(3), '; pixels >2:', r.over2, '; >8:', r.over8,
      '; mean', r.mean.toFixed(3));
  }
} finally {
  await browser.close();
}
