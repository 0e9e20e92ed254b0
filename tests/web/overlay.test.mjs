// The overlay page in a real browser against the real program: its texts
// without a game, the running game's title and session, typing notes
// through the polls, and the route tracker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { setup, until, sleep } from './lib/harness.mjs';
import { makePlayable, endGame } from './lib/detail-fixture.mjs';

const GAME = 'Moonlit Tales-0.4.1';
const KEY = GAME.toLowerCase();
// Shown as text, never as markup.
const NAME = '<img src=x onerror="window.__hit=1">Moonlit & Co';

let env;

before(async () => {
  env = await setup({
    games: [GAME, 'Star Haven'],
    config: { [KEY]: { name: NAME, notes: 'Save before the lake.' } },
    prepare: base => makePlayable(path.join(base, GAME), 'sleep 600'),
  });
});

after(async () => {
  if (env) endGame(path.join(env.base, GAME));
  await env?.close();
});

const api = (p, init) => fetch(new URL(p, env.url), init);

async function gameIndex() {
  const list = await (await api('/list')).json();
  return list.games.findIndex(g => g.key === KEY);
}

async function entry() {
  const list = await (await api('/list')).json();
  return list.games.find(g => g.key === KEY);
}

async function launch() {
  const r = await api('/launch?i=' + await gameIndex(), { method: 'POST' });
  assert.equal(await r.text(), 'ok');
  await until(async () => (await (await api('/overlaydata')).json()).i >= 0, { what: 'the game to run' });
}

async function stop() {
  await api('/stopgame?i=' + await gameIndex(), { method: 'POST' });
  await until(async () => (await (await api('/overlaydata')).json()).i === -1,
    { timeoutMs: 15000, what: 'the game to end' });
}

const text = (page, sel) => page.locator(sel).textContent();

test('without a game the overlay says so; with one it shows the game and its session', async () => {
  const page = await env.open('/overlay');
  await until(async () => /^\d\d:\d\d:\d\d$/.test(await text(page, '#clock')), { what: 'the clock' });
  assert.equal(await text(page, '#gName'), 'No game');
  assert.equal(await text(page, '#gLine'), 'Launch a game, then press Alt+W');
  assert.equal(await page.locator('#sessBox').isVisible(), false);
  assert.notEqual(await text(page, '#date'), '');
  assert.match(await page.locator('link[rel=icon]').getAttribute('href'), /^data:image\/png;base64,/);
  assert.deepEqual(await page.locator('.badge').allTextContents(), ['Add PDF', 'Off', 'Empty']);

  await launch();
  await page.evaluate(() => window.__refresh());
  await until(async () => (await text(page, '#gName')) === NAME, { what: 'the game title' });
  assert.equal(await text(page, '#gLine'), "Playing now  \u00b7  Ren'Py  \u00b7  0.4.1");
  assert.equal(await page.locator('#gName img').count(), 0);
  assert.deepEqual(await page.locator('.badge').allTextContents(), ['Add PDF', 'Off', 'Written']);
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  await until(() => page.locator('#sessBox').isVisible(), { what: 'the session block' });
  assert.match(await text(page, '#sess'), /^\d\d:\d\d$/);

  // The game ends: the next poll brings the texts back.
  await stop();
  await until(async () => (await text(page, '#gName')) === 'No game', { timeoutMs: 8000, what: 'No game' });
  assert.equal(await text(page, '#gLine'), 'Launch a game, then press Alt+W');
  assert.equal(await page.locator('#sessBox').isVisible(), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the session time reads minutes and seconds, with hours once there is one', async () => {
  const start = 1_700_000_000;
  const page = await env.open('/overlay', {
    beforeGoto: async p => {
      await p.route('**/overlaydata', route => route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ i: 0, key: 'x', name: 'Clockwork', engine: 'godot', version: '', running: true,
          session_start: start, notes: '', tracker: false, routes: [], walkthrough: true }),
      }));
      await p.clock.setFixedTime(new Date((start + 3599) * 1000));
    },
  });
  await until(async () => (await text(page, '#sess')) === '59:59', { what: '59:59' });
  assert.equal(await text(page, '#gLine'), 'Playing now  \u00b7  Godot');
  assert.equal(await text(page, '#bdGuide'), 'Attached');
  await page.clock.setFixedTime(new Date((start + 3723) * 1000));
  await until(async () => (await text(page, '#sess')) === '1:02:03', { what: '1:02:03' });
  await page.clock.setFixedTime(new Date((start - 30) * 1000));  // a clock behind the session never goes negative
  await until(async () => (await text(page, '#sess')) === '00:00', { what: '00:00' });
  await page.context().close();
});

test('notes keep the typing through the polls and are saved once the typing stops', async () => {
  await launch();
  const page = await env.open('/overlay');
  await until(async () => (await text(page, '#gName')) === NAME, { what: 'the game' });
  const saves = [];
  page.on('request', r => { if (r.url().includes('/setnotes')) saves.push(r.postData()); });

  await page.click('#bNotes');
  const area = page.locator('#notesArea');
  assert.equal(await text(page, '#pTitle'), 'Notes');
  assert.equal(await area.getAttribute('placeholder'), 'Write your notes about this game...');
  assert.equal(await area.inputValue(), 'Save before the lake.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'notesArea');

  await area.press('End');
  const typed = ' Aiko likes tea.';
  await area.pressSequentially(typed, { delay: 40 });
  // At least one poll goes by while the panel is open.
  await sleep(3500);
  assert.equal(await area.inputValue(), 'Save before the lake.' + typed);
  await until(async () => (await entry()).notes === 'Save before the lake. Aiko likes tea.',
    { what: 'the notes to be saved' });
  assert.ok(saves.length >= 1 && saves.length < typed.length, `saved ${saves.length} times`);
  assert.equal(await text(page, '#bdNotes'), 'Written');

  // Emptied, and closed before the save is due: it is saved all the same.
  await area.fill('   ');
  await page.click('#pBack');
  assert.equal(await page.locator('#panel').isVisible(), false);
  await until(async () => (await entry()).notes === '', { what: 'empty notes' });
  assert.equal(await text(page, '#bdNotes'), 'Empty');
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await stop();
});

test('routes: start, add, toggle and delete, with the badge and the progress', async () => {
  await launch();
  const page = await env.open('/overlay');
  await until(async () => (await text(page, '#gName')) === NAME, { what: 'the game' });
  await page.click('#bRoutes');
  assert.equal(await text(page, '#pTitle'), 'Routes & endings');
  assert.match(await text(page, '#pBody'), /No route tracker yet for this game\./);
  await page.click('#routesStart');
  assert.equal(await text(page, '#routesHead'), 'Routes & endings - 0 / 0');
  assert.equal(await text(page, '#bdRoutes'), '0 / 0');

  await page.fill('#routeInput', 'True End');
  await page.press('#routeInput', 'Enter');
  await page.fill('#routeInput', '<b>Aiko</b>');
  await page.click('#routeAddBtn');
  await page.fill('#routeInput', '   ');
  await page.press('#routeInput', 'Enter');
  assert.deepEqual(await page.locator('.routeRow span').allTextContents(), ['True End', '<b>Aiko</b>']);
  assert.equal(await text(page, '#bdRoutes'), '0 / 2');
  assert.equal(await page.locator('#routeInput').getAttribute('maxlength'), '60');

  const width = () => page.locator('#routesFill').evaluate(e => e.style.width);
  await page.locator('.routeRow input').nth(0).check();
  assert.equal(await text(page, '#routesHead'), 'Routes & endings - 1 / 2');
  assert.equal(await width(), '50%');
  assert.equal(await page.locator('.routeRow').nth(0).getAttribute('class'), 'routeRow done');
  await page.locator('.routeRow input').nth(0).uncheck();
  assert.equal(await text(page, '#bdRoutes'), '0 / 2');
  assert.equal(await width(), '0%');
  await page.locator('.routeDel').nth(1).click();
  assert.equal(await text(page, '#bdRoutes'), '0 / 1');

  await until(async () => JSON.stringify((await entry()).routes) === '[{"n":"True End","d":false}]',
    { what: 'the routes to be saved' });
  assert.equal((await entry()).tracker, true);

  // Escape closes the panel first, then asks the program to hide the overlay.
  const hides = [];
  page.on('request', r => { if (r.url().endsWith('/overlay_hide')) hides.push(r.method()); });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#panel').isVisible(), false);
  assert.deepEqual(hides, []);
  await page.keyboard.press('Escape');
  await until(() => hides.length === 1, { what: 'the hide request' });
  assert.deepEqual(hides, ['POST']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await stop();
});
