// The per-game storage tools in a real browser against the real program:
// moving a game to its new version from a zip (through the desktop picker)
// and from a folder (typed in a plain browser), the junk clean, and the
// Ren'Py tool installers with their chips.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeLibrary, startServer, waitReady, launchBrowser, until } from './lib/harness.mjs';
import { open as openPage, done, card, menuChoose, confirm, toasted, forgetToasts, cardOn } from './lib/jobs-page.mjs';
import { writeZip } from './lib/zip.mjs';

const JUNK = 'Junk Pile';
const CLEAN = 'Clean Slate';
const MOD = 'Mod Target';
const NOTES = 'Took the lake route';
const JOB_MS = 120000;

let base;
let outside;
let server;
let browser;

const gameFiles = top => ({
  [top + 'Game.exe']: 'MZ fake game executable',
  [top + 'game/script.rpy']: 'label start:\n    "Hello."\n',
});

before(async () => {
  base = makeLibrary({
    games: ['Lakeside-0.4', JUNK, CLEAN, MOD],
    config: { 'lakeside-0.4': { playtime: 3600, notes: NOTES } },
    prepare(dir) {
      const junk = path.join(dir, JUNK);
      fs.writeFileSync(path.join(junk, 'log.txt'), 'x'.repeat(300));
      fs.writeFileSync(path.join(junk, 'crash.dmp'), 'x'.repeat(100));
      fs.mkdirSync(path.join(junk, 'game', 'cache'));
      fs.writeFileSync(path.join(junk, 'game', 'cache', 'a.bin'), 'x'.repeat(3000));
      fs.mkdirSync(path.join(junk, 'game', 'saves'));
      fs.writeFileSync(path.join(junk, 'game', 'saves', 'log.txt'), 'my save');
      fs.mkdirSync(path.join(dir, 'Universal Renpy Mod'));
      fs.writeFileSync(path.join(dir, 'Universal Renpy Mod', 'Xemb_URM.rpa'), 'RPA-3.0 mod');
    },
  });
  // New versions as the user downloads them, away from the library.
  outside = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-downloads-'));
  writeZip(path.join(outside, 'Lakeside-0.5.zip'), gameFiles('Lakeside-0.5/'));
  for (const [name, content] of Object.entries(gameFiles(''))) {
    fs.mkdirSync(path.dirname(path.join(outside, 'Lakeside-0.6', name)), { recursive: true });
    fs.writeFileSync(path.join(outside, 'Lakeside-0.6', name), content);
  }
  server = await startServer(base);
  await waitReady(server.url);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close().catch(() => {});
  await server?.stop();
  for (const dir of [base, outside]) if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const open = () => openPage(browser, server.url);
const byKey = (page, key) => page.evaluate(k => GAMES.find(g => g.key === k) || null, key);

async function openUpdate(page, key) {
  const g = await byKey(page, key);
  await menuChoose(page, g.name, 'Update…');
  await page.waitForSelector('#updOv.on');
  assert.equal(await page.textContent('#updName'), g.name);
  assert.deepEqual(await page.locator('#updOv .dlgBtns button').allTextContents(), ['Cancel', 'Choose .zip', 'Choose folder']);
  return g;
}

async function confirmUpdate(page, name) {
  await forgetToasts(page);
  await confirm(page, `Replace "${name}" with the new version? The current folder will be deleted once the new one is in ` +
    'place. Save folders inside the game are copied into the new version, and saves in AppData are not touched.', 'Update');
}

test('an update from a picked zip and then from a typed folder carries notes and playtime; the same folder name is refused', async () => {
  const page = await open();
  // Cancel and the backdrop close the dialog without a word to the program.
  await openUpdate(page, 'lakeside-0.4');
  await page.click('#updCancel');
  assert.equal(await page.locator('#updOv.on').count(), 0);
  await openUpdate(page, 'lakeside-0.4');
  await page.mouse.click(5, 5);
  assert.equal(await page.locator('#updOv.on').count(), 0);
  assert.equal(page.sent.includes('/update_game'), false);

  // In the desktop window the zip comes from its file picker.
  const zip = path.join(outside, 'Lakeside-0.5.zip');
  await page.evaluate(p => { window.hostApi = { pick_zip: async () => p, pick_folder: async () => '' }; }, zip);
  const old = await openUpdate(page, 'lakeside-0.4');
  await page.click('#updZip');
  await confirmUpdate(page, old.name);
  await until(() => cardOn(page), { what: 'the update card' });
  assert.equal(await page.textContent('#archTitle'), 'Updating');
  await toasted(page, old.name + ' updated', JOB_MS);
  assert.equal(await cardOn(page), false);
  let fresh = await byKey(page, 'lakeside-0.5');
  assert.deepEqual([fresh?.playtime, fresh?.notes], [3600, NOTES]);
  assert.equal(await byKey(page, 'lakeside-0.4'), null);
  assert.equal(fs.existsSync(path.join(base, 'Lakeside-0.4')), false);
  assert.equal(fs.existsSync(zip), true);

  // The same zip again: the program's reason shows and nothing changes.
  await openUpdate(page, 'lakeside-0.5');
  await page.click('#updZip');
  await confirmUpdate(page, fresh.name);
  await toasted(page, 'The new version has the same folder name as the old one', JOB_MS);
  assert.equal(fs.existsSync(path.join(base, 'Lakeside-0.5', 'Game.exe')), true);
  assert.equal((await byKey(page, 'lakeside-0.5')).notes, NOTES);

  // A plain browser has no picker: the path is typed.
  await page.evaluate(() => { delete window.hostApi; });
  const folder = path.join(outside, 'Lakeside-0.6');
  await openUpdate(page, 'lakeside-0.5');
  await page.click('#updFolder');
  await page.waitForSelector('#promptOv.on');
  assert.equal(await page.textContent('#promptTtl'), 'Path of the new version\'s folder');
  await page.fill('#promptInput', '  ' + folder + '  ');
  await page.click('#promptOk');
  await confirmUpdate(page, fresh.name);
  await toasted(page, fresh.name + ' updated', JOB_MS);
  fresh = await byKey(page, 'lakeside-0.6');
  assert.deepEqual([fresh?.playtime, fresh?.notes], [3600, NOTES]);
  assert.equal(fs.existsSync(path.join(base, 'Lakeside-0.6', 'Game.exe')), true);
  assert.equal(fs.existsSync(folder), false);
  assert.equal(fs.existsSync(path.join(base, 'Lakeside-0.5')), false);
  await done(page);
});

test('the junk clean asks with the count and size, frees it and leaves saves; a clean game has nothing to free', async () => {
  const page = await open();
  await menuChoose(page, JUNK, 'Clean junk');
  await toasted(page, `Scanning ${JUNK}…`);
  await confirm(page, `Delete 3 junk items (3 KB) from "${JUNK}"? Saves and game data are never touched.`, 'Delete');
  await toasted(page, 'Freed 3 KB');
  const dir = path.join(base, JUNK);
  assert.deepEqual(['log.txt', 'crash.dmp', 'game/cache'].filter(f => fs.existsSync(path.join(dir, f))), []);
  assert.equal(fs.readFileSync(path.join(dir, 'game', 'saves', 'log.txt'), 'utf8'), 'my save');
  assert.equal(fs.existsSync(path.join(dir, 'Game.exe')), true);

  await menuChoose(page, CLEAN, 'Clean junk');
  await toasted(page, `No junk found in ${CLEAN}`);
  assert.equal(await page.locator('#confirmOv.on').count(), 0);
  await done(page);
});

test('URM goes into the game and shows its chip in the open detail view; UnRen without its script names what is missing', async () => {
  const page = await open();
  await card(page, MOD).click({ position: { x: 12, y: 12 } });
  await page.waitForSelector('body.detail-open');
  await page.click('#dPlay', { button: 'right' });
  await page.locator('#menu.on .mi', { hasText: 'URM' }).click();
  await toasted(page, `Modded: '${MOD}'`);
  assert.deepEqual(await page.locator('#dMeta .dpill.mod').allTextContents(), ['URM']);
  assert.equal(fs.readFileSync(path.join(base, MOD, 'game', 'Xemb_URM.rpa'), 'utf8'), 'RPA-3.0 mod');

  await page.click('#dPlay', { button: 'right' });
  await page.locator('#menu.on .mi', { hasText: 'UnRen' }).click();
  await toasted(page, 'UnRen: copying and launching…');
  await toasted(page, 'UnRen failed: UnRen bat not found in the UnRen folder');
  assert.deepEqual(await page.locator('#dMeta .dpill.mod').allTextContents(), ['URM']);
  await done(page);
});
