// The settings drawer in a real browser: opening and closing it, every
// setting written to the stored preferences and read back after a reload,
// the requests that follow a change (tray, notification, overlay), the
// hotkey capture and the search across panes.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { setup, sleep, until } from './lib/harness.mjs';
import { addPictures } from './lib/detail-fixture.mjs';
import {
  openPage, openDrawer, storedPrefs, waitStored, setSlider, isOn, visibleRows,
} from './lib/settings-fixture.mjs';

const TOGGLES = ['tglTray', 'tglDesktopNotify', 'tglIdlePause', 'tglBg', 'tglBgCycle', 'tglMotion', 'tglCinematic',
  'tglOverlay', 'tglArchived', 'tglAutoUpdate'];

describe('the settings drawer', () => {
  let env;
  before(async () => {
    // An odd stored cycle, as an older build or a hand edit may leave it.
    env = await setup({ games: ['Moonlit Tales', 'Star Haven'], config: { _prefs: { settings: { bgCycleSecs: 95 } } } });
  });
  after(async () => { await env?.close(); });

  test('opens from the account menu on General, closes by ×, backdrop and Escape', async () => {
    const page = await openPage(env);
    assert.deepEqual(await page.locator('#acctMenu .ddItem').allTextContents(), ['Stats', 'Settings', 'Sign in', 'Create account']);
    await openDrawer(page);
    assert.equal(await page.locator('#acctDd.open').count(), 0, 'the menu closes first');
    assert.equal(await page.textContent('#setPaneTitle'), 'General');
    assert.deepEqual(await page.locator('.setnav:visible').allTextContents(),
      ['General', 'Appearance', 'Overlay', 'Library', 'Security', 'Storage', 'Backup', 'Updates']);
    assert.equal(await page.isVisible('#navAccount'), false, 'no Account pane while signed out');
    assert.equal(await page.textContent('#updCur'), await page.evaluate(() => APP_VERSION));

    await page.click('.setnav[data-pane="storage"]');
    assert.equal(await page.textContent('#setPaneTitle'), 'Storage');
    assert.deepEqual(await page.locator('.setpane.on').evaluateAll(ps => ps.map(p => p.dataset.pane)), ['storage']);

    await page.click('#setClose');
    assert.equal(await page.isVisible('#setOv'), false);
    await openDrawer(page);
    assert.equal(await page.textContent('#setPaneTitle'), 'General', 'each opening starts on General');
    await page.click('#setDrawer', { position: { x: 400, y: 300 } });
    assert.equal(await page.isVisible('#setOv'), true, 'a click inside stays open');
    await page.mouse.click(10, 10);
    assert.equal(await page.isVisible('#setOv'), false, 'the backdrop closes it');
    await openDrawer(page);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#setOv'), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a cycle stored off the minute is shown and saved as whole minutes', async () => {
    const page = await openPage(env);
    await openDrawer(page, 'appearance');
    assert.equal(await page.inputValue('#setCycle'), '120');
    assert.equal(await page.textContent('#cycleLbl'), '2m');
    await waitStored(env.base, p => p.settings?.bgCycleSecs === 120, 'the corrected cycle');
    await page.context().close();
  });

  test('every setting is stored as it changes and comes back after a reload', async () => {
    const page = await openPage(env);
    // The program is slow to answer saves here: a request that must wait
    // for the save shows up after the answer.
    const log = [];
    await page.route(u => new URL(u).pathname === '/setprefs', async route => {
      await sleep(250);
      await route.continue();
    });
    page.on('response', r => {
      if (new URL(r.url()).pathname === '/setprefs') log.push(['saved', JSON.parse(r.request().postData()).settings]);
    });
    page.on('request', r => {
      const u = new URL(r.url());
      if (['/settray', '/notify', '/overlay_config'].includes(u.pathname)) log.push([u.pathname + u.search, r.postData()]);
    });

    await openDrawer(page);
    for (const id of TOGGLES) {
      const pane = await page.evaluate(i => document.getElementById(i).closest('.setpane').dataset.pane, id);
      await page.click(`.setnav[data-pane="${pane}"]`);
      await page.click('#' + id);
    }
    await page.click('.setnav[data-pane="appearance"]');
    await setSlider(page, 'setCycle', 180);
    await setSlider(page, 'setBlur', 10);
    await setSlider(page, 'setScale', 110);
    assert.equal(await page.textContent('#cycleLbl'), '3m');
    assert.equal(await page.textContent('#scaleLbl'), '110%');
    await page.click('.setnav[data-pane="overlay"]');
    await page.click('#overlayHotkey');
    await page.keyboard.press('Control+Shift+F5');
    assert.equal(await page.textContent('#overlayHotkey'), 'Ctrl + Shift + F5');

    const want = {
      tray: true, desktopNotify: true, idlePause: false, bg: false, bgCycle: true, motion: false, detailStyle: 'classic',
      overlay: true, showArchived: false, autoUpdate: true, bgCycleSecs: 180, blur: 10, uiScale: 110,
      overlayHotkey: 'ctrl+shift+f5',
    };
    await waitStored(env.base, p => Object.entries(want).every(([k, v]) => p.settings?.[k] === v), 'every setting');
    // Applied at once, without a reload.
    assert.equal(await page.evaluate(() => document.body.classList.contains('reduce-motion')), true);
    assert.equal(await page.evaluate(() => document.body.classList.contains('dv-cinematic')), false);
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1.1');

    // The tray follows either switch; the first notification and the overlay
    // reload wait for the save that enables them. They are sent once the
    // page has the save's answer, which can come after the file shows it:
    // wait for them (the assertions below still fail when one never comes).
    const overlayCount = () => log.filter(e => e[0] === '/overlay_config').length;
    await until(() => overlayCount() >= 2 && log.some(e => e[0] === '/notify'),
      { timeoutMs: 10000, what: 'the overlay reloads and the notification' }).catch(() => {});
    const at = pred => log.findIndex(pred);
    const savedWith = (k, v) => at(e => e[0] === 'saved' && e[1]?.[k] === v);
    assert.deepEqual(log.filter(e => e[0].startsWith('/settray')).map(e => e[0]), ['/settray?on=1', '/settray?on=1']);
    const notify = at(e => e[0] === '/notify');
    assert.deepEqual(JSON.parse(log[notify][1]),
      { title: 'Desktop notifications on', body: 'You will see friend and update alerts here.' });
    assert.ok(notify > savedWith('desktopNotify', true), 'the notification after the save');
    const overlayCalls = log.map((e, k) => e[0] === '/overlay_config' ? k : -1).filter(k => k >= 0);
    assert.equal(overlayCalls.length, 2);
    assert.ok(overlayCalls[0] > savedWith('overlay', true), 'overlay switch: after its save');
    assert.ok(overlayCalls[1] > savedWith('overlayHotkey', 'ctrl+shift+f5'), 'hotkey: after its save');
    assert.deepEqual(page.errors, []);
    await page.context().close();

    const again = await openPage(env);
    assert.equal(await again.evaluate(() => document.body.classList.contains('reduce-motion')), true);
    assert.equal(await again.evaluate(() => document.body.classList.contains('dv-cinematic')), false);
    assert.equal(await again.evaluate(() => document.documentElement.style.zoom), '1.1');
    await openDrawer(again);
    for (const id of TOGGLES) {
      const expect = !['tglIdlePause', 'tglBg', 'tglMotion', 'tglCinematic', 'tglArchived'].includes(id);
      assert.equal(await isOn(again, id), expect, id);
    }
    assert.equal(await again.inputValue('#setCycle'), '180');
    assert.equal(await again.textContent('#cycleLbl'), '3m');
    assert.equal(await again.inputValue('#setBlur'), '10');
    assert.equal(await again.inputValue('#setScale'), '110');
    assert.equal(await again.textContent('#scaleLbl'), '110%');
    assert.equal(await again.textContent('#overlayHotkey'), 'Ctrl + Shift + F5');
    assert.deepEqual(again.errors, []);
    await again.context().close();
  });

  test('hotkey capture: modifiers in a fixed order, unusable keys go on capturing', async () => {
    const page = await openPage(env);
    await openDrawer(page, 'overlay');
    // keys pressed in one capture, the hotkey stored and its label
    const CASES = [
      [['Control+Shift+F5'], 'ctrl+shift+f5', 'Ctrl + Shift + F5'],
      [['Alt+Enter', 'Shift', 'Control', 'Insert', 'Shift+Alt+Control+KeyK'], 'ctrl+alt+shift+k', 'Ctrl + Alt + Shift + K'],
      [['Shift+Space'], 'shift+space', 'Shift + Space'],
      [['Alt+Tab'], 'alt+tab', 'Alt + Tab'],
      // Shift makes "!" of the 1 key: the key is what counts.
      [['Shift+Digit1'], 'shift+1', 'Shift + 1'],
      [['Meta+KeyQ'], 'q', 'Q'],
      [['F12'], 'f12', 'F12'],
    ];
    for (const [keys, stored, label] of CASES) {
      await page.click('#overlayHotkey');
      assert.equal(await page.textContent('#overlayHotkey'), 'Press keys...');
      for (const k of keys.slice(0, -1)) {
        await page.keyboard.press(k);
        assert.equal(await page.textContent('#overlayHotkey'), 'Press keys...', `${k} keeps capturing`);
        assert.equal(await page.evaluate(() => document.getElementById('overlayHotkey').classList.contains('cap')), true);
      }
      await page.keyboard.press(keys.at(-1));
      assert.equal(await page.textContent('#overlayHotkey'), label, keys.join(' '));
      await waitStored(env.base, p => p.settings?.overlayHotkey === stored, stored);
    }

    // Escape and a second click end a capture without a change, and the
    // keys never reach the page: Escape leaves the drawer open.
    for (const end of ['Escape', 'click']) {
      await page.click('#overlayHotkey');
      if (end === 'Escape') await page.keyboard.press('Escape');
      else await page.click('#overlayHotkey');
      assert.equal(await page.textContent('#overlayHotkey'), 'F12', end);
      assert.equal(await page.evaluate(() => document.getElementById('overlayHotkey').classList.contains('cap')), false);
      assert.equal(await page.isVisible('#setOv'), true, end);
    }
    await page.keyboard.press('KeyW');
    assert.equal(await page.textContent('#overlayHotkey'), 'F12', 'no capture after it ended');
    assert.equal(storedPrefs(env.base).settings.overlayHotkey, 'f12');
    await page.context().close();
  });

  test('the search shows the matching rows of every pane and nothing else', async () => {
    const page = await openPage(env);
    await openDrawer(page, 'library');
    // query, the rows left (their labels), in pane order
    const CASES = [
      ['saves', ['Find removable junk across your games', 'Backup & restore']],
      ['  TRAY ', ['Minimize to tray when closed', 'Desktop notifications']],
      ['blur', ['Background blur']],
      ['no such setting', []],
    ];
    for (const [query, rows] of CASES) {
      await page.fill('#setSearch', query);
      assert.deepEqual(await visibleRows(page), rows, query);
      assert.equal(await page.evaluate(() => document.body.classList.contains('set-searching')), true);
      // Groups without a row on screen go, and with them their labels; hints
      // and the library list are hidden while searching.
      const shownGroups = await page.locator('#setBody .setgrp:visible').count();
      const groupsWithRows = await page.evaluate(() => [...document.querySelectorAll('#setBody .setgrp')]
        .filter(g => [...g.querySelectorAll('.setrow')].some(r => r.getClientRects().length)).length);
      assert.equal(shownGroups, groupsWithRows, query);
      assert.equal(await page.locator('#setBody .sethint:visible, #setBody .setlbl:visible, #libList:visible').count(), 0);
    }
    // The rail is dimmed and takes no clicks while searching.
    await page.fill('#setSearch', 'saves');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.setrail')).pointerEvents), 'none');

    await page.fill('#setSearch', '');
    assert.equal(await page.evaluate(() => document.body.classList.contains('set-searching')), false);
    assert.deepEqual(await visibleRows(page), ['Rescan for new, updated or removed games', 'Show archived games',
      'Add a library folder']);
    assert.equal(await page.isVisible('#libList'), true);

    // Opening the drawer again clears the search.
    await page.fill('#setSearch', 'saves');
    await page.keyboard.press('Escape');
    await openDrawer(page);
    assert.equal(await page.inputValue('#setSearch'), '');
    assert.equal(await page.evaluate(() => document.body.classList.contains('set-searching')), false);
    assert.deepEqual(await visibleRows(page), ['Minimize to tray when closed', 'Desktop notifications',
      'Pause playtime while idle']);
    await page.context().close();
  });
});

describe('the background', () => {
  let env;
  before(async () => {
    env = await setup({
      games: ['Moonlit Tales', 'Star Haven'],
      prepare: base => addPictures(path.join(base, 'Star Haven'), { count: 2, w: 320, h: 180 }),
    });
  });
  after(async () => { await env?.close(); });

  // The drawn picture's size and the number of screenshot requests so far.
  function bgState(page) {
    return page.evaluate(async () => {
      const el = document.getElementById('bg');
      const m = /^url\("(.*)"\)$/.exec(el.style.backgroundImage);
      const out = { on: el.classList.contains('on'), jpeg: !!m && m[1].startsWith('data:image/jpeg'), url: m ? m[1] : '' };
      if (out.jpeg) {
        const img = new Image();
        img.src = m[1];
        await img.decode();
        out.size = [img.naturalWidth, img.naturalHeight];
      }
      return out;
    });
  }

  test('a blurred screenshot of a game, redrawn on a new blur, gone when switched off, changed by the cycle', async () => {
    const shots = [];
    // Every picture the page asks the program for.
    const page = await openPage(env, {
      beforeGoto: p => p.route(u => ['/shot', '/background'].includes(new URL(u).pathname), route => {
        shots.push(new URL(route.request().url()));
        return route.continue();
      }),
    });
    await page.waitForFunction(() => document.getElementById('bg').classList.contains('on'), null, { timeout: 20000 });
    const first = await bgState(page);
    assert.equal(first.jpeg, true);
    assert.deepEqual(first.size, [320, 180]);
    // Only the game with screenshots is asked, never the program's pool.
    const key = await page.evaluate(() => GAMES.find(g => g.name === 'Star Haven').key);
    assert.ok(shots.length > 0);
    for (const u of shots) {
      assert.equal(u.pathname, '/shot');
      assert.equal(u.searchParams.get('k'), key);
      assert.ok(['0', '1'].includes(u.searchParams.get('n')), u.search);
    }

    await openDrawer(page, 'appearance');
    await setSlider(page, 'setBlur', 14);
    await page.waitForFunction(u => document.getElementById('bg').style.backgroundImage !== 'url("' + u + '")', first.url,
      { timeout: 20000 });
    assert.equal((await bgState(page)).jpeg, true);

    // Each new picture is drawn afresh; a picture seen before comes from
    // the page's own store of pictures, without a request, so what is
    // watched is the drawing itself.
    const wiped = () => page.evaluate(() => { document.getElementById('bg').style.backgroundImage = ''; });
    const drawn = () => page.waitForFunction(() => {
      const el = document.getElementById('bg');
      return el.classList.contains('on') && el.style.backgroundImage.startsWith('url("data:image/jpeg');
    }, null, { timeout: 20000 });
    await page.click('#tglBg');
    assert.equal((await bgState(page)).on, false);
    await wiped();
    await sleep(300);
    assert.equal(await page.evaluate(() => document.getElementById('bg').style.backgroundImage), '', 'off draws nothing');
    await page.click('#tglBg');
    await drawn();

    // A short cycle (as short as it may go) brings new pictures unasked.
    await page.evaluate(() => { settings.bgCycle = true; settings.bgCycleSecs = 1; updateBgCycle(); });
    for (let k = 0; k < 2; k++) {
      await wiped();
      await drawn();
    }
    for (const u of shots) assert.equal(u.pathname, '/shot');
    await page.evaluate(() => { settings.bgCycle = false; updateBgCycle(); });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
