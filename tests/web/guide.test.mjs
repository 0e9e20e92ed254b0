// The guide page in a real browser against the real program: its bar, the
// window requests of its sizes and slider, and attaching, showing and
// removing a walkthrough PDF.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { setup, until } from './lib/harness.mjs';
import { makePlayable, endGame } from './lib/detail-fixture.mjs';
import { pdf } from './lib/pdf.mjs';

const GAME = 'Moonlit Tales';
const KEY = GAME.toLowerCase();

let env;
let page;

before(async () => {
  env = await setup({ games: [GAME], prepare: base => makePlayable(path.join(base, GAME), 'sleep 600') });
  page = await env.open('/guidewin', { viewport: { width: 560, height: 760 } });
});

after(async () => {
  if (env) endGame(path.join(env.base, GAME));
  await env?.close();
});

const api = (p, init) => fetch(new URL(p, env.url), init);
const overlayData = async () => (await api('/overlaydata?i=0')).json();

test('without a game it says so; the bar drags the window and asks for sizes and opacity', async () => {
  await until(async () => (await page.locator('#body').textContent()) === 'No game selected.', { what: 'no game' });
  assert.equal(await page.locator('[data-drag-region]').textContent().then(t => t.trim()), 'Walkthrough');
  assert.equal(await page.locator('[data-drag-region]').evaluate(e => getComputedStyle(e).cursor), 'move');
  assert.deepEqual(await page.locator('#tools button').evaluateAll(bs => bs.map(b => b.title)),
    ['Small', 'Medium', 'Large', 'Close']);

  const asked = [];
  page.on('request', r => { if (r.method() === 'POST') asked.push(new URL(r.url()).pathname + new URL(r.url()).search); });
  for (const label of ['S', 'M', 'L']) await page.click(`#tools button:text-is("${label}")`);
  await page.locator('#opacity').fill('30');
  await page.click('#closeBtn');
  await until(() => asked.length === 5, { what: 'five requests' });
  assert.deepEqual(asked, ['/guide_size?w=460&h=600', '/guide_size?w=560&h=760', '/guide_size?w=900&h=1000',
    '/guide_opacity?v=30', '/guide_hide']);
  assert.equal(await page.locator('#opacity').getAttribute('min'), '30');
});

test('a walkthrough is attached, drawn, refused when it is not a PDF, and removed', async () => {
  const r = await api('/launch?i=0', { method: 'POST' });
  assert.equal(await r.text(), 'ok');
  await page.evaluate(() => window.__refresh());
  await until(() => page.locator('#drop').isVisible(), { what: 'the drop zone' });
  assert.match(await page.locator('#drop').textContent(),
    /Drop a walkthrough PDF here.*or click to choose a file\. It stays attached to this game\./);
  assert.equal(await page.locator('#filePick').getAttribute('accept'), 'application/pdf');

  // Not a PDF: refused, and the page says so.
  await page.setInputFiles('#filePick', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
  await until(() => page.locator('.status.error').isVisible(), { what: 'the refusal' });
  assert.equal(await page.locator('.status.error').textContent(), 'Upload failed: that file is not a PDF.');
  assert.equal(await page.locator('#drop').isVisible(), true);
  assert.equal((await overlayData()).walkthrough, false);

  // Dropped on the zone (the highlight comes and goes with the drag).
  const bytes = pdf({ color: [0.1, 0.3, 0.9] });
  await page.evaluate(async b64 => {
    const data = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([data], 'Moonlit walkthrough.pdf', { type: 'application/pdf' }));
    const zone = document.getElementById('drop');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__lit = zone.classList.contains('over');
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, bytes.toString('base64'));
  assert.equal(await page.evaluate(() => window.__lit), true);
  await until(async () => (await page.locator('.wtTop span').textContent().catch(() => '')) === 'Walkthrough attached',
    { what: 'attached' });
  assert.equal((await overlayData()).walkthrough, true);
  const served = Buffer.from(await (await api('/walkthrough?i=0')).arrayBuffer());
  assert.ok(served.equals(bytes), 'the same bytes come back');
  const list = await (await api('/list')).json();
  assert.equal(list.games[0].key, KEY);

  // The first page is drawn: the blue rectangle on white.
  const colours = await until(() => page.evaluate(() => {
    const c = document.querySelector('#viewer canvas');
    if (!c || !c.width) return null;
    const px = (x, y) => Array.from(c.getContext('2d').getImageData(x, y, 1, 1).data);
    return { centre: px(c.width / 2, c.height / 2), corner: px(2, 2) };
  }), { timeoutMs: 15000, what: 'the first page' });
  assert.ok(colours.centre[2] > 200 && colours.centre[0] < 60, `centre ${colours.centre}`);
  assert.deepEqual(colours.corner.slice(0, 3), [255, 255, 255]);

  // Removed: the drop zone is back and the program has forgotten it.
  await page.click('#removeBtn');
  await until(() => page.locator('#drop').isVisible(), { what: 'the drop zone again' });
  assert.equal((await overlayData()).walkthrough, false);
  assert.equal((await api('/walkthrough?i=0')).status, 404);

  // Chosen through the file chooser this time.
  await page.setInputFiles('#filePick', { name: 'guide v2.pdf', mimeType: 'application/pdf', buffer: bytes });
  await until(() => page.locator('#removeBtn').isVisible(), { what: 'attached again' });
  assert.equal((await overlayData()).walkthrough, true);
  assert.deepEqual(page.errors, []);
  await api('/stopgame?i=0', { method: 'POST' });
});
