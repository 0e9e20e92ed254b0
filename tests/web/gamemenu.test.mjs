// The game context menu and its quick edits in a real browser, against the
// real program: the entries for installed and archived games, rename with
// reset across a restart, the playtime prompt, launch options and the
// background-art switch, the executable choice that /launch then starts,
// the finished and favourite marks, and the web-page gestures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeLibrary, startServer, waitReady, launchBrowser, until, sleep } from './lib/harness.mjs';
import { alive } from './lib/detail-fixture.mjs';

const MOON = 'Moonlit Tales';
const HARBOR = 'Harbor Lights';
const PAPER = 'Paper Lanterns';
const OLD = 'Old Quest';
const NOW = Math.floor(Date.now() / 1000);

let base;
let server;
let browser;
let opener;

// An executable that leaves a mark of which file ran.
function markingExe(dir, file) {
  const p = path.join(dir, file);
  fs.writeFileSync(p, `#!/bin/sh\necho $$ > "$(dirname "$0")/pid.txt"\necho ${file} >> "$(dirname "$0")/ran.txt"\n`);
  fs.chmodSync(p, 0o755);
}

before(async () => {
  base = makeLibrary({ games: [MOON, HARBOR, PAPER] });
  markingExe(path.join(base, MOON), 'Game.exe');
  markingExe(path.join(base, MOON), 'Other.exe');
  markingExe(path.join(base, MOON), 'Third.exe');
  fs.mkdirSync(path.join(base, '_archives'));
  fs.writeFileSync(path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), 'not really a zip');
  fs.writeFileSync(path.join(base, '.vyrlibrary.json'), JSON.stringify({
    'harbor lights': { played: NOW - 7200, playtime: 600 },
    'paper lanterns': { launchopts: 'private, NoScreenshot' },
    'old quest-1.0': {
      archived: {
        zip: path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), root: base, folder_name: 'Old Quest-1.0', exe: '',
        size: 4096, name: OLD, engine: 'Flash', version: '1.0', hadart: false,
      },
    },
  }));
  // A stand-in for the desktop's opener that writes down what it was given.
  opener = fs.mkdtempSync(path.join(base, '..', 'vyr-opener-'));
  fs.writeFileSync(path.join(opener, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opener}/opened.txt"\n`);
  fs.chmodSync(path.join(opener, 'xdg-open'), 0o755);
  server = await start();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close().catch(() => {});
  await server?.stop();
  try {
    const pid = Number(fs.readFileSync(path.join(base, MOON, 'pid.txt'), 'utf8'));
    if (pid > 0 && alive(pid)) process.kill(pid, 'SIGKILL');
  } catch (e) { /* nothing ran */ }
  if (base) fs.rmSync(base, { recursive: true, force: true });
  if (opener) fs.rmSync(opener, { recursive: true, force: true });
});

async function start() {
  const s = await startServer(base, { env: { PATH: opener + ':' + process.env.PATH } });
  await waitReady(s.url);
  return s;
}

// The program starts over on the same folder: every edit must come back.
async function restart() {
  await server.stop();
  server = await start();
}

async function open({ view = 'grid', beforeGoto } = {}) {
  const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e));
  // The live state poll stays out of the entries under test.
  await page.route(u => new URL(u).pathname === '/state',
    route => route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
  if (beforeGoto) await beforeGoto(page);
  await page.goto(server.url);
  await page.evaluate(() => document.getElementById('bootAnim')?.remove());
  if (view === 'list') await page.click('#viewBtn');
  return page;
}

async function done(page) {
  assert.deepEqual(page.errors.map(String), []);
  await page.context().close();
}

function card(page, name) {
  return page.locator('#grid [data-i]').filter({ has: page.locator('.name, .nm', { hasText: new RegExp('^' + name + '$') }) });
}

async function menuOf(page, target, opts = {}) {
  // The menu closes on any scroll. Playwright scrolls the target into view
  // as part of the click, and that scroll's event can arrive a frame after
  // the menu opened; so the target is brought into view and left to settle
  // first, and a menu that closed again at once is asked for once more (a
  // menu that never opens still fails).
  const frames = () => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  for (let tries = 1; ; tries++) {
    const last = tries === 3;
    await target.scrollIntoViewIfNeeded();
    await frames();
    await target.click({ button: 'right', ...opts });
    try {
      await page.waitForSelector('#menu.on', { timeout: last ? 30000 : 8000 });
    } catch (e) {
      if (last) throw e;
      continue;
    }
    await frames();
    if (await page.locator('#menu.on').count()) break;
    if (last) throw new Error('the menu closed again as soon as it opened');
  }
  return {
    header: await page.textContent('#menu .mhead'),
    entries: await page.locator('#menu > .mi, #menu > .mbar').evaluateAll(els =>
      els.map(el => (el.classList.contains('mbar') ? '|' : el.textContent + (el.classList.contains('off') ? '*' : '')))),
  };
}

async function choose(page, label) {
  await page.locator('#menu .mi', { hasText: label }).click();
}

// Answers the prompt that the last action opened.
async function answer(page, text) {
  await page.waitForSelector('#promptOv.on');
  await page.fill('#promptInput', text);
  await page.click('#promptOk');
}

async function clearToast(page) {
  await page.evaluate(() => { $('toast').classList.remove('on'); $('toast').textContent = ''; });
}

async function expectToast(page, text) {
  const match = typeof text === 'string' ? t => t === text : t => text.test(t);
  let last = '';
  await until(async () => match(last = await page.evaluate(() => $('toast').classList.contains('on') ? $('toast').textContent : '')),
    { what: `the toast ${text} (last: "${last}")` });
}

async function listEntry(name) {
  const list = await (await fetch(new URL('/list', server.url))).json();
  return list.games.find(g => g.name === name);
}

function configOf(key) {
  return JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8'))[key];
}

const entry = (page, name) => page.evaluate(n => GAMES.find(g => g.name === n) || null, name);

test('the menu lists the entries of an installed and of an archived game, wherever the game is right-clicked', async () => {
  const page = await open();
  const installed = await menuOf(page, card(page, MOON));
  assert.equal(installed.header, MOON);
  // Entries of jobs that are not part of this build show greyed out (*).
  const later = l => (installed.entries.includes(l + '*') ? l + '*' : l);
  assert.deepEqual(installed.entries, ['Mark finished', 'Rename', 'Set playtime', 'Launch options',
    'Hide from background art', later('Add to season'), '|', later('Update…'), 'Choose executable', later('UnRen'),
    later('URM'), '|', later('Clean junk'), later('Archive')]);

  // Any click elsewhere closes it.
  await page.mouse.click(700, 20);
  assert.equal(await page.locator('#menu.on').count(), 0);

  const archived = await menuOf(page, card(page, OLD));
  assert.equal(archived.header, OLD);
  assert.deepEqual(archived.entries.map(e => e.replace('*', '')), ['Restore & play', 'Restore', 'Open page', '|', 'Rename']);
  // "Open page" opens the detail view.
  await choose(page, 'Open page');
  await page.waitForFunction(n => detailGame && detailGame.name === n && document.body.classList.contains('detail-open'), OLD);
  assert.equal(await page.locator('#menu.on').count(), 0);

  // The detail view's action row is the game too.
  const fromDetail = await menuOf(page, page.locator('#dPlay'));
  assert.equal(fromDetail.header, OLD);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#menu.on').count(), 0);
  await page.click('#backBtn');

  // The home shortcut and the "Recently played" card of the played game.
  assert.equal((await menuOf(page, page.locator('#jumpback .jb').first())).header, HARBOR);
  await page.mouse.click(700, 20);
  assert.equal((await menuOf(page, page.locator('.cineCard[data-cine="cont"] .cineName'))).header, HARBOR);
  // A scroll closes it (in a window short enough to scroll).
  await page.setViewportSize({ width: 1360, height: 420 });
  await page.mouse.move(700, 300);
  await page.mouse.wheel(0, 120);
  await until(() => page.evaluate(() => $('scroll').scrollTop > 0 && !$('menu').classList.contains('on')),
    { what: 'the menu to close on scrolling' });
  // The wheel scrolls smoothly: let it come to rest before going back up.
  let top = -1;
  await until(async () => top === (top = await page.evaluate(() => $('scroll').scrollTop)), { what: 'the scroll to rest' });
  await page.setViewportSize({ width: 1360, height: 860 });
  await page.evaluate(() => new Promise(r => { $('scroll').scrollTop = 0; requestAnimationFrame(() => setTimeout(r, 50)); }));

  // A game marked noscreenshot offers to come back into the background art.
  const paper = await menuOf(page, card(page, PAPER));
  assert.ok(paper.entries.includes('Show in background art'));

  // Opened near the bottom-right corner, it stays inside the window.
  await page.mouse.click(700, 20);
  await page.evaluate(() => openMenu(new MouseEvent('contextmenu', { clientX: 1355, clientY: 855 }), GAMES[0]));
  await page.waitForSelector('#menu.on');
  const r = await page.evaluate(() => { const b = $('menu').getBoundingClientRect(); return [b.right, b.bottom]; });
  assert.ok(r[0] <= 1360 - 8 && r[1] <= 860 - 8, `menu at ${r}`);
  await done(page);
});

test('a rename shows at once, survives a restart, and Reset gives back the automatic name', async () => {
  let page = await open();
  await menuOf(page, card(page, HARBOR));
  await choose(page, 'Rename');
  await page.waitForSelector('#renameOv.on');
  assert.equal(await page.inputValue('#renameInput'), HARBOR);
  // Markup in a name is text.
  const odd = 'Harbor <b>Nights</b>';
  await page.fill('#renameInput', '  ' + odd + '  ');
  await page.keyboard.press('Enter');
  await expectToast(page, 'Renamed to ' + odd);
  assert.equal(await page.locator('#renameOv.on').count(), 0);
  assert.equal(await card(page, odd).count(), 1);
  assert.equal(await page.locator('#grid b').count(), 0);
  assert.equal((await listEntry(odd)).name, odd);
  await done(page);

  await restart();
  page = await open();
  assert.equal((await entry(page, odd)).key, 'harbor lights');
  await menuOf(page, page.locator('#grid [data-i]').filter({ hasText: 'Nights' }));
  await choose(page, 'Rename');
  await page.click('#renameReset');
  await expectToast(page, 'Renamed to ' + HARBOR);
  assert.equal(await card(page, HARBOR).count(), 1);
  // Escape closes without a change.
  await menuOf(page, card(page, HARBOR));
  await choose(page, 'Rename');
  await page.fill('#renameInput', 'Never saved');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#renameOv.on').count(), 0);
  await done(page);

  await restart();
  page = await open();
  assert.ok(await entry(page, HARBOR));
  assert.equal(configOf('harbor lights').name, undefined);
  await done(page);
});

test('the playtime prompt reads hours and minutes and refuses anything it does not wholly understand', async () => {
  const page = await open();
  const cases = [
    ['12h 30m', 45000], ['12,5', 45000], ['90m', 5400], ['1.5h', 5400], ['2 h 15 m', 8100], ['12h', 43200],
    ['-2', null], ['1h30x', null], ['12 hours ago', null], ['12abc', null], ['12,5h', null], ['h', null], ['0', 0],
  ];
  let stored = 600;
  for (const [typed, secs] of cases) {
    await clearToast(page);
    await menuOf(page, card(page, HARBOR));
    await choose(page, 'Set playtime');
    await answer(page, typed);
    if (secs === null) {
      await expectToast(page, 'Enter hours, e.g. 12.5 or 12h 30m');
    } else {
      stored = secs;
      await expectToast(page, 'Playtime set to ' + await page.evaluate(s => durfmt(s), secs));
    }
    assert.equal((await entry(page, HARBOR)).playtime, stored, typed);
    assert.equal((await listEntry(HARBOR)).playtime, stored, typed);
  }
  // The prompt starts from the hours stored, to one decimal.
  await page.evaluate(() => { GAMES.find(g => g.name === 'Harbor Lights').playtime = 45000; });
  await menuOf(page, card(page, HARBOR));
  await choose(page, 'Set playtime');
  await page.waitForSelector('#promptOv.on');
  assert.equal(await page.inputValue('#promptInput'), '12.5');
  assert.match(await page.textContent('#promptTtl'), /^Playtime for Harbor Lights \(hours/);
  await page.click('#promptCancel');
  await done(page);
});

test('a refused edit is taken back and reported with the program\'s reason, never as saved', async () => {
  const page = await open({
    beforeGoto: p => p.route(u => ['/setplaytime', '/setcompleted', '/setfav'].includes(new URL(u).pathname),
      route => route.fulfill({ status: 400, contentType: 'text/plain', body: 'bad value' })),
  });
  const before = await entry(page, HARBOR);
  await menuOf(page, card(page, HARBOR));
  await choose(page, 'Set playtime');
  await answer(page, '3');
  await expectToast(page, 'Could not set playtime: bad value');
  assert.equal((await entry(page, HARBOR)).playtime, before.playtime);

  await clearToast(page);
  await menuOf(page, card(page, HARBOR));
  await choose(page, 'Mark finished');
  await expectToast(page, 'Could not save that: bad value');
  assert.equal((await entry(page, HARBOR)).completed, false);
  assert.equal(await card(page, HARBOR).locator('.done').count(), 0);

  await clearToast(page);
  await card(page, HARBOR).hover();
  await card(page, HARBOR).locator('.star').click();
  await expectToast(page, 'Could not save that: bad value');
  assert.equal((await entry(page, HARBOR)).fav, false);
  assert.equal(await card(page, HARBOR).locator('.star.on').count(), 0);
  await done(page);
});

test('finished and favourite marks redraw only their own card and are stored', async () => {
  // No reload may redraw the grid behind the test's back (the window gaining focus asks for one).
  const page = await open({ beforeGoto: p => p.route(u => new URL(u).pathname === '/refresh', r => r.abort()) });
  // Tag every drawn card: a card drawn anew loses the tag.
  await page.evaluate(() => { for (const el of document.querySelectorAll('#grid [data-i]')) el.dataset.old = '1'; });
  await menuOf(page, card(page, MOON));
  await choose(page, 'Mark finished');
  await expectToast(page, 'Marked finished');
  assert.equal(await card(page, MOON).locator('.done').count(), 1);
  assert.equal(await card(page, MOON).getAttribute('data-old'), null);
  for (const other of [HARBOR, PAPER, OLD]) assert.equal(await card(page, other).getAttribute('data-old'), '1', other);
  assert.equal(configOf('moonlit tales').completed, true);
  const menu = await menuOf(page, card(page, MOON));
  assert.equal(menu.entries[0], 'Mark not finished');
  await page.mouse.click(700, 20);

  // The star marks a favourite at once; favourites sort first.
  await card(page, PAPER).hover();
  await card(page, PAPER).locator('.star').click();
  assert.equal(await card(page, PAPER).locator('.star.on').count(), 1);
  await until(async () => (configOf('paper lanterns') || {}).fav === true, { what: 'the stored favourite' });
  await until(async () => (await page.locator('#grid [data-k="0"] .name').textContent()) === PAPER,
    { what: 'the favourite to sort first' });
  assert.equal(await page.locator('#detail.on, body.detail-open').count(), 0);
  await done(page);
});

test('launch options come back normalised; the background-art switch keeps the other codes', async () => {
  const page = await open({ view: 'list' });
  await menuOf(page, card(page, MOON));
  await choose(page, 'Launch options');
  await page.waitForSelector('#promptOv.on .optrow');
  // The switches follow the text, and put their code in or take it out.
  await page.fill('#promptInput', 'private, PRIVATE, nointro');
  assert.deepEqual(await page.locator('.optsw.on').allTextContents(), ['Private', 'No splash']);
  await page.click('.optsw >> text=Follow launcher');
  assert.equal(await page.inputValue('#promptInput'), 'private, PRIVATE, nointro, follow');
  assert.deepEqual(await page.locator('.optsw.on').allTextContents(), ['Private', 'No splash', 'Follow launcher']);
  await page.click('.optsw >> text=Follow launcher');
  await page.click('.optsw >> text=No background art');
  assert.equal(await page.inputValue('#promptInput'), 'private, PRIVATE, nointro, noscreenshot');
  await page.click('.optsw >> text=No splash');
  assert.equal(await page.inputValue('#promptInput'), 'private, PRIVATE, noscreenshot');
  await page.click('#promptOk');
  await expectToast(page, 'Launch options saved');
  assert.equal((await entry(page, MOON)).launchopts, 'private, noscreenshot');
  assert.equal(configOf('moonlit tales').launchopts, 'private, noscreenshot');
  assert.equal(await page.locator('#promptOv .optrow').count(), 0);

  // Clearing.
  await menuOf(page, card(page, MOON));
  await choose(page, 'Launch options');
  await answer(page, '');
  await expectToast(page, 'Launch options cleared');
  assert.equal((await entry(page, MOON)).launchopts, '');

  // "private, NoScreenshot": the switch removes the second and keeps the first.
  await clearToast(page);
  await menuOf(page, card(page, PAPER));
  await choose(page, 'Show in background art');
  await expectToast(page, '"Paper Lanterns" can appear in background art again');
  assert.equal((await entry(page, PAPER)).launchopts, 'private');
  await menuOf(page, card(page, PAPER));
  await choose(page, 'Hide from background art');
  await expectToast(page, '"Paper Lanterns" hidden from background art');
  assert.equal((await listEntry(PAPER)).launchopts, 'private, noscreenshot');
  await done(page);
});

test('the executable chosen from the menu is the one Play starts; a refused choice keeps the old one', async () => {
  const page = await open();
  await menuOf(page, card(page, MOON));
  await choose(page, 'Choose executable');
  await page.waitForSelector('#menu.on .mhead >> text=Choose executable');
  assert.deepEqual((await page.locator('#menu .mi').allTextContents()).sort(), ['Game.exe', 'Other.exe', 'Third.exe']);
  await choose(page, 'Other.exe');
  await expectToast(page, 'Executable set to Other.exe');

  // Third.exe goes away while the list is open: the program refuses it.
  await menuOf(page, card(page, MOON));
  await choose(page, 'Choose executable');
  await page.waitForSelector('#menu.on .mhead >> text=Choose executable');
  fs.rmSync(path.join(base, MOON, 'Third.exe'));
  await clearToast(page);
  await choose(page, 'Third.exe');
  await expectToast(page, 'Could not set executable: bad exe');
  assert.equal(configOf('moonlit tales').exe, 'Other.exe');

  fs.rmSync(path.join(base, MOON, 'ran.txt'), { force: true });
  await card(page, MOON).click();
  await page.waitForFunction(() => document.body.classList.contains('detail-open'));
  await page.click('#dPlay');
  const ran = await until(() => {
    try { return fs.readFileSync(path.join(base, MOON, 'ran.txt'), 'utf8'); } catch (e) { return ''; }
  }, { timeoutMs: 8000, what: 'the game to run' });
  assert.equal(ran.trim(), 'Other.exe');

  // A folder with one executable has nothing to choose.
  await page.click('#backBtn');
  await menuOf(page, card(page, PAPER));
  await choose(page, 'Choose executable');
  await expectToast(page, 'Only one executable in this folder');
  await done(page);
});

test('a link typed without a scheme is stored and shown with https://, and Ctrl+Shift+click hands it to the opener', async () => {
  const page = await open();
  const opened = () => { try { return fs.readFileSync(path.join(opener, 'opened.txt'), 'utf8'); } catch (e) { return ''; } };

  await card(page, MOON).click({ button: 'right', modifiers: ['Control', 'Shift'] });
  assert.equal(await page.locator('#menu.on').count(), 0);
  await answer(page, 'example.org/x');
  await expectToast(page, 'Saved');
  assert.equal((await entry(page, MOON)).link, 'https://example.org/x');
  assert.equal(configOf('moonlit tales').link, 'https://example.org/x');
  // The prompt offers the stored address next time; an empty answer keeps it.
  await card(page, MOON).click({ button: 'right', modifiers: ['Control', 'Shift'] });
  await page.waitForSelector('#promptOv.on');
  assert.equal(await page.inputValue('#promptInput'), 'https://example.org/x');
  await answer(page, '');
  assert.equal(configOf('moonlit tales').link, 'https://example.org/x');

  await card(page, MOON).click({ modifiers: ['Control', 'Shift'] });
  await until(() => opened().includes('https://example.org/x'), { what: 'the opener' });
  // The click did nothing else.
  await sleep(200);
  assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);

  // Without a stored address the opener gets a web search for the name.
  await card(page, HARBOR).click({ modifiers: ['Control', 'Shift'] });
  await until(() => opened().includes('https://www.google.com/search?q=Harbor+Lights+f95zone'), { what: 'the search' });
  await done(page);
});
