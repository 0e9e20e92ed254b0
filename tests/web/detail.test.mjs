// The game detail view in a real browser, against the real program: playing a
// game end to end, stopping it, the edits of the view across a restart of the
// program, header repositioning, the lightbox and the screenshot strip.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeLibrary, startServer, waitReady, launchBrowser, until, sleep } from './lib/harness.mjs';
import { addPictures, makePlayable, alive, openPage, closePage as done, gameCard as card, openGame } from './lib/detail-fixture.mjs';

const MOON = 'Moonlit Tales';
const QUICK = 'Quick Exit';
const LONG = 'Long Runner';
const GALLERY = 'Gallery';
const PLAIN = 'Plain Game';
const BROKEN = 'Broken Game';
const INTRO = 'No Intro';
const NAMES = [MOON, QUICK, LONG, GALLERY, PLAIN, BROKEN, INTRO];

const NOW = Math.floor(Date.now() / 1000);
const CONFIG = {
  'moonlit tales': {
    status: 'ongoing',
    tags: ['Romance'],
    sessions: [{ t: NOW - 200000, d: 1500 }, { t: NOW - 7200, d: 3900 }],
  },
  'plain game': { tags: ['Slice of life'] },
  'no intro': { launchopts: 'nointro' },
};

let base;
let server;
let browser;

before(async () => {
  base = makeLibrary({ games: NAMES, config: CONFIG });
  addPictures(path.join(base, MOON), { count: 5, cover: true, hue: 0.62 });
  addPictures(path.join(base, GALLERY), { count: 300, w: 64, h: 36, hue: 0.1 });
  makePlayable(path.join(base, QUICK), 'sleep 3');
  makePlayable(path.join(base, LONG), 'sleep 600');
  makePlayable(path.join(base, INTRO), 'sleep 1');
  // A script without the run bit: the launch fails with the program's reason.
  fs.writeFileSync(path.join(base, BROKEN, 'Game.exe'), '#!/bin/sh\nexit 0\n');
  fs.chmodSync(path.join(base, BROKEN, 'Game.exe'), 0o644);
  server = await startServer(base);
  await waitReady(server.url);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close().catch(() => {});
  await server?.stop();
  // Games a failed check left running are ended by their own process ids.
  for (const name of NAMES) {
    try {
      const pid = Number(fs.readFileSync(path.join(base, name, 'pid.txt'), 'utf8'));
      if (pid > 0 && alive(pid)) process.kill(-pid, 'SIGKILL');
    } catch (e) { /* no such game running */ }
  }
  if (base) fs.rmSync(base, { recursive: true, force: true });
});

// The program starts over on the same folder: every edit must come back.
async function restart() {
  await server.stop();
  server = await startServer(base);
  await waitReady(server.url);
}

const open = options => openPage(browser, server.url, options);

async function serverState(name) {
  const list = await (await fetch(new URL('/list', server.url))).json();
  const g = list.games.find(x => x.name === name);
  const state = await (await fetch(new URL('/state', server.url))).json();
  return state.find(s => s.i === g.i);
}

function pidOf(name) {
  const file = path.join(base, name, 'pid.txt');
  return fs.existsSync(file) ? Number(fs.readFileSync(file, 'utf8')) : 0;
}

const toastText = page => page.evaluate(() => $('toast').classList.contains('on') ? $('toast').textContent : '');
const playLabel = page => page.evaluate(() => $('dPlay').textContent.trim());

test('a card opens the view with the facts, sessions and screenshots of the game; Back closes it', async () => {
  const page = await open();
  await openGame(page, MOON);
  const meta = await page.textContent('#dMeta');
  for (const part of ['Ongoing', "Ren'Py", 'Never played', 'Not played yet', '5 screenshots']) {
    assert.ok(meta.includes(part), `fact line "${meta}" lacks ${part}`);
  }
  assert.equal(await page.textContent('#shotsH'), 'SCREENSHOTS · 5');
  assert.equal(await page.locator('#shots .shot').count(), 5);
  assert.equal(await playLabel(page), 'Play');
  assert.equal(await page.evaluate(() => $('hero').classList.contains('no-image')), false);

  // Sessions newest first, their lengths in hours and minutes.
  await page.waitForSelector('#histSection:not([hidden])');
  const lens = await page.locator('#sessList .sesslen').allTextContents();
  assert.deepEqual(lens, ['1h 5m', '25m']);

  // A completed status already says finished: no second chip for the flag.
  const chips = await page.evaluate(() => {
    const g = detailGame;
    const keep = [g.status, g.completed];
    const read = () => [...document.querySelectorAll('#dMeta .dchip')].map(c => c.textContent);
    g.completed = true;
    updateDetailMeta(g);
    const flagged = read();
    g.status = 'completed';
    updateDetailMeta(g);
    const both = read();
    [g.status, g.completed] = keep;
    updateDetailMeta(g);
    return { flagged, both };
  });
  assert.deepEqual(chips, { flagged: ['Ongoing', 'Finished'], both: ['Completed'] });

  await page.click('#backBtn');
  assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open') || detailGame !== null), false);

  // A game without pictures or sessions.
  await openGame(page, PLAIN);
  assert.equal(await page.evaluate(() => $('hero').classList.contains('no-image')), true);
  assert.equal(await page.textContent('#shotsH'), 'SCREENSHOTS');
  assert.equal((await page.textContent('#shots')).trim(), 'No screenshots available for this game.');
  await sleep(300);
  assert.equal(await page.isHidden('#histSection'), true);
  assert.equal(await page.isVisible('#dNoteAdd'), true);
  assert.equal(await page.isHidden('#dNoteWrap'), true);
  await done(page);
});

test('Play starts the game with the splash, shows it running, and notices its end within a fast poll', async () => {
  const page = await open();
  await openGame(page, QUICK);
  const launched = page.waitForResponse(r => r.url().includes('/launch?'));
  await page.click('#dPlay');
  assert.equal(await page.evaluate(() => $('splashOv').classList.contains('on')), true);
  assert.equal((await launched).status(), 200);
  await until(async () => await playLabel(page) === 'Stop', { what: 'the Stop button' });
  assert.match(await page.textContent('#dMeta'), /Playing now/);
  assert.match(await page.textContent('#dMeta'), /Played recently/);
  assert.equal(await page.evaluate(() => $('dPlay').classList.contains('stop')), true);

  const pid = await until(() => pidOf(QUICK), { what: 'the game to start' });
  assert.ok(alive(pid), 'the game process runs');
  await until(async () => (await serverState(QUICK)).running === true, { what: 'the program to time the game' });

  // The splash hides itself after a moment.
  await page.waitForFunction(() => !$('splashOv').classList.contains('on'), null, { timeout: 4000 });

  // The game ends on its own; the program notices within its tick, and the
  // page, polling every 3 s while a game runs, soon after.
  await until(async () => (await serverState(QUICK)).running === false, { timeoutMs: 10000, what: 'the game to end' });
  await until(async () => await playLabel(page) === 'Play', { timeoutMs: 4500, what: 'the page to notice the end' });
  assert.doesNotMatch(await page.textContent('#dMeta'), /Playing now/);
  assert.equal(alive(pid), false);
  await done(page);
});

test('after a long enough session the page toasts it and lists the new session', async () => {
  let ended = false;
  const fakeStart = NOW - 3900;
  const page = await open({
    beforeGoto: async p => {
      // The program logs sessions of 40 s or more; this one is told, not played.
      await p.route(/\/session$/, route => route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify(ended ? { id: 7, name: QUICK, dur: 3900 } : { id: 0 }),
      }));
      await p.route(/\/gamesessions\?/, route => route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify(ended ? [{ t: fakeStart, d: 3900 }] : []),
      }));
    },
  });
  await openGame(page, QUICK);
  await page.click('#dPlay');
  await until(async () => (await serverState(QUICK)).running === true, { what: 'the game to run' });
  await until(async () => (await serverState(QUICK)).running === false, { timeoutMs: 10000, what: 'the game to end' });
  ended = true;
  await until(async () => await toastText(page) === 'You played Quick Exit for 1h 5m',
    { timeoutMs: 5000, what: 'the session toast' });
  await page.waitForSelector('#histSection:not([hidden])', { timeout: 6000 });
  assert.deepEqual(await page.locator('#sessList .sesslen').allTextContents(), ['1h 5m']);
  await done(page);
});

test('Stop asks, force-closes the running game and ends its process', async () => {
  const page = await open();
  await openGame(page, LONG);
  await page.click('#dPlay');
  await until(async () => (await serverState(LONG)).running === true, { what: 'the game to run' });
  // The program counts the game as running once it started; the script
  // writes its pid a moment later.
  const pid = await until(() => pidOf(LONG), { what: 'the game to write its pid' });
  assert.ok(alive(pid));
  await until(async () => await playLabel(page) === 'Stop', { what: 'the Stop button' });

  await page.click('#dPlay');
  await page.waitForSelector('#confirmOv.on');
  assert.equal(await page.textContent('#confirmMsg'), 'Force close Long Runner? Any unsaved progress will be lost.');
  assert.equal(await page.textContent('#confirmOk'), 'Force close');
  const stopped = page.waitForResponse(r => r.url().includes('/stopgame?'));
  await page.click('#confirmOk');
  assert.equal((await stopped).status(), 200);
  await until(async () => await toastText(page) === 'Long Runner stopped', { what: 'the stopped toast' });
  await until(() => !alive(pid), { what: 'the game process to end' });
  await until(async () => (await serverState(LONG)).running === false, { what: 'the program to let go' });
  await until(async () => await playLabel(page) === 'Play', { timeoutMs: 8000, what: 'the Play button' });

  // A game the program does not run: its reason reaches the user.
  await page.evaluate(() => { detailGame.running = true; updateDetailMeta(detailGame); });
  await page.click('#dPlay');
  await page.click('#confirmOk');
  await until(async () => await toastText(page) === 'That game does not seem to be running anymore.',
    { what: 'the refusal toast' });
  await done(page);
});

test('a failed launch hides the splash at once; nointro toasts instead of the splash', async () => {
  const page = await open();
  await openGame(page, BROKEN);
  await page.click('#dPlay');
  await until(async () => (await toastText(page)).startsWith('Could not launch: '), { what: 'the failure toast' });
  assert.match(await toastText(page), /not marked as executable/);
  await page.waitForFunction(() => !$('splashOv').classList.contains('on'), null, { timeout: 1000 });
  assert.equal(await playLabel(page), 'Play');

  await page.click('#backBtn');
  await openGame(page, INTRO);
  await page.click('#dPlay');
  assert.equal(await toastText(page), 'Launching No Intro');
  assert.equal(await page.evaluate(() => $('splashOv').classList.contains('on')), false);
  await until(async () => (await serverState(INTRO)).played > 0, { what: 'the launch' });

  // A private launch is not timed: the page never shows it running.
  await until(async () => (await serverState(INTRO)).running === false, { timeoutMs: 8000, what: 'the game to end' });
  await until(async () => await playLabel(page) === 'Play', { timeoutMs: 8000, what: 'the Play button' });
  // The end of a game reloads the list quietly; change the entry it leaves.
  await page.waitForFunction(() => !refreshBusy);
  await page.evaluate(() => { detailGame.launchopts = 'private'; });
  const launched = page.waitForResponse(r => r.url().includes('/launch?'));
  await page.click('#dPlay');
  assert.equal(await page.evaluate(() => $('splashOv').classList.contains('on')), true);
  assert.equal((await launched).status(), 200);
  await sleep(200);
  assert.equal(await playLabel(page), 'Play');
  assert.doesNotMatch(await page.textContent('#dMeta'), /Playing now/);
  await done(page);
});

test('a sessions reply that comes after another game was opened is dropped', async () => {
  const list = await (await fetch(new URL('/list', server.url))).json();
  const moonI = String(list.games.find(g => g.name === MOON).i);
  const page = await open({
    beforeGoto: p => p.route(/\/gamesessions\?/, async route => {
      // The first game's answer is slow; the second game has no sessions.
      if (new URL(route.request().url()).searchParams.get('i') !== moonI) {
        await route.fulfill({ contentType: 'application/json', body: '[]' });
        return;
      }
      await sleep(1200);
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify([{ t: NOW - 60, d: 600 }]) });
    }),
  });
  const moonReply = page.waitForResponse(r => r.url().includes('/gamesessions?i=' + moonI));
  await page.evaluate(n => openDetail(GAMES.find(g => g.name === n)), MOON);
  await page.evaluate(n => openDetail(GAMES.find(g => g.name === n)), PLAIN);
  await moonReply;
  await sleep(300);
  assert.equal(await page.evaluate(() => detailGame.name), PLAIN);
  assert.equal(await page.isHidden('#histSection'), true);
  assert.equal(await page.locator('#sessList .sess').count(), 0);
  await done(page);
});

test('status, tags, notes and routes survive a restart of the program', async () => {
  let page = await open();
  await openGame(page, MOON);

  // Status: a new one, shown as the chip of the fact line.
  await page.click('#dStatus .spill[data-s="completed"]');
  assert.equal(await page.textContent('#dStatus .spill.on'), 'Completed');
  assert.match(await page.textContent('#dMeta'), /Completed/);

  // Tags: suggestions from other games, a typed tag, a case twin that is refused.
  await page.click('#dTagInput');
  await page.waitForSelector('#tagsug:not([hidden])');
  assert.deepEqual(await page.locator('#tagsug .sug').allTextContents(), ['Slice of life']);
  await page.fill('#dTagInput', 'Mystery');
  await page.press('#dTagInput', 'Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dTagInput');
  await page.fill('#dTagInput', 'mystery');
  await page.press('#dTagInput', 'Enter');
  await page.click('#tagsug .sug');
  assert.deepEqual(await page.locator('#dTags .tagtxt').allTextContents(), ['Romance', 'Mystery', 'Slice of life']);
  await page.click('#dTags .tagx >> nth=0');
  assert.deepEqual(await page.locator('#dTags .tagtxt').allTextContents(), ['Mystery', 'Slice of life']);

  // Notes: committed when the field is left.
  await page.click('#dNoteAdd');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dNotes');
  await page.fill('#dNotes', '  Take the lake path first.  ');
  await page.press('#dNotes', 'Tab');

  // Tracker: two routes, the first one done.
  await page.click('#dTrackOn');
  await page.fill('#dRouteInput', 'Luna ending');
  await page.press('#dRouteInput', 'Enter');
  await page.fill('#dRouteInput', 'True ending');
  await page.press('#dRouteInput', 'Enter');
  await page.click('#dTracker .droute >> nth=0 >> .rcheck');
  assert.equal(await page.textContent('#dTracker .tracktxt'), '1 of 2 · 50%');
  assert.equal(await page.textContent('#dHeroProg .hptxt'), '1 / 2 · 50%');
  assert.equal(await page.isVisible('#dHeroProg'), true);
  await sleep(300);
  await done(page);

  await restart();
  page = await open();
  await openGame(page, MOON);
  assert.equal(await page.textContent('#dStatus .spill.on'), 'Completed');
  assert.deepEqual(await page.locator('#dTags .tagtxt').allTextContents(), ['Mystery', 'Slice of life']);
  assert.equal(await page.inputValue('#dNotes'), 'Take the lake path first.');
  assert.equal(await page.isVisible('#dNoteWrap'), true);
  assert.equal(await page.textContent('#dTracker .tracktxt'), '1 of 2 · 50%');
  assert.deepEqual(await page.locator('#dTracker .drname').allTextContents(), ['Luna ending', 'True ending']);
  assert.equal(await page.isChecked('#dTracker .droute >> nth=0 >> input'), true);

  // Clearing: the status pill again, the tracker after its question, and
  // notes typed without leaving the field (saved a moment after typing).
  await page.click('#dStatus .spill[data-s="completed"]');
  assert.equal(await page.locator('#dStatus .spill.on').count(), 0);
  await page.click('#dTrackOff');
  assert.equal(await page.textContent('#confirmMsg'),
    'Remove the route tracker for this game? Your ticked routes will be forgotten.');
  await page.click('#confirmOk');
  await page.waitForSelector('#dTrackOn');
  assert.equal(await page.isHidden('#dHeroProg'), true);
  await page.fill('#dNotes', 'Typed, never left.');
  await sleep(1600);
  await done(page);

  await restart();
  page = await open();
  await openGame(page, MOON);
  assert.equal(await page.locator('#dStatus .spill.on').count(), 0);
  assert.equal(await page.isVisible('#dTrackOn'), true);
  assert.equal(await page.inputValue('#dNotes'), 'Typed, never left.');
  const cfg = JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8'))['moonlit tales'];
  assert.equal(cfg.status, undefined);
  assert.equal(cfg.tracker, undefined);
  assert.equal(cfg.routes, undefined);
  await done(page);
});

test('a tag opens the library filtered by it', async () => {
  const page = await open();
  await openGame(page, PLAIN);
  await page.click('#dTags .tagtxt');
  assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);
  assert.equal(await page.inputValue('#q'), 'Slice of life');
  await until(async () => {
    const names = await page.locator('#grid [data-i] .name').allTextContents();
    return names.includes(PLAIN) && !names.includes(QUICK);
  }, { what: 'the filtered grid' });
  await done(page);
});

test('header repositioning drags, zooms, saves and holds across a restart; Escape and Cancel drop it', async () => {
  let page = await open();
  await openGame(page, MOON);
  // The hero fills the first screen in the cinematic layout.
  await page.click('#hero', { button: 'right', position: { x: 40, y: 20 } });
  await page.waitForSelector('#menu.on');
  assert.deepEqual(await page.locator('#menu .mi').allTextContents(), ['Reposition header']);
  await page.click('#menu .mi');
  assert.equal(await page.evaluate(() => $('hero').classList.contains('adjust') && adjusting), true);
  assert.equal(await page.evaluate(() => $('dactions').inert), true);

  // Escape leaves without saving.
  await page.mouse.move(900, 300);
  await page.mouse.down();
  await page.mouse.move(700, 250, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => adjusting), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), true);
  assert.equal(await page.evaluate(() => $('heroArt').style.backgroundPosition), '50% 35%');

  await page.click('#hero', { button: 'right', position: { x: 40, y: 20 } });
  await page.click('#menu .mi');
  // A drag to the left and up moves the focus point right and down...
  await page.mouse.move(900, 300);
  await page.mouse.down();
  await page.mouse.move(764, 214, { steps: 5 });
  await page.mouse.up();
  // ...and three wheel notches up zoom in.
  for (let k = 0; k < 3; k++) await page.mouse.wheel(0, -100);
  const live = await page.evaluate(() => ({ pos: adjPos.slice(), zoom: adjZoom, slider: $('adjZoomRange').value }));
  assert.ok(live.pos[0] > 55 && live.pos[0] < 65, 'x moved right: ' + live.pos[0]);
  assert.ok(live.pos[1] > 40 && live.pos[1] < 50, 'y moved down: ' + live.pos[1]);
  assert.equal(live.zoom, 1.24);
  assert.equal(live.slider, '1.24');
  // A drag far past an edge stops at it.
  await page.mouse.move(900, 300);
  await page.mouse.down();
  await page.mouse.move(5, 300, { steps: 3 });
  await page.mouse.up();
  const pos = await page.evaluate(() => adjPos.slice());
  assert.equal(pos[0], 100);
  await page.click('#adjSave');
  assert.equal(await toastText(page), 'Header artwork saved');
  const saved = await page.evaluate(() => ({ pos: detailGame.headerpos, zoom: detailGame.headerzoom }));
  assert.equal(saved.pos[0], 100);
  assert.equal(saved.zoom, 1.24);
  await sleep(300);
  await done(page);

  await restart();
  page = await open();
  await openGame(page, MOON);
  const shown = await page.evaluate(() => ({
    entry: [detailGame.headerpos, detailGame.headerzoom],
    pos: $('heroArt').style.backgroundPosition,
    transform: $('heroArt').style.transform,
    zoomed: $('heroArt').classList.contains('zoomed'),
  }));
  assert.deepEqual(shown.entry, [saved.pos, 1.24]);
  assert.equal(shown.pos, `${saved.pos[0]}% ${saved.pos[1]}%`);
  assert.equal(shown.transform, 'scale(1.24)');
  assert.equal(shown.zoomed, true);

  // Zooming back to 1 stores no zoom.
  await page.click('#hero', { button: 'right', position: { x: 40, y: 20 } });
  await page.click('#menu .mi');
  await page.fill('#adjZoomRange', '1');
  await page.click('#adjSave');
  await sleep(300);
  const cfg = JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8'))['moonlit tales'];
  assert.equal(cfg.headerzoom, undefined);
  assert.deepEqual(cfg.headerpos, saved.pos);

  // No header art, no reposition menu.
  await page.click('#backBtn');
  await openGame(page, PLAIN);
  await page.click('#hero', { button: 'right', position: { x: 40, y: 20 } });
  assert.equal(await page.evaluate(() => $('menu').classList.contains('on')), false);
  await done(page);
});

test('the lightbox walks the screenshots with the arrow keys and its buttons', async () => {
  const page = await open();
  await openGame(page, MOON);
  await page.click('#shots .shot >> nth=1');
  await page.waitForSelector('#lb.on');
  const state = () => page.evaluate(() => [$('lbCount').textContent, new URL($('lbImg').src).searchParams.get('n')]);
  assert.deepEqual(await state(), ['2 / 5', '1']);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await state(), ['3 / 5', '2']);
  for (let k = 0; k < 3; k++) await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await state(), ['5 / 5', '4']);
  await page.click('#lbNext');
  assert.deepEqual(await state(), ['1 / 5', '0']);
  await page.waitForFunction(() => $('lbImg').classList.contains('ready') && $('lbImg').naturalWidth === 320);
  await page.click('#lbPrev');
  assert.deepEqual(await state(), ['5 / 5', '4']);

  // Escape closes only the lightbox; a click beside the picture closes it too.
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => $('lb').classList.contains('on')), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), true);
  await page.click('#shots .shot >> nth=0');
  await page.mouse.click(30, 30);
  assert.equal(await page.evaluate(() => $('lb').classList.contains('on')), false);
  await page.click('#shots .shot >> nth=0');
  await page.click('#lbClose');
  assert.equal(await page.evaluate(() => $('lb').classList.contains('on')), false);

  // Escape in the notes only leaves the field; the next one closes the view.
  await page.focus('#dNotes');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id !== 'dNotes' &&
    document.body.classList.contains('detail-open')), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);
  await done(page);
});

test('a game with hundreds of screenshots opens without loading them all', async () => {
  const page = await open();
  const shots = [];
  page.on('request', r => { if (new URL(r.url()).pathname === '/shot') shots.push(r.url()); });
  await openGame(page, GALLERY);
  assert.equal(await page.textContent('#shotsH'), 'SCREENSHOTS · 300');
  assert.equal(await page.locator('#shots .shot').count(), 300);
  await page.waitForFunction(() => {
    const img = document.querySelector('#shots .shot img');
    return img && (img.classList.contains('loaded') || img.closest('.shot').classList.contains('loaded'));
  });
  await sleep(800);
  assert.ok(shots.length > 0 && shots.length <= 24, `${shots.length} screenshots loaded for the strip`);
  if (await page.evaluate(() => typeof makeShotThumb === 'function')) {
    // The strip shows small copies made in the page, not the files.
    assert.match(await page.getAttribute('#shots .shot img', 'src'), /^data:image\/jpeg/);
  }

  // The far end loads when it comes into view, and only then.
  const before = shots.length;
  await page.evaluate(() => { $('shots').scrollLeft = $('shots').scrollWidth; });
  await page.waitForFunction(() => {
    const img = document.querySelector('#shots .shot:last-child img');
    return img.classList.contains('loaded') || img.closest('.shot').classList.contains('loaded');
  });
  assert.ok(shots.some(u => new URL(u).searchParams.get('n') === '299'));
  assert.ok(shots.length - before <= 24, `${shots.length - before} more loaded at the far end`);
  await done(page);
});

test('a screenshot becomes the logo or the header through its menu', async () => {
  let page = await open();
  await openGame(page, GALLERY);
  // Scrolling closes the menu: bring the strip into view first.
  await page.locator('#shots').scrollIntoViewIfNeeded();
  await sleep(300);
  await page.click('#shots .shot >> nth=2', { button: 'right' });
  await page.waitForSelector('#menu.on');
  assert.deepEqual(await page.locator('#menu .mi').allTextContents(), ['Set as header', 'Set as logo']);
  await page.click('#menu .mi >> text=Set as logo');
  await until(async () => await toastText(page) === 'Logo image updated', { what: 'the logo toast' });
  assert.deepEqual(await page.evaluate(() => [detailGame.art, detailGame.artv]), [true, 1]);

  // The first choice redraws the view; let it settle and bring the tile into
  // view again, since scrolling closes the menu.
  await sleep(300);
  await page.locator('#shots .shot >> nth=4').scrollIntoViewIfNeeded();
  await sleep(300);
  await page.click('#shots .shot >> nth=4', { button: 'right' });
  await page.waitForSelector('#menu.on');
  await page.click('#menu .mi >> text=Set as header');
  await until(async () => await toastText(page) === 'Header image updated', { what: 'the header toast' });
  assert.equal(await page.evaluate(() => detailGame.artv), 2);
  assert.match(await page.evaluate(() => $('heroArt').style.backgroundImage), /role=header&v=2/);
  await done(page);

  await restart();
  page = await open();
  await openGame(page, GALLERY);
  assert.deepEqual(await page.evaluate(() => [detailGame.art, detailGame.artv]), [true, 2]);
  // The stored choices name the files of the screenshots picked (the strip is
  // in the folder's listing order, so compare the pictures themselves).
  const cfg = JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8')).gallery;
  const i = await page.evaluate(() => detailGame.i);
  for (const [file, n] of [[cfg.logo, 2], [cfg.header, 4]]) {
    const served = Buffer.from(await (await fetch(new URL(`/shot?i=${i}&n=${n}`, server.url))).arrayBuffer());
    assert.ok(served.equals(fs.readFileSync(path.join(base, GALLERY, file))), `${file} is screenshot ${n}`);
  }
  await done(page);
});
