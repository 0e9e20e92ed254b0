// Edits made in the page on a library whose config is saved through the
// journal (here every config is, so a small library shows it): each edit is
// on disk when the page gets its answer, and a crash of the program before
// the journal is folded into the config loses none of them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeLibrary, startServer, waitReady, launchBrowser, until } from './lib/harness.mjs';
import { openPage, closePage, gameCard, openGame } from './lib/detail-fixture.mjs';

const NAMES = ['Moonlit Tales', 'Harbor Lights', 'Paper Station'];
const CONFIG = { 'moonlit tales': { tags: ['Romance'] }, 'harbor lights': { notes: 'Kept as it was.' } };
// Journal every config from its first byte.
const ENV = { VYR_JOURNAL_FROM: '1' };

let base;
let server;
let browser;

before(async () => {
  base = makeLibrary({ games: NAMES, config: CONFIG });
  server = await startServer(base, { env: ENV });
  await waitReady(server.url);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close().catch(() => {});
  await server?.stop();
  if (base) fs.rmSync(base, { recursive: true, force: true });
});

const configPath = () => path.join(base, '.vyrlibrary.json');
const journalPath = () => path.join(base, '.vyrlibrary.journal');
const readOr = (file, fallback) => {
  try { return fs.readFileSync(file, 'utf8'); } catch (e) { return fallback; }
};

const open = () => openPage(browser, server.url);

test('edits in the page survive a crash before the journal is folded', async () => {
  let page = await open();
  await openGame(page, 'Moonlit Tales');
  // The first save after a start is a whole one; the journal follows it.
  await page.click('#dStatus .spill[data-s="completed"]');
  await until(() => JSON.parse(readOr(configPath(), '{}'))['moonlit tales']?.status === 'completed',
    { what: 'the status in the config' });

  await page.fill('#dTagInput', 'Mystery');
  await page.press('#dTagInput', 'Enter');
  await page.click('#dNoteAdd');
  await page.fill('#dNotes', 'Take the lake path first.');
  await page.press('#dNotes', 'Tab');
  await page.click('#dTrackOn');
  await page.fill('#dRouteInput', 'Luna ending');
  await page.press('#dRouteInput', 'Enter');
  await page.click('#dTracker .droute >> nth=0 >> .rcheck');
  await page.click('#backBtn');
  await gameCard(page, 'Paper Station').hover();
  await gameCard(page, 'Paper Station').locator('.star').click();

  // Each answer comes once the change is on disk: the last ones are in the
  // journal and not yet in the config, which is folded only after a pause.
  await until(() => {
    const j = readOr(journalPath(), '');
    return j.includes('lake path') && j.includes('Luna ending') && j.includes('"paper station"');
  }, { what: 'the edits in the journal' });
  assert.ok(!readOr(configPath(), '').includes('lake path'), 'folded before the crash: nothing replayed');
  server.proc.kill('SIGKILL');
  await server.stop();
  await closePage(page);

  server = await startServer(base, { env: ENV });
  await waitReady(server.url);
  page = await open();
  await openGame(page, 'Moonlit Tales');
  assert.equal(await page.textContent('#dStatus .spill.on'), 'Completed');
  assert.deepEqual(await page.locator('#dTags .tagtxt').allTextContents(), ['Romance', 'Mystery']);
  assert.equal(await page.inputValue('#dNotes'), 'Take the lake path first.');
  assert.deepEqual(await page.locator('#dTracker .drname').allTextContents(), ['Luna ending']);
  assert.equal(await page.isChecked('#dTracker .droute >> nth=0 >> input'), true);
  await page.click('#backBtn');
  assert.equal(await gameCard(page, 'Paper Station').locator('.star.on').count(), 1);
  await closePage(page);

  // Replayed at the start and then saved whole: the config holds it all, the
  // journal is gone, and the game nobody touched kept its data.
  const cfg = JSON.parse(fs.readFileSync(configPath(), 'utf8'));
  assert.equal(fs.existsSync(journalPath()), false);
  assert.equal(cfg['moonlit tales'].notes, 'Take the lake path first.');
  assert.deepEqual(cfg['moonlit tales'].tags, ['Romance', 'Mystery']);
  assert.equal(cfg['paper station'].fav, true);
  assert.equal(cfg['harbor lights'].notes, 'Kept as it was.');
});
