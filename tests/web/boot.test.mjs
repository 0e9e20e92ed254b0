// Start-up of the page: the filled template, the boot animation, the
// loading screen of a late scan, tooltips and the condensing top bar.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { setup, makeLibrary, startServer, waitReady, launchBrowser, until } from './lib/harness.mjs';

let env;

before(async () => {
  env = await setup({ games: ['Moonlit Tales', 'Summer Nights'] });
});

after(async () => {
  await env?.close();
});

test('the template data reach the page and the grid shows every game', async () => {
  const page = await env.open('/');
  const data = await page.evaluate(() => ({
    names: GAMES.map(g => g.name),
    version: APP_VERSION,
    firstRun: FIRSTRUN,
    ready: LIBREADY,
    locked: LOCKED,
    hasPin: PREFS.hasPin,
    collections: COLLECTIONS,
    series: SERIES,
    thumbs: THUMBS,
    glow: GLOW,
    update: UPDATE_INFO,
    favicons: [...document.querySelectorAll('.bootIcon img, .brandIcon img')].map(i => i.getAttribute('src')),
  }));
  assert.deepEqual(data.names, ['Moonlit Tales', 'Summer Nights']);
  assert.equal(data.version, '1.5.11');
  assert.equal(data.firstRun, true);
  assert.equal(data.ready, true);
  assert.equal(data.locked, false);
  assert.equal(data.hasPin, false);
  assert.deepEqual([data.collections, data.series, data.thumbs, data.glow, data.update], [[], [], {}, {}, null]);
  assert.equal(data.favicons.length, 2, 'the icon belongs in the boot animation and the brand');
  assert.equal(data.favicons[0], data.favicons[1]);

  const cards = page.locator('#grid .card');
  assert.equal(await cards.count(), 2);
  assert.deepEqual(await page.locator('#grid .card .name').allTextContents(), ['Moonlit Tales', 'Summer Nights']);
  assert.deepEqual(await page.locator('#grid .card .sub').allTextContents(), ['Never played', 'Never played']);
  assert.equal(await page.locator('#grid .card .ini').first().textContent(), 'MT');
  assert.equal(await page.locator('#count').textContent(), '2 games');
  assert.equal(await page.locator('#libLoading').isVisible(), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the layers stack in the documented order', async () => {
  const page = await env.open('/');
  const z = await page.evaluate(() => Object.fromEntries(
    ['bg', 'scrim', 'grain', 'lib', 'detail', 'bulkbar', 'jobCard', 'setOv', 'confirmOv', 'promptOv', 'menu',
      'toast', 'lb', 'paletteOv', 'libLoading', 'friendPops', 'bootAnim', 'lockOv', 'tip', 'splashOv']
      .map(id => [id, Number(getComputedStyle($(id)).zIndex)])));
  assert.deepEqual(z, {
    bg: 0, scrim: 0, grain: 0, lib: 1, detail: 1, bulkbar: 60, jobCard: 200, setOv: 210, confirmOv: 220,
    promptOv: 220, menu: 230, toast: 250, lb: 300, paletteOv: 320, libLoading: 320, friendPops: 400,
    bootAnim: 400, lockOv: 500, tip: 600, splashOv: 700,
  });
  await page.context().close();
});

test('the boot animation ends after 1350 ms, or at once on a click', async () => {
  const page = await env.open('/', {
    beforeGoto: async p => {
      await p.clock.install();
      await p.clock.pauseAt(Date.now() + 1000);
    },
  });
  const state = () => page.evaluate(() => {
    const el = $('bootAnim');
    return el ? (el.classList.contains('done') ? 'fading' : 'showing') : 'gone';
  });
  assert.equal(await state(), 'showing');
  assert.equal(await page.locator('#bootAnim .bootTitle').textContent(), 'VYR Library');
  await page.clock.runFor(1300);
  assert.equal(await state(), 'showing');
  await page.clock.runFor(100);
  assert.equal(await state(), 'fading');
  await page.clock.runFor(600);
  assert.equal(await state(), 'gone');
  await page.context().close();

  const clicked = await env.open('/', {
    beforeGoto: async p => {
      await p.clock.install();
      await p.clock.pauseAt(Date.now() + 1000);
    },
  });
  await clicked.mouse.click(300, 300);
  assert.equal(await clicked.evaluate(() => $('bootAnim').classList.contains('done')), true);
  await clicked.context().close();
});

test('with reduced motion there is no boot animation', async () => {
  const base = makeLibrary({ games: ['Moonlit Tales'], config: { _prefs: { settings: { motion: false } } } });
  const server = await startServer(base);
  const browser = await launchBrowser();
  try {
    await waitReady(server.url);
    const page = await browser.newPage();
    await page.goto(server.url);
    assert.equal(await page.evaluate(() => document.body.classList.contains('reduce-motion')), true);
    assert.equal(await page.locator('#bootAnim').count(), 0);
    assert.equal(await page.evaluate(() => FIRSTRUN), false);
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
});

test('names and notes with quotes, backslashes and script tags arrive in the page as they are', async () => {
  const odd = {
    name: "It's \"odd\" \\ </script><script>window.pwned=1</script> \u2028 ゲーム",
    notes: "back\\slash \\u0041 '' <!-- -->",
  };
  const base = makeLibrary({ games: ['Moonlit Tales', 'Odd One'], config: { 'odd one': odd } });
  const server = await startServer(base);
  const browser = await launchBrowser();
  try {
    await waitReady(server.url);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e));
    await page.goto(server.url);
    const got = await page.evaluate(() => ({
      games: GAMES.map(g => [g.name, g.notes]),
      pwned: window.pwned,
      cards: document.querySelectorAll('#grid [data-k]').length,
    }));
    assert.deepEqual(got.games.find(([n]) => n.startsWith('It')), [odd.name, odd.notes]);
    assert.equal(got.pwned, undefined);
    assert.equal(got.cards, 2);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
});

// Serves the page as if the first scan were still running, and answers
// /list with the given replies before letting the real server answer.
async function lateScan(page, listReplies) {
  page.listCalls = 0;
  await page.route(url => new URL(url).pathname === '/', async route => {
    const res = await route.fetch();
    const html = await res.text();
    const late = html
      .replace(/^let LIBREADY = true;$/m, 'let LIBREADY = false;')
      .replace(/^const GAMES = .*;$/m, 'const GAMES = [];');
    page.templatePatched = late !== html && late.includes('let LIBREADY = false;') && late.includes('const GAMES = [];');
    await route.fulfill({ response: res, body: late });
  });
  await page.route(url => new URL(url).pathname === '/list', route => {
    const reply = listReplies[page.listCalls++];
    if (!reply) return route.continue();
    if (reply.status) return route.fulfill({ status: reply.status, body: 'busy' });
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(reply) });
  });
}

test('a late scan: loading screen first, then the grid without a reload', async () => {
  const notReady = { ready: false, games: [] };
  const page = await env.open('/', { beforeGoto: p => lateScan(p, [notReady, { status: 500 }, notReady, notReady]) });
  assert.equal(page.templatePatched, true, 'the page template did not have the expected shape');
  let loads = 0;
  page.on('load', () => { loads++; });
  await page.evaluate(() => { window.marker = 'same page'; });

  assert.equal(await page.evaluate(() => document.body.classList.contains('lib-loading')), true);
  await until(() => page.locator('#libLoading').isVisible(), { what: 'the loading screen' });
  assert.equal(await page.locator('#libLoading').textContent().then(t => t.trim()), 'Loading your library…');
  assert.equal(await page.locator('#grid .card').count(), 0);

  await until(() => page.evaluate(() => !document.body.classList.contains('lib-loading')),
    { timeoutMs: 8000, what: 'the loading screen to clear' });
  assert.equal(page.listCalls, 5, 'the page stopped polling /list before it was ready');
  assert.equal(await page.locator('#libLoading').isVisible(), false);
  assert.deepEqual(await page.locator('#grid .card .name').allTextContents(), ['Moonlit Tales', 'Summer Nights']);
  assert.equal(await page.locator('#count').textContent(), '2 games');
  assert.equal(await page.evaluate(() => [window.marker, LIBREADY, GAMES.length]).then(String), 'same page,true,2');
  assert.equal(loads, 0, 'the page reloaded');
  // Polling stopped once the list was ready.
  const calls = page.listCalls;
  await page.waitForTimeout(1000);
  assert.equal(page.listCalls, calls);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('while the first scan runs, focus does not start another scan', async () => {
  const page = await env.open('/', { beforeGoto: p => lateScan(p, Array(40).fill({ ready: false, games: [] })) });
  const refreshes = [];
  page.on('request', r => { if (new URL(r.url()).pathname === '/refresh') refreshes.push(r); });
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.waitForTimeout(500);
  assert.equal(refreshes.length, 0);
  await page.context().close();
});

test('tooltips replace native titles and follow the pointer', async () => {
  const page = await env.open('/');
  await page.evaluate(() => {
    $('bootAnim')?.remove();
    const b = document.createElement('button');
    b.id = 'tipProbe';
    b.title = 'Card size';
    b.style.cssText = 'z-index:1000;position:fixed;left:400px;top:300px;width:80px;height:30px';
    b.innerHTML = '<span id="tipInner">inner</span>';
    const near = document.createElement('button');
    near.id = 'tipTop';
    near.title = 'Near the top';
    near.style.cssText = 'z-index:1000;position:fixed;left:2px;top:2px;width:40px;height:20px';
    const blank = document.createElement('button');
    blank.id = 'tipBlank';
    blank.title = '';
    blank.style.cssText = 'z-index:1000;position:fixed;left:600px;top:300px;width:40px;height:20px';
    document.body.append(b, near, blank);
  });
  const tip = page.locator('#tip');
  const shown = () => tip.evaluate(el => el.classList.contains('on'));

  await page.hover('#tipProbe');
  assert.equal(await shown(), true);
  assert.equal(await tip.textContent(), 'Card size');
  assert.equal(await page.locator('#tipProbe').getAttribute('title'), null, 'the native title stayed');
  assert.equal(await page.locator('#tipProbe').getAttribute('data-tip'), 'Card size');
  const tb = await tip.boundingBox();
  assert.ok(tb.y + tb.height <= 300 - 7, 'the tooltip is not above the element');
  assert.ok(Math.abs(tb.x + tb.width / 2 - 440) <= 1, 'the tooltip is not centred');

  await page.hover('#tipInner');
  assert.equal(await shown(), true, 'moving onto a child hid the tooltip');
  await page.mouse.down();
  assert.equal(await shown(), false, 'a mouse press left the tooltip');
  await page.mouse.up();

  await page.hover('#tipTop');
  const top = await tip.boundingBox();
  assert.equal(await tip.textContent(), 'Near the top');
  assert.ok(top.y >= 22 + 7, 'a tooltip near the top edge goes below the element');
  assert.ok(top.x >= 6, 'the tooltip left the window');

  await page.hover('#tipBlank');
  assert.equal(await shown(), false, 'an empty title showed a tooltip');
  await page.mouse.move(900, 700);
  assert.equal(await shown(), false);
  await page.context().close();
});

test('scrolling the library condenses the top bar', async () => {
  const page = await env.open('/');
  await page.evaluate(() => {
    const pad = document.createElement('div');
    pad.style.height = '3000px';
    $('scroll').appendChild(pad);
  });
  const scrolled = () => page.evaluate(() => document.body.classList.contains('scrolled'));
  assert.equal(await scrolled(), false);
  await page.evaluate(() => { $('scroll').scrollTop = 8; });
  await page.waitForTimeout(100);
  assert.equal(await scrolled(), false, 'condensed at 8 px');
  await page.evaluate(() => { $('scroll').scrollTop = 40; });
  await until(scrolled, { what: 'the condensed bar' });
  await page.evaluate(() => { $('scroll').scrollTop = 0; });
  await until(async () => !(await scrolled()), { what: 'the full bar' });
  await page.context().close();
});
