// The settings rows that reach the disk, in a real browser: extra library
// folders (typed or chosen, refused when missing or already there), the
// archive folder, the library-wide junk sweep, and the backup export and
// import.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setup, makeGame, until } from './lib/harness.mjs';
import {
  openPage, openDrawer, storedPrefs, waitStored, waitToast, answerPrompt, stub,
} from './lib/settings-fixture.mjs';

const MB = 1 << 20;

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function gameNames(page) {
  return page.evaluate(() => GAMES.map(g => g.name));
}

function libRows(page) {
  return page.locator('#libList .librow').evaluateAll(rows => rows.map(r => {
    const p = r.querySelector('.libpath');
    return p ? p.dataset.tip || p.getAttribute('title') : r.textContent;
  }));
}

// So that the next toast with the same text is told apart from this one.
function clearToast(page) {
  return page.evaluate(() => { const t = document.getElementById('toast'); t.classList.remove('on'); t.textContent = ''; });
}

// A page whose native window bridge chooses `window.__pick` (a promise of a
// path; "" means cancelled).
function withBridge(p) {
  return p.addInitScript(() => {
    window.__pick = '';
    window.__picks = 0;
    window.hostApi = { pick_folder: async () => { window.__picks++; return window.__pick; } };
  });
}

describe('library folders and the archive folder', () => {
  let env;
  let extra;
  let archive;
  before(async () => {
    extra = tempDir('vyr-extra-');
    makeGame(extra, 'Quiet Days');
    archive = tempDir('vyr-archive-');
    env = await setup({ games: ['Moonlit Tales'] });
  });
  after(async () => {
    await env?.close();
    for (const d of [extra, archive]) if (d) fs.rmSync(d, { recursive: true, force: true });
  });

  test('a typed library folder adds its games; refused paths change nothing; removing drops them', async () => {
    const page = await openPage(env);
    await openDrawer(page, 'library');
    assert.deepEqual(await libRows(page), ['App folder (always scanned)']);

    await page.click('#btnAddLib');
    assert.deepEqual(await answerPrompt(page, extra), { title: 'Folder path', max: '400' });
    await waitToast(page, 'Library added');
    assert.deepEqual(storedPrefs(env.base).libraries, [extra]);
    assert.deepEqual(await gameNames(page), ['Moonlit Tales', 'Quiet Days']);
    assert.equal(await page.locator('#grid [data-k]').count(), 2);
    assert.deepEqual(await libRows(page), ['App folder (always scanned)', extra]);

    // path typed, the reason shown
    const missing = path.join(extra, 'Missing');
    const REFUSED = [
      [extra, 'Already added'],
      [extra + '/', 'Already added'],
      [path.join(extra, '..', path.basename(extra)), 'Already added'],
      [env.base, 'Already added'],
      [missing, 'Folder not found: ' + missing],
      ['Games/Extra', "Enter the folder's full path"],
    ];
    for (const [typed, why] of REFUSED) {
      await clearToast(page);
      await page.click('#btnAddLib');
      await answerPrompt(page, typed);
      await waitToast(page, why);
      assert.deepEqual(storedPrefs(env.base).libraries, [extra], typed);
      assert.deepEqual(await libRows(page), ['App folder (always scanned)', extra], typed);
    }
    // A cancelled prompt asks nothing of the program.
    let checks = 0;
    page.on('request', r => { if (new URL(r.url()).pathname === '/checkfolder') checks++; });
    await page.click('#btnAddLib');
    await answerPrompt(page, null);
    assert.equal(checks, 0);

    // This window sends its preferences once more as it closes (the list
    // with the folder): let that land before another window removes the
    // folder, or the late copy would put it back.
    const cfg = path.join(env.base, '.vyrlibrary.json');
    const written = fs.statSync(cfg).mtimeMs;
    await page.context().close();
    await until(() => fs.statSync(cfg).mtimeMs !== written, { timeoutMs: 2000, what: 'the last save' }).catch(() => {});

    // The list comes back with the page.
    const again = await openPage(env);
    await openDrawer(again, 'library');
    assert.deepEqual(await libRows(again), ['App folder (always scanned)', extra]);
    await again.click('#libList .libdel');
    await waitToast(again, 'Library removed');
    assert.deepEqual(storedPrefs(env.base).libraries, []);
    assert.deepEqual(await gameNames(again), ['Moonlit Tales']);
    assert.deepEqual(await libRows(again), ['App folder (always scanned)']);
    assert.deepEqual([...page.errors, ...again.errors], []);
    await again.context().close();
  });

  test('in the native window the chooser gives the folder; a cancelled chooser falls back to typing', async () => {
    const page = await openPage(env, { beforeGoto: withBridge });
    await openDrawer(page, 'library');
    await page.evaluate(p => { window.__pick = p; }, extra);
    await page.click('#btnAddLib');
    await waitToast(page, 'Library added');
    assert.equal(await page.isVisible('#promptOv'), false, 'no prompt when the chooser answered');
    assert.deepEqual(storedPrefs(env.base).libraries, [extra]);

    await page.evaluate(() => { window.__pick = ''; });
    await page.click('#btnAddLib');
    await answerPrompt(page, null);
    assert.equal(await page.evaluate(() => window.__picks), 2);

    await page.click('#libList .libdel');
    await waitToast(page, 'Library removed');
    assert.deepEqual(storedPrefs(env.base).libraries, []);
    await page.context().close();
  });

  test('the archive folder: set when it exists, shown in the hint, back to the default', async () => {
    const DEFAULT_HINT = 'Archives are saved next to each game. Set a folder (e.g. on an HDD) to move them off your game drive.';
    const page = await openPage(env);
    await openDrawer(page, 'storage');
    assert.equal(await page.textContent('#archDirHint'), DEFAULT_HINT);
    assert.equal(await page.isVisible('#btnArchDirClear'), false);

    const missing = path.join(archive, 'nope');
    await page.click('#btnArchDir');
    assert.deepEqual(await answerPrompt(page, missing), { title: 'Archive folder path', max: '400' });
    await waitToast(page, 'Folder not found: ' + missing);
    assert.equal(storedPrefs(env.base).archiveDir, undefined);

    await page.click('#btnArchDir');
    await answerPrompt(page, archive);
    await waitToast(page, 'Archive location set');
    assert.equal(await page.textContent('#archDirHint'), 'New archives are moved to: ' + archive);
    assert.equal(await page.isVisible('#btnArchDirClear'), true);
    assert.equal(storedPrefs(env.base).archiveDir, archive);

    const again = await openPage(env, { beforeGoto: withBridge });
    await openDrawer(again, 'storage');
    assert.equal(await again.textContent('#archDirHint'), 'New archives are moved to: ' + archive);
    // A cancelled chooser ends there.
    await again.click('#btnArchDir');
    await until(() => again.evaluate(() => window.__picks === 1), { what: 'the chooser' });
    assert.equal(await again.isVisible('#promptOv'), false);
    await again.click('#btnArchDirClear');
    await waitToast(again, 'Archives will be saved next to each game');
    assert.equal(await again.textContent('#archDirHint'), DEFAULT_HINT);
    assert.equal(await again.isVisible('#btnArchDirClear'), false);
    assert.equal(storedPrefs(env.base).archiveDir, '');
    await page.context().close();
    await again.context().close();
  });
  test('Refresh finds a game that appeared since the page loaded', async () => {
    const page = await openPage(env);
    const late = makeGame(env.base, 'Late Arrival');
    try {
      await openDrawer(page, 'library');
      await page.click('#btnRefreshLib');
      await waitToast(page, 'Library refreshed, 2 games');
      assert.deepEqual((await gameNames(page)).sort(), ['Late Arrival', 'Moonlit Tales']);
    } finally {
      fs.rmSync(late, { recursive: true, force: true });
    }
    await page.context().close();
  });
});

describe('the junk sweep of the whole library', () => {
  let env;
  before(async () => { env = await setup({ games: ['Moonlit Tales', 'Star Haven'] }); });
  after(async () => { await env?.close(); });

  test('the scan shows that it works, then the total; Clean all cleans one game after the other', async () => {
    const page = await openPage(env);
    let release;
    const gate = new Promise(r => { release = r; });
    await stub(page, '/junkscanall', async () => {
      await gate;
      return { total: 3 * MB, games: [{ i: 1, name: 'Star Haven', bytes: 2 * MB }, { i: 0, name: 'Moonlit Tales', bytes: MB }] };
    });
    const events = [];
    await stub(page, '/junkclean', async url => {
      const i = url.searchParams.get('i');
      events.push('start ' + i);
      await new Promise(r => setTimeout(r, 200));
      events.push('end ' + i);
      return i === '1' ? { freed: 2 * MB } : 500;
    });
    let refreshes = 0;
    page.on('request', r => { if (new URL(r.url()).pathname === '/refresh') refreshes++; });

    await openDrawer(page, 'storage');
    assert.equal(await page.textContent('#junkState'), 'Find removable junk across your games');
    await page.click('#btnScanJunk');
    await page.waitForFunction(() => document.getElementById('junkState').textContent === 'Scanning…');
    assert.equal(await page.isDisabled('#btnScanJunk'), true);
    assert.equal(await page.evaluate(() => document.getElementById('junkRow').classList.contains('busy')), true);
    // The page goes on answering meanwhile.
    await page.click('.setnav[data-pane="general"]');
    await page.click('.setnav[data-pane="storage"]');
    release();
    await page.waitForFunction(() => document.getElementById('junkState').textContent === '3.0 MB in 2 games');
    assert.equal(await page.textContent('#btnScanJunk'), 'Clean all');

    // Cancelled: nothing is cleaned.
    await page.click('#btnScanJunk');
    await page.waitForSelector('#confirmOv.on');
    assert.equal(await page.textContent('#confirmMsg'),
      'Delete all removable junk from 2 games? Saves and game data are never touched.');
    assert.equal(await page.textContent('#confirmOk'), 'Delete');
    await page.click('#confirmCancel');
    assert.deepEqual(events, []);

    await page.click('#btnScanJunk');
    await page.click('#confirmOk');
    await page.waitForFunction(() => document.getElementById('junkState').textContent === 'Cleaning…');
    await page.waitForFunction(() => document.getElementById('junkState').textContent.startsWith('Freed'), null, { timeout: 20000 });
    assert.equal(await page.textContent('#junkState'), 'Freed 2.0 MB · 1 game could not be cleaned');
    assert.deepEqual(events, ['start 1', 'end 1', 'start 0', 'end 0']);
    assert.equal(await page.isVisible('#btnScanJunk'), false);
    await until(() => refreshes === 1, { what: 'the library reload' });

    // The next opening starts over.
    await page.keyboard.press('Escape');
    await openDrawer(page, 'storage');
    assert.equal(await page.textContent('#junkState'), 'Find removable junk across your games');
    assert.equal(await page.textContent('#btnScanJunk'), 'Scan');
    assert.equal(await page.isVisible('#btnScanJunk'), true);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('what each scan reply shows', async () => {
    const page = await openPage(env);
    let reply;
    await stub(page, '/junkscanall', () => reply);
    // scan reply (undefined: the program's own answer), the text, the button
    const CASES = [
      [{ total: 0, games: [] }, "No junk found, you're clean", null],
      [{ total: 1536, games: [{ i: 1, name: 'Star Haven', bytes: 1536 }] }, '2 KB in 1 game', 'Clean all'],
      [500, 'Scan failed', 'Scan'],
      [{ total: 'lots' }, 'Scan failed', 'Scan'],
      [undefined, "No junk found, you're clean", null],
    ];
    for (const [r, text, button] of CASES) {
      reply = r;
      await openDrawer(page, 'storage');
      await page.click('#btnScanJunk');
      await page.waitForFunction(() => !document.getElementById('junkRow').classList.contains('busy'));
      assert.equal(await page.textContent('#junkState'), text, JSON.stringify(r));
      assert.equal(await page.isVisible('#btnScanJunk'), !!button);
      if (button) assert.equal(await page.textContent('#btnScanJunk'), button);
      await page.keyboard.press('Escape');
    }
    await page.context().close();
  });
});

describe('backup export and import', () => {
  let env;
  let desk;
  before(async () => {
    desk = tempDir('vyr-desk-');
    env = await setup({
      games: ['Moonlit Tales', 'Star Haven'],
      config: { _prefs: { sort: 'added', settings: { motion: false } }, 'moonlit tales': { notes: 'kept', fav: true } },
    }, { env: { XDG_DESKTOP_DIR: desk } });
  });
  after(async () => {
    await env?.close();
    if (desk) fs.rmSync(desk, { recursive: true, force: true });
  });

  test('export, change, import: the data is back, and a later save keeps it', async () => {
    const file = path.join(desk, 'VYR-Library-backup.json');
    const page = await openPage(env);
    await openDrawer(page, 'backup');
    await page.click('#btnExport');
    await waitToast(page, 'Backup saved: ' + file);
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8'))['moonlit tales'].notes, 'kept');

    // Change a preference, a setting and a game.
    await page.evaluate(async () => {
      PREFS.sort = 'name';
      settings.motion = true;
      await saveSettings();
      const i = GAMES.findIndex(g => g.name === 'Moonlit Tales');
      await fetch('/setnotes?i=' + i, { method: 'POST', body: 'changed' });
      await fetch('/setfav?i=' + i + '&v=0', { method: 'POST' });
    });
    await waitStored(env.base, p => p.sort === 'name' && p.settings?.motion === true, 'the changed preferences');

    await Promise.all([page.waitForEvent('load'), page.setInputFiles('#importFile', file)]);
    await page.evaluate(() => document.getElementById('bootAnim')?.remove());
    await waitToast(page, 'Library data imported');
    const seen = await page.evaluate(() => {
      const g = GAMES.find(x => x.name === 'Moonlit Tales');
      return { sort: PREFS.sort, motion: settings.motion, notes: g.notes, fav: !!g.fav };
    });
    assert.deepEqual(seen, { sort: 'added', motion: false, notes: 'kept', fav: true });
    // Leaving the old page wrote nothing back.
    assert.equal(storedPrefs(env.base).sort, 'added');

    await openDrawer(page, 'general');
    await page.click('#tglTray');
    await waitStored(env.base, p => p.settings?.tray === true, 'the next save');
    const stored = storedPrefs(env.base);
    assert.equal(stored.sort, 'added');
    assert.equal(stored.settings.motion, false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a file that is no backup, a failed import and a failed export say so', async () => {
    const page = await openPage(env);
    await openDrawer(page, 'backup');
    const before = fs.readFileSync(path.join(env.base, '.vyrlibrary.json'), 'utf8');
    const bad = path.join(desk, 'bad.json');
    for (const content of ['not json at all', '[1, 2, 3]']) {
      fs.writeFileSync(bad, content);
      await clearToast(page);
      await page.setInputFiles('#importFile', bad);
      await waitToast(page, 'Import failed: invalid file');
      // Emptied, so the same file can be chosen again.
      assert.equal(await page.inputValue('#importFile'), '');
    }
    await stub(page, '/import', () => 500);
    fs.writeFileSync(bad, '{}');
    await clearToast(page);
    await page.setInputFiles('#importFile', bad);
    await waitToast(page, 'Import failed: invalid file');
    assert.equal(fs.readFileSync(path.join(env.base, '.vyrlibrary.json'), 'utf8'), before);

    await stub(page, '/export', () => 500);
    await page.click('#btnExport');
    await waitToast(page, 'Export failed');
    await page.context().close();
  });
});
