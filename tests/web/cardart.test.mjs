// Card art in the real page: thumbnails and glow colours made once and kept
// in the cache file, fallbacks for pictures that fail, the hover preview,
// the tilt, and the screenshot strip's lazy thumbnails.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeLibrary, startServer, waitReady, launchBrowser, until, sleep } from './lib/harness.mjs';
import { png } from './lib/png.mjs';

// ---- Pictures ----------------------------------------------------------------

// An RGBA PNG of w x h whose pixel (x, y) is pixel(x, y) = [r, g, b, a].
const rgba = (w, h, pixel) => png(w, h, pixel, { alpha: true });

const solid = px => () => px;

// A JPEG made by the browser's own encoder.
async function jpeg(browser, w, h, css) {
  const page = await browser.newPage();
  const url = await page.evaluate(([w, h, css]) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const x = c.getContext('2d');
    x.fillStyle = css;
    x.fillRect(0, 0, w, h);
    return c.toDataURL('image/jpeg', 0.95);
  }, [w, h, css]);
  await page.close();
  return Buffer.from(url.split(',')[1], 'base64');
}

function put(base, game, rel, bytes) {
  const p = path.join(base, game, rel);
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, bytes);
}

// The glow colour of a game without art: its name's hue at 72 % saturation
// and 62 % lightness. Worked out here independently of the page.
function hueGlow(name) {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (h * 31 + name.charCodeAt(i)) >>> 0;
  const H = h % 360;
  const s = 0.72;
  const l = 0.62;
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const x = c * (1 - Math.abs((H / 60) % 2 - 1));
  const m = l - c / 2;
  const [r, g, b] = H < 60 ? [c, x, 0] : H < 120 ? [x, c, 0] : H < 180 ? [0, c, x] : H < 240 ? [0, x, c] : H < 300 ? [x, 0, c] : [c, 0, x];
  return [r, g, b].map(v => Math.round((v + m) * 255)).join(',');
}

// ---- The library -----------------------------------------------------------------

// Keys are the folder names lower-cased; the art key adds the art version
// and the thumbnail generation (2).
const RED = 'Alpha Red';         // 1280x720 cover, two screenshots
const GREEN = 'Beta Green';      // 320x180 cover, half transparent; one screenshot
const BROKEN = 'Gamma Broken';   // a cover that is not a picture
const PLAIN = 'Delta Plain';     // no pictures at all
const BLUE = 'Epsilon Blue';     // JPEG cover, stored thumbnail corrupt
const K = name => name.toLowerCase() + '|0|2';
// The position of a game in the served list, which is sorted by name.
const indexOf = name => [RED, GREEN, PLAIN, BLUE, BROKEN].indexOf(name);

let browser;
let server;
let base;

before(async () => {
  browser = await launchBrowser();
  base = makeLibrary({ games: [RED, GREEN, BROKEN, PLAIN, BLUE] });
  put(base, RED, 'game/gui/main_menu.png', rgba(1280, 720, solid([200, 40, 40, 255])));
  put(base, RED, 'screenshot0001.png', rgba(64, 36, solid([10, 200, 10, 255])));
  put(base, RED, 'screenshot0002.png', rgba(64, 36, solid([10, 10, 200, 255])));
  // Left half fully transparent blue, which must not count; right half green.
  put(base, GREEN, 'game/gui/main_menu.png', rgba(320, 180, x => (x < 160 ? [0, 0, 255, 0] : [40, 200, 40, 255])));
  put(base, GREEN, 'screenshot0001.png', rgba(64, 36, solid([200, 200, 10, 255])));
  put(base, BROKEN, 'game/gui/main_menu.png', Buffer.from('this is not a picture at all'));
  put(base, BLUE, 'game/gui/main_menu.jpg', await jpeg(browser, 800, 450, 'rgb(40,60,200)'));
  put(base, BLUE, 'screenshot0001.png', rgba(1600, 900, solid([90, 90, 90, 255])));
  // The cache as an older page left it: a thumbnail of the previous
  // generation (never to be used again) and a current one that is corrupt.
  fs.writeFileSync(path.join(base, '.vyrcache.json'), JSON.stringify({
    thumbs: {
      [RED.toLowerCase() + '|0|1']: 'data:image/png;base64,' + rgba(16, 9, solid([255, 255, 0, 255])).toString('base64'),
      [K(BLUE)]: 'data:image/jpeg;base64,AAAAAAAA',
    },
    glow: { [RED.toLowerCase() + '|0|1']: '1,2,3' },
  }));
  server = await startServer(base);
  await waitReady(server.url);
});

after(async () => {
  await browser?.close().catch(() => {});
  await server?.stop();
  if (base) fs.rmSync(base, { recursive: true, force: true });
});

// A page with its /art and /setcache traffic recorded.
async function open({ clock = false, viewport = { width: 1360, height: 860 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e));
  page.art = [];
  page.posts = [];
  page.on('request', r => {
    const u = new URL(r.url());
    if (u.pathname === '/art') page.art.push(u.search);
    if (u.pathname === '/setcache' && r.method() === 'POST') page.posts.push(JSON.parse(r.postData()));
  });
  if (clock) {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
  }
  await page.goto(server.url);
  await page.waitForFunction(() => document.querySelectorAll('#grid .card').length >= 5);
  // The boot animation would sit over the cards.
  await page.evaluate(() => document.getElementById('bootAnim')?.remove());
  return page;
}

function readCache() {
  return JSON.parse(fs.readFileSync(path.join(base, '.vyrcache.json'), 'utf8'));
}

function merged(posts) {
  const out = { thumbs: {}, glow: {} };
  for (const p of posts) {
    Object.assign(out.thumbs, p.thumbs || {});
    Object.assign(out.glow, p.glow || {});
  }
  return out;
}

// The size of a data URL picture, read in the page.
function pictureSize(page, url) {
  return page.evaluate(u => new Promise((res, rej) => {
    const i = new Image();
    i.onload = () => res([i.naturalWidth, i.naturalHeight]);
    i.onerror = rej;
    i.src = u;
  }), url);
}

function cardOf(page, name) {
  return page.locator('#grid .card', { has: page.locator('.name', { hasText: name }) });
}

// ---- Thumbnails and the cache ------------------------------------------------------

let firstThumbs;

test('the first load makes thumbnails and glow colours and uploads them once', async () => {
  const page = await open();
  const want = [K(RED), K(GREEN), K(BLUE)];
  await until(() => want.every(k => merged(page.posts).thumbs[k]), { timeoutMs: 10000, what: 'the uploads' });
  const sent = merged(page.posts);
  firstThumbs = sent.thumbs;

  for (const k of want) assert.match(sent.thumbs[k], /^data:image\/jpeg;base64,/, k);
  // At most 640 px wide, aspect kept; a narrower cover keeps its width.
  assert.deepEqual(await pictureSize(page, sent.thumbs[K(RED)]), [640, 360]);
  assert.deepEqual(await pictureSize(page, sent.thumbs[K(GREEN)]), [320, 180]);
  assert.deepEqual(await pictureSize(page, sent.thumbs[K(BLUE)]), [640, 360]);

  // Solid red and green saturate fully; transparent pixels do not count.
  assert.equal(sent.glow[K(RED)], '255,0,0');
  assert.equal(sent.glow[K(GREEN)], '0,255,0');
  const [r, g, b] = sent.glow[K(BLUE)].split(',').map(Number);
  assert.ok(r <= 4 && Math.abs(g - 32) <= 6 && b === 255, 'blue JPEG glow ' + sent.glow[K(BLUE)]);

  // Nothing for the broken cover, the game without art, or the old generation.
  const keys = Object.keys(sent.thumbs).concat(Object.keys(sent.glow));
  assert.ok(!keys.some(k => k.startsWith(BROKEN.toLowerCase()) || k.startsWith(PLAIN.toLowerCase())), keys.join(' '));
  assert.ok(keys.every(k => k.endsWith('|2')), keys.join(' '));

  // The cards show their thumbnails and glow colours.
  const red = cardOf(page, RED);
  await until(async () => (await red.locator('img.art').getAttribute('src')).startsWith('data:image/jpeg'),
    { what: 'the thumbnail on the card' });
  assert.equal((await red.evaluate(el => el.style.getPropertyValue('--gc'))).trim(), '255,0,0');
  assert.equal((await cardOf(page, PLAIN).evaluate(el => el.style.getPropertyValue('--gc'))).trim(), hueGlow(PLAIN));

  // Kept in the cache file as sent; one upload after the burst.
  await until(() => {
    const c = readCache();
    return want.every(k => c.thumbs[k] === sent.thumbs[k] && c.glow[k] === sent.glow[k]);
  }, { what: 'the cache file' });
  await sleep(1200);
  assert.equal(page.posts.length, 1, 'uploads are debounced into one');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a reload draws every card from the cache without fetching a cover', async () => {
  const page = await open();
  const red = cardOf(page, RED);
  // The card shows the very thumbnail that was uploaded, served by the program.
  const src = await red.locator('img.art').getAttribute('src');
  assert.match(src, /^\/thumb\?/);
  const served = Buffer.from(await (await fetch(new URL(src, server.url))).arrayBuffer());
  assert.equal('data:image/jpeg;base64,' + served.toString('base64'), firstThumbs[K(RED)]);
  assert.equal((await red.evaluate(el => getComputedStyle(el).getPropertyValue('--gc'))).trim(), '255,0,0');
  await sleep(1500);
  // Only the broken cover is asked for again (it never made a thumbnail).
  assert.deepEqual(page.art.filter(s => !s.includes('i=' + indexOf(BROKEN))), []);
  assert.deepEqual(page.posts, []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a broken cover falls back to the placeholder and makes no thumbnail', async () => {
  const page = await open();
  const card = cardOf(page, BROKEN);
  await until(async () => (await card.locator('.ph').count()) === 1, { what: 'the placeholder' });
  assert.equal(await card.locator('img.art').count(), 0);
  assert.equal(await card.locator('.ph .ini').textContent(), 'GB');
  const bg = await card.locator('.ph').evaluate(el => el.style.background);
  assert.match(bg, /linear-gradient/);
  // Made after the card, it gets the card placeholder's light from a box of its own.
  const light = await card.locator('.ph').evaluate(el => getComputedStyle(el, '::after').backgroundImage);
  assert.match(light, /^radial-gradient\(80% 70% at 75% 10%/);

  // The same in the list view's rows.
  await page.click('#viewBtn');
  const row = page.locator('#grid .row', { has: page.locator('.nm', { hasText: BROKEN }) });
  await until(async () => (await row.locator('.rthumb .ph').count()) === 1, { what: 'the row placeholder' });
  assert.equal(await row.locator('img.art').count(), 0);
  await page.click('#viewBtn');
  await page.waitForFunction(() => document.querySelectorAll('#grid .card').length >= 5);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a new art version makes and uploads a new thumbnail', async () => {
  const i = indexOf(RED);
  const r = await fetch(new URL('/setart?i=' + i + '&n=1&role=logo', server.url), { method: 'POST' });
  assert.equal(r.status, 200);
  assert.equal((await r.json()).artv, 1);

  const page = await open();
  const key = RED.toLowerCase() + '|1|2';
  await until(() => merged(page.posts).thumbs[key], { timeoutMs: 10000, what: 'the new thumbnail' });
  assert.ok(page.art.some(s => s.includes('i=' + i) && s.includes('v=1')), page.art.join(' '));
  const sent = merged(page.posts);
  assert.notEqual(sent.thumbs[key], firstThumbs[K(RED)]);
  // The chosen logo is the blue screenshot.
  assert.equal(sent.glow[key], '0,0,255');
  const src = await cardOf(page, RED).locator('img.art').getAttribute('src');
  assert.notEqual(src, firstThumbs[K(RED)], 'the old thumbnail is not shown again');
  await page.context().close();
});

test('450 uploaded thumbnails leave the last 300 in the cache file', async () => {
  const page = await open();
  await sleep(1200);
  await page.evaluate(() => {
    for (let n = 0; n < 450; n++) pendingCache.thumbs['bulk' + n + '|0|2'] = 'data:image/jpeg;base64,' + n;
    saveCache();
  });
  await until(() => Object.keys(readCache().thumbs).some(k => k.startsWith('bulk')), { what: 'the bulk upload' });
  const keys = Object.keys(readCache().thumbs);
  assert.equal(keys.length, 300);
  assert.equal(keys[0], 'bulk150|0|2');
  assert.equal(keys[299], 'bulk449|0|2');
  assert.deepEqual(await page.evaluate(() => pendingCache), { thumbs: {}, glow: {} });
  await page.context().close();
});

// ---- Glow colours -------------------------------------------------------------------

test('vibrant: weighted, saturated colours; transparent pictures get the default', async () => {
  const page = await open();
  // Each case: the fill of the left and right halves (CSS colours) of a
  // 48x27 picture, and the colour expected.
  const cases = [
    [['rgba(0,0,0,0)', 'rgba(0,0,0,0)'], [91, 156, 255]],
    [['rgba(255,0,0,0.49)', 'rgba(255,0,0,0.49)'], [91, 156, 255]],
    [['rgb(200,40,40)', 'rgb(200,40,40)'], [255, 0, 0]],
    // Near-white pixels weigh little against a saturated colour.
    [['rgb(255,255,255)', 'rgb(200,40,40)'], [255, 0, 0]],
    // Pure red is too bright to count fully (a quarter weight), so the
    // mid-tone green pulls the mean to yellow.
    [['rgb(255,0,0)', 'rgb(40,160,40)'], [255, 225, 0], 4],
    // A dark blue is lifted to at least half lightness.
    [['rgb(0,0,30)', 'rgb(0,0,30)'], [0, 0, 255]],
    // Grey: saturation 0.12 at the lightness of the grey.
    [['rgb(128,128,128)', 'rgb(128,128,128)'], [143, 113, 113]],
    // Pale: lightness kept at most 0.72.
    [['rgb(230,240,250)', 'rgb(230,240,250)'], [112, 184, 255]],
  ];
  for (const [[left, right], want, tol = 0] of cases) {
    const got = await page.evaluate(([l, r]) => new Promise((res, rej) => {
      const c = document.createElement('canvas');
      c.width = 48;
      c.height = 27;
      const x = c.getContext('2d');
      x.fillStyle = l;
      x.fillRect(0, 0, 24, 27);
      x.fillStyle = r;
      x.fillRect(24, 0, 24, 27);
      const img = new Image();
      img.onload = () => res(vibrant(img));
      img.onerror = rej;
      img.src = c.toDataURL('image/png');
    }), [left, right]);
    assert.ok(got.length === 3 && got.every((v, k) => Math.abs(v - want[k]) <= tol), left + ' / ' + right + ' gave ' + got);
  }
  await page.context().close();
});

// ---- Hover preview --------------------------------------------------------------------

// The preview layers of the page: where they are, their screenshot and state.
function layers(page) {
  return page.evaluate(() => [...document.querySelectorAll('.art.pv')].map(l => ({
    card: l.closest('.card').querySelector('.name').textContent,
    n: l.getAttribute('src') ? new URL(l.src).searchParams.get('n') : null,
    op: l.style.opacity,
    z: l.style.zIndex,
  })));
}

test('the hover preview cycles screenshots, one card at a time', async () => {
  const page = await open({ clock: true });
  await cardOf(page, RED).hover();
  let ls = await layers(page);
  assert.equal(ls.length, 2);
  assert.ok(ls.every(l => l.card === RED && l.op === '0' && l.n === null));

  await page.clock.runFor(1000);
  assert.ok((await layers(page)).every(l => l.op === '0'), 'nothing before 1100 ms');
  await page.clock.runFor(150);
  ls = await until(async () => {
    const x = await layers(page);
    return x.some(l => l.op === '1') && x;
  }, { what: 'the first screenshot' });
  const first = ls.find(l => l.op === '1');
  assert.equal(first.z, '2');
  assert.ok(['0', '1'].includes(first.n));

  await page.clock.runFor(2600);
  ls = await until(async () => {
    const x = await layers(page);
    return x.filter(l => l.op === '1').length === 2 && x;
  }, { what: 'the second screenshot' });
  const top = ls.find(l => l.z === '2');
  assert.notEqual(top.n, first.n, 'never the same screenshot twice with two to pick from');
  await page.clock.runFor(650);
  ls = await layers(page);
  assert.deepEqual(ls.map(l => l.op).sort(), ['0', '1'], 'the old layer fades out 600 ms later');

  // On to a card with one screenshot: the first card's layers go.
  await cardOf(page, GREEN).hover();
  ls = await layers(page);
  assert.equal(ls.length, 2);
  assert.ok(ls.every(l => l.card === GREEN));
  await page.clock.runFor(1150);
  await until(async () => (await layers(page)).some(l => l.op === '1' && l.n === '0'), { what: 'the only screenshot' });
  await page.clock.runFor(2600);
  ls = await until(async () => {
    const x = await layers(page);
    return x.filter(l => l.op === '1').length === 2 && x;
  }, { what: 'the same screenshot again' });
  assert.ok(ls.every(l => l.n === '0'));

  // Leaving the card ends it; no layers and no timers stay behind.
  await page.mouse.move(5, 5);
  await page.clock.runFor(700);
  assert.deepEqual(await layers(page), []);
  await page.clock.runFor(6000);
  assert.deepEqual(await layers(page), []);

  // A card without screenshots never previews.
  await cardOf(page, PLAIN).hover();
  await page.clock.runFor(1200);
  assert.deepEqual(await layers(page), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// ---- Tilt --------------------------------------------------------------------------------

test('cards tilt towards the pointer, and not with reduced motion', async () => {
  const page = await open();
  const card = cardOf(page, GREEN);
  const box = await card.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.move(box.x + box.width * 0.75, box.y + box.height * 0.25, { steps: 3 });
  const t = await card.evaluate(el => el.style.transform);
  const m = t.match(/^perspective\(900px\) rotateX\((-?\d+\.\d\d)deg\) rotateY\((-?\d+\.\d\d)deg\) translateY\(-8px\) scale\(1\.02\)$/);
  assert.ok(m, t);
  // Up and to the right of the centre: the top leans back, the right away.
  assert.ok(Math.abs(Number(m[1]) - 1.75) < 0.6, t);
  assert.ok(Math.abs(Number(m[2]) - 2.25) < 0.6, t);

  await page.mouse.move(5, 5);
  assert.equal(await card.evaluate(el => el.style.transform), '');

  await page.evaluate(() => { settings.motion = false; applyMotion(); });
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.move(box.x + box.width * 0.9, box.y + box.height * 0.1, { steps: 3 });
  assert.equal(await card.evaluate(el => el.style.transform), '');
  await page.context().close();
});

// ---- Screenshot strip ---------------------------------------------------------------------

test('screenshot tiles get light thumbnails only near the visible strip', async () => {
  const page = await open({ viewport: { width: 900, height: 700 } });
  const res = await page.evaluate(async i => {
    // A strip of 40 tiles standing for screenshot 0 of the game, 324 px each.
    const strip = document.createElement('div');
    strip.id = 'shots';
    strip.style.cssText = 'position:fixed;left:0;top:0;width:700px;height:200px;overflow-x:auto;display:flex;z-index:9999';
    const old = document.getElementById('shots');
    if (old) old.id = 'shotsAway';
    document.body.appendChild(strip);
    const g = GAMES[i];
    const imgs = [];
    for (let k = 0; k < 40; k++) {
      const tile = document.createElement('div');
      tile.style.cssText = 'flex:none;width:324px;height:182px';
      tile.dataset.i = String(g.i);
      tile.dataset.n = '0';
      tile.dataset.key = g.key;
      const img = document.createElement('img');
      tile.appendChild(img);
      strip.appendChild(tile);
      shotObserver().observe(tile);
      imgs.push(img);
    }
    const loaded = () => imgs.map(x => x.classList.contains('loaded'));
    // Thumbnails are made one by one; on a busy machine that takes a while.
    const settle = async done => {
      for (const end = Date.now() + 20000; !done() && Date.now() < end;) await new Promise(r => setTimeout(r, 100));
      await new Promise(r => setTimeout(r, 500));
    };
    await settle(() => loaded().slice(0, 4).every(Boolean));
    const before = loaded();
    strip.scrollLeft = strip.scrollWidth;
    await settle(() => loaded()[39]);
    return { before, after: loaded(), src: imgs[0].src, cached: Object.keys(shotThumbCache) };
  }, indexOf(RED));
  // 700 px of strip plus 300 px of margin: the first four tiles only.
  assert.deepEqual(res.before.slice(0, 4), [true, true, true, true]);
  assert.ok(res.before.slice(4).every(x => !x), res.before.join());
  assert.equal(res.after[39], true);
  assert.equal(res.after[20], false);
  assert.match(res.src, /^data:image\/jpeg;base64,/);
  assert.deepEqual(res.cached, [RED.toLowerCase() + '|0']);
  // Kept in the page only.
  assert.ok(!Object.keys(readCache().thumbs).some(k => k.endsWith('|0') && !k.includes('|0|')));
  await page.context().close();
});

test('a screenshot that cannot be loaded shows its URL; a big one is cut to 720 px', async () => {
  const page = await open();
  const res = await page.evaluate(async ([bad, big]) => {
    const settle = (img, ok) => new Promise(r => {
      const t = setInterval(() => { if (ok(img)) { clearInterval(t); r(); } }, 20);
    });
    // Screenshot number 9 does not exist: the tile falls back to its URL.
    const a = document.createElement('img');
    makeShotThumb(GAMES[bad], 9, a);
    await settle(a, x => x.getAttribute('src'));
    const b = document.createElement('img');
    makeShotThumb(GAMES[big], 0, b);
    await settle(b, x => x.classList.contains('loaded'));
    // The second time comes from memory at once.
    const c = document.createElement('img');
    makeShotThumb(GAMES[big], 0, c);
    return { bad: a.getAttribute('src'), big: b.src, size: [b.naturalWidth, b.naturalHeight], again: c.getAttribute('src') };
  }, [indexOf(GREEN), indexOf(BLUE)]);
  assert.equal(res.bad, '/shot?i=1&n=9&k=beta%20green');
  assert.match(res.big, /^data:image\/jpeg;base64,/);
  assert.deepEqual(res.size, [720, 405]);
  assert.equal(res.again, res.big);
  await page.context().close();
});

// ---- A large library ------------------------------------------------------------------------

test('hundreds of games: once every card was seen, a reload fetches no cover at all', async () => {
  const names = Array.from({ length: 220 }, (_, k) => 'Big Library Game ' + String(k).padStart(3, '0'));
  const big = makeLibrary({ games: names });
  names.forEach((n, k) => put(big, n, 'game/gui/main_menu.png',
    rgba(192, 108, (x, y) => [(k * 37 + x) % 256, (k * 11 + y) % 256, (k * 5) % 256, 255])));
  const srv = await startServer(big);
  const scrollThrough = async page => {
    const h = await page.evaluate(() => $('scroll').scrollHeight);
    for (let y = 0; y <= h; y += 500) {
      await page.evaluate(v => { $('scroll').scrollTop = v; }, y);
      await sleep(120);
    }
  };
  const visit = async () => {
    const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
    const page = await context.newPage();
    page.art = 0;
    page.posts = 0;
    page.on('request', r => {
      const p = new URL(r.url()).pathname;
      if (p === '/art') page.art++;
      if (p === '/setcache') page.posts++;
    });
    await page.goto(srv.url);
    await page.waitForFunction(() => document.querySelectorAll('#grid .card').length > 0);
    return page;
  };
  try {
    await waitReady(srv.url);
    const first = await visit();
    const cached = () => {
      try {
        return Object.keys(JSON.parse(fs.readFileSync(path.join(big, '.vyrcache.json'), 'utf8')).thumbs).length === 220;
      } catch (e) {
        return false;
      }
    };
    // Only cards near the visible part are drawn: on a busy machine a card can
    // scroll away before its cover has loaded, so pass over the grid again
    // until every card has been seen long enough.
    for (let pass = 0; pass < 6 && !cached(); pass++) {
      await scrollThrough(first);
      await sleep(1500);
    }
    await until(cached, { timeoutMs: 30000, what: 'all 220 thumbnails in the cache file' });
    assert.ok(first.art >= 220, 'the first visit loads the covers');
    await first.context().close();

    const again = await visit();
    await scrollThrough(again);
    await sleep(1200);
    assert.equal(again.art, 0, 'covers fetched on the reload');
    assert.equal(again.posts, 0);
    // Each card shows its stored thumbnail, which the program serves as a
    // picture of its own; those on screen have loaded.
    const shown = await again.evaluate(() => [...document.querySelectorAll('#grid img.art')].map(i => {
      const r = i.getBoundingClientRect();
      return [new URL(i.src).pathname, r.bottom > 0 && r.top < innerHeight ? i.complete && i.naturalWidth > 0 : true];
    }));
    assert.ok(shown.length > 0);
    for (const [where, loaded] of shown) assert.deepEqual([where, loaded], ['/thumb', true]);
    await again.context().close();
  } finally {
    await srv.stop();
    fs.rmSync(big, { recursive: true, force: true });
  }
});
