// The job card in a real browser against the real program: archiving from
// the game menu and the bulk bar, the waiting queue (move, remove, clear,
// cancel), a game that fails to archive, restore and Restore & play, and the
// refusals while a job runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeLibrary, startServer, waitReady, launchBrowser, until } from './lib/harness.mjs';
import { makePlayable, endGame } from './lib/detail-fixture.mjs';
import { open as openPage, done, card, menuChoose, confirm, toasted, entry, cardOn } from './lib/jobs-page.mjs';

const AMBER = 'Amber Fields';
const BIG = 'Big Voyage';
const CEDAR = 'Cedar Hollow';
const DAWN = 'Dawn Lake';
const ECHO = 'Echo Bay';
const OLD = 'Old Quest';
const ALL = [AMBER, BIG, CEDAR, DAWN, ECHO];

// Long jobs get long deadlines: the machine may be busy.
const JOB_MS = 120000;

let base;
let server;
let browser;

before(async () => {
  base = makeLibrary({ games: ALL });
  makePlayable(path.join(base, AMBER), 'sleep 30');
  makePlayable(path.join(base, ECHO), 'sleep 60');
  // A game that takes long to archive: many large files of zeros that take
  // no disk space. Archiving stops between two files when cancelled.
  const big = path.join(base, BIG, 'game', 'data');
  fs.mkdirSync(big, { recursive: true });
  for (let k = 0; k < 400; k++) {
    const file = path.join(big, `part${k}.bin`);
    fs.writeFileSync(file, '');
    fs.truncateSync(file, 64 << 20);
  }
  // An archived game whose archive is broken: its restore fails.
  fs.mkdirSync(path.join(base, '_archives'));
  fs.writeFileSync(path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), 'not really a zip');
  fs.writeFileSync(path.join(base, '.vyrlibrary.json'), JSON.stringify({
    'old quest-1.0': {
      archived: {
        zip: path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), root: base, folder_name: 'Old Quest-1.0', exe: '',
        size: 4096, name: OLD, engine: 'Flash', version: '1.0', hadart: false,
      },
    },
  }));
  server = await startServer(base);
  await waitReady(server.url);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close().catch(() => {});
  // Nothing may still be archiving when the folder goes.
  await fetch(new URL('/queue_clear', server.url), { method: 'POST' }).catch(() => {});
  await fetch(new URL('/queue_cancel', server.url), { method: 'POST' }).catch(() => {});
  await server?.stop();
  for (const name of [AMBER, ECHO]) if (base) endGame(path.join(base, name));
  if (base) fs.rmSync(base, { recursive: true, force: true });
});

const open = () => openPage(browser, server.url);
const nameLine = page => page.textContent('#archName');
const queueNames = page => page.locator('#jobQueue .jqrow .jqname').allTextContents();

async function queueButton(page, name, act) {
  await page.locator('#jobQueue .jqrow', { has: page.locator('.jqname', { hasText: name }) })
    .locator(`[data-act="${act}"]`).click();
}

async function progress() {
  return (await fetch(new URL('/archiveprogress', server.url))).json();
}

test('archiving a game shows the card until it is done and the game is listed archived; Restore & play launches it', async () => {
  const page = await open();
  await menuChoose(page, AMBER, 'Archive');
  await confirm(page, `Archive "${AMBER}"? It gets compressed to save space but stays in your library. Restore it anytime to play.`,
    'Archive');
  await until(() => cardOn(page), { what: 'the job card' });
  assert.equal(await page.textContent('#archTitle'), 'Archiving');
  await until(async () => !(await cardOn(page)) && (await entry(page, AMBER)).archived === true,
    { timeoutMs: JOB_MS, what: 'the archive to end and the library to show it' });
  assert.equal(await page.textContent('#archPct'), '100%');
  assert.equal(await card(page, AMBER).evaluate(el => el.classList.contains('archived')), true);
  assert.equal(fs.existsSync(path.join(base, AMBER)), false);
  // Queuing one game says nothing; the card closing is the news.
  assert.equal(await page.evaluate(() => window.toasts.some(t => t.startsWith('Queued'))), false);

  await menuChoose(page, AMBER, 'Restore & play');
  await until(() => cardOn(page), { what: 'the restore card' });
  assert.equal(await page.textContent('#archTitle'), 'Restoring');
  await until(() => fs.existsSync(path.join(base, AMBER, 'pid.txt')), { timeoutMs: JOB_MS, what: 'the restored game to start' });
  assert.equal((await entry(page, AMBER)).archived, false);
  assert.equal(await cardOn(page), false);
  endGame(path.join(base, AMBER));
  await done(page);
});

test('a restore that fails shows its error and launches nothing; a refused start shows the program\'s reason', async () => {
  const page = await open();
  // The program still holds the clean end of the last job while this start
  // request is on its way: that end must not pass for this job's.
  assert.deepEqual([(await progress()).state, (await progress()).error], ['done', '']);
  await page.route(u => new URL(u).pathname === '/restore', async route => {
    await new Promise(r => setTimeout(r, 1500));
    await route.continue();
  });
  await menuChoose(page, OLD, 'Restore & play');
  await until(() => cardOn(page), { what: 'the restore card' });
  await until(async () => !(await cardOn(page)) && (await progress()).state === 'done',
    { timeoutMs: JOB_MS, what: 'the restore to fail' });
  const { error } = await progress();
  assert.ok(error, 'the program reports the failure');
  await toasted(page, error);
  assert.equal(page.sent.includes('/launch'), false);
  assert.equal(page.sent.filter(p => p === '/restore').length, 1);
  assert.equal(await page.evaluate(() => window.toasts.some(t => t.startsWith('Could not restore'))), false);
  assert.equal((await entry(page, OLD)).archived, true);

  // Refused with a reason other than busy: the reason shows, the card closes at once.
  await page.evaluate(() => restoreGame({ i: 999, key: 'nowhere', name: 'Nowhere', archived: true }, true));
  await toasted(page, 'Could not start: bad index');
  assert.equal(await cardOn(page), false);
  assert.equal(page.sent.includes('/launch'), false);
  await done(page);
});

test('the waiting queue: three queued at once, moved, removed, refused twice; a game that cannot be archived is named with its reason', async () => {
  const page = await open();
  await menuChoose(page, BIG, 'Archive');
  await page.click('#confirmOk');
  await until(async () => (await nameLine(page)) === BIG, { timeoutMs: 15000, what: 'the big game to start' });

  for (const name of [CEDAR, DAWN, ECHO]) await card(page, name).click({ modifiers: ['Control'], position: { x: 12, y: 12 } });
  await page.locator('#bulkbar .bbtn', { hasText: 'Archive' }).click();
  await page.click('#confirmOk');
  await toasted(page, 'Queued 3 games to archive');
  await until(async () => (await nameLine(page)) === BIG + '  (+3 queued)', { what: 'the queued count' });
  assert.deepEqual(await queueNames(page), [CEDAR, DAWN, ECHO]);
  assert.equal(await page.textContent('#jobQueue .jqhead span'), '3 in queue');
  assert.deepEqual(await page.locator('#jobQueue .jqrow').evaluateAll(rows => rows.map(r =>
    [r.querySelector('[data-act="up"]').disabled, r.querySelector('[data-act="down"]').disabled])),
  [[true, false], [false, false], [false, true]]);
  // The percent moves and the time left shows once the job is under way.
  await until(async () => parseInt(await page.textContent('#archPct'), 10) > 3 &&
    /^~.+ left$/.test(await page.textContent('#archEta')), { timeoutMs: 20000, what: 'progress and time left' });

  await queueButton(page, CEDAR, 'down');
  await until(async () => (await queueNames(page)).join() === [DAWN, CEDAR, ECHO].join(), { what: 'Cedar moved down' });
  await queueButton(page, ECHO, 'up');
  await until(async () => (await queueNames(page)).join() === [DAWN, ECHO, CEDAR].join(), { what: 'Echo moved up' });
  assert.deepEqual((await progress()).queue.map(it => it.name), [DAWN, ECHO, CEDAR]);
  await queueButton(page, DAWN, 'remove');
  await until(async () => (await queueNames(page)).join() === [ECHO, CEDAR].join(), { what: 'Dawn removed' });
  await until(async () => (await nameLine(page)) === BIG + '  (+2 queued)', { what: 'two queued' });

  // A game already waiting is not queued twice, and the card does not change hands.
  await menuChoose(page, CEDAR, 'Archive');
  await page.click('#confirmOk');
  await toasted(page, 'Already in the archive queue');
  // Restoring while archiving runs is refused here, before anything is sent.
  await menuChoose(page, OLD, 'Restore');
  await toasted(page, 'Please wait for the current task to finish');
  assert.equal(page.sent.includes('/restore'), false);
  assert.equal(await page.textContent('#archTitle'), 'Archiving');

  // Echo starts playing while it waits: when its turn comes it cannot be archived.
  await queueButton(page, CEDAR, 'remove');
  await until(async () => (await queueNames(page)).join() === ECHO, { what: 'Cedar removed' });
  const echo = await entry(page, ECHO);
  assert.equal((await fetch(new URL('/launch?i=' + echo.i, server.url), { method: 'POST' })).status, 200);
  await until(() => fs.existsSync(path.join(base, ECHO, 'pid.txt')), { what: 'Echo to run' });

  // Cancelling takes effect between two files, which can be a moment after
  // the click: the button's waiting state is checked in the Clear all test.
  await page.click('#jobCancelCur');
  await until(async () => (await nameLine(page)) === '1 game not archived', { timeoutMs: JOB_MS, what: 'the run to end' });
  assert.deepEqual(await page.locator('#jobQueue .jqfail').evaluateAll(rows => rows.map(r => r.innerText.split('\n'))),
    [[ECHO, 'The game is running']]);
  await toasted(page, `Could not archive "${ECHO}": The game is running`);
  assert.equal(await cardOn(page), true);
  await page.click('#jobClose');
  assert.equal(await cardOn(page), false);
  for (const name of [BIG, CEDAR, DAWN, ECHO]) {
    assert.equal((await entry(page, name)).archived, false, name);
    assert.equal(fs.existsSync(path.join(base, name, 'Game.exe')), true, name);
  }
  assert.deepEqual(fs.readdirSync(base).filter(f => f.includes('.vyrzip') && !f.startsWith(OLD)), []);
  endGame(path.join(base, ECHO));
  await done(page);
});

test('Clear all empties the queue and a cancelled game stays installed; the card closes without a word', async () => {
  const page = await open();
  await menuChoose(page, BIG, 'Archive');
  await page.click('#confirmOk');
  await until(async () => (await nameLine(page)) === BIG, { timeoutMs: 15000, what: 'the big game to start' });
  for (const name of [CEDAR, DAWN]) await card(page, name).click({ modifiers: ['Control'], position: { x: 12, y: 12 } });
  await page.locator('#bulkbar .bbtn', { hasText: 'Archive' }).click();
  await page.click('#confirmOk');
  await toasted(page, 'Queued 2 games to archive');
  await until(async () => (await queueNames(page)).length === 2, { what: 'two waiting' });
  await page.click('#jobQueue [data-act="clear"]');
  await until(async () => (await page.locator('#jobQueue').innerHTML()) === '', { what: 'the queue list to empty' });
  assert.deepEqual((await progress()).queue, []);
  await page.click('#jobCancelCur');
  await until(async () => !(await cardOn(page)), { timeoutMs: JOB_MS, what: 'the card to close' });
  assert.equal((await progress()).state, 'done');
  assert.equal((await entry(page, BIG)).archived, false);
  assert.equal(fs.existsSync(path.join(base, BIG, 'game', 'data', 'part0.bin')), true);
  assert.equal(await page.evaluate(() => window.toasts.some(t => t.startsWith('Could not archive'))), false);
  await done(page);
});

test('the time left: nothing during the first 3 % or with a second or less to go', async () => {
  const page = await open();
  const cases = [
    // [seconds since the start, percent, line]
    [10, 2, ''],
    [10, 50, '~10s left'],
    [60, 25, '~3m left'],
    [99, 99, ''],
  ];
  for (const [secs, pct, want] of cases) {
    assert.equal(await page.evaluate(([s, p]) => { jobStart = Date.now() - s * 1000; return jobEta(p); }, [secs, pct]), want,
      `${secs}s at ${pct}%`);
  }
  await done(page);
});

test('while the current game is being cancelled its button waits', async () => {
  const page = await open();
  const button = () => page.evaluate(() => [$('jobCancelCur').hidden, $('jobCancelCur').disabled, $('jobCancelCur').textContent]);
  await page.evaluate(() => renderQueue({ state: 'archiving', current: { qid: 1, name: 'Big Voyage' }, cancelling: true, queue: [] }));
  assert.deepEqual(await button(), [false, true, 'Cancelling…']);
  await page.evaluate(() => renderQueue({ state: 'archiving', current: { qid: 2, name: 'Cedar' }, cancelling: false, queue: [] }));
  assert.deepEqual(await button(), [false, false, 'Cancel']);
  await page.evaluate(() => renderQueue({ state: 'done', current: null, queue: [] }));
  assert.equal((await button())[0], true);
  await done(page);
});
