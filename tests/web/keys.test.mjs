// The page's keyboard in a real browser against the real program: the
// command palette (ranking, the most recent games, launching, restoring an
// archived game first), type-to-search and "/", the keyboard selection over
// a long grid drawn only near its visible part, Enter on cards, and keys
// that must not reach the library while something is open over it.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { until } from './lib/harness.mjs';
import { DAY, NOW, serve } from './lib/library-fixture.mjs';
import { addPictures } from './lib/detail-fixture.mjs';

// Enough filler games for a grid of many screens; their names hold no "o",
// so no query of the palette tests matches them.
const SYL = ['ka', 'li', 'mi', 'ne', 'ru', 'sa', 'ti', 've', 'we', 'zu'];
const FILLERS = [];
// With the named games, the shown list has 233 cards (a season card folds
// two), which leaves a short last row for any column count from 2 to 6.
for (let k = 0; FILLERS.length < 222; k++) {
  FILLERS.push('Filler ' + SYL[k % 10].toUpperCase()[0] + SYL[k % 10][1] + SYL[Math.floor(k / 10) % 10] +
    SYL[Math.floor(k / 100) % 10]);
}

const NAMED = ['Moonlit Tales', 'Moonlight Sonata Extended', 'A Moon Apart', 'Blue Moon', 'Midnight Oasis Online',
  'Mellow Old Orchard Nights', 'Harbor Lights', 'Paper Lanterns', 'Starfall One', 'Starfall Two', 'Zephyr Road'];

// Played times for the empty palette query: nine games, two of them at the
// same moment (the longer playtime first).
const PLAYED = {
  'paper lanterns': { played: NOW - 60, playtime: 100 },
  'harbor lights': { played: NOW - 2 * DAY, playtime: 50 },
  'zephyr road': { played: NOW - 2 * DAY, playtime: 900 },
  'blue moon': { played: NOW - 3 * DAY, playtime: 10 },
  'a moon apart': { played: NOW - 4 * DAY, playtime: 10 },
  'moonlit tales': { played: NOW - 5 * DAY, playtime: 10 },
  'starfall one': { played: NOW - 6 * DAY, playtime: 10 },
  'mellow old orchard nights': { played: NOW - 7 * DAY, playtime: 10 },
  'midnight oasis online': { played: NOW - 8 * DAY, playtime: 10 },
};

let env;

before(async () => {
  env = await serve({
    games: [...NAMED, ...FILLERS],
    prepare(base) {
      addPictures(path.join(base, 'Blue Moon'), { count: 2, cover: true });
      fs.mkdirSync(path.join(base, '_archives'));
      fs.writeFileSync(path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), 'not really a zip');
      fs.writeFileSync(path.join(base, '.vyrlibrary.json'), JSON.stringify({
        ...PLAYED,
        'harbor lights': { ...PLAYED['harbor lights'], tags: ['Moonlight'] },
        'old quest-1.0': {
          archived: {
            zip: path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), root: base, folder_name: 'Old Quest-1.0', exe: '',
            size: 4096, name: 'Old Quest', engine: 'Flash', version: '1.0', hadart: false,
          },
        },
        _series: [{ id: 1, name: 'Starfall Saga', keys: ['starfall one', 'starfall two'] }],
      }));
    },
  });
});

after(async () => { await env?.close(); });

// A page whose launches and restores are written down instead of run.
async function openPage() {
  const page = await env.open();
  await page.evaluate(() => {
    window.__launched = [];
    window.__restored = [];
    window.restoreGame = (g, play) => { window.__restored.push([g.name, play]); };
  });
  await page.route(u => new URL(u).pathname === '/launch', route => {
    const i = Number(new URL(route.request().url()).searchParams.get('i'));
    return page.evaluate(n => window.__launched.push(GAMES[n].name), i)
      .then(() => route.fulfill({ status: 200, contentType: 'text/plain', body: 'ok' }));
  });
  await page.waitForSelector('#grid .card');
  return page;
}

async function openPalette(page) {
  await page.keyboard.press('Control+k');
  await until(() => page.evaluate(() => document.activeElement === $('palInput')), { what: 'the palette input' });
}

const palNames = page => page.locator('#palList .palname').allTextContents();
const searchText = page => page.inputValue('#q');
const selected = page => page.evaluate(() => kbActive ? selIndex : -1);

// ---- Command palette ------------------------------------------------------------

describe('command palette', () => {
  test('ranks names that start with the query, contain it, hold its letters in order, then tags', async () => {
    const page = await openPage();
    await openPalette(page);
    assert.equal(await page.getAttribute('#palInput', 'placeholder'), 'Jump to a game…');
    assert.equal(await page.textContent('.palhint'), 'Enter to play');
    const cases = [
      // Shorter names first among those that start with it; an earlier
      // position first among those that contain it; ties by name.
      ['moon', ['Moonlit Tales', 'Moonlight Sonata Extended', 'A Moon Apart', 'Blue Moon', 'Mellow Old Orchard Nights',
        'Midnight Oasis Online', 'Harbor Lights']],
      ['  MOON ', ['Moonlit Tales', 'Moonlight Sonata Extended', 'A Moon Apart', 'Blue Moon', 'Mellow Old Orchard Nights',
        'Midnight Oasis Online', 'Harbor Lights']],
      ['old', ['Old Quest', 'Mellow Old Orchard Nights', 'Moonlight Sonata Extended']],
      ['qqqz', []],
    ];
    for (const [query, want] of cases) {
      await page.fill('#palInput', query);
      assert.deepEqual(await palNames(page), want, `query ${JSON.stringify(query)}`);
    }
    assert.equal(await page.textContent('#palList'), 'No games found');

    // At most eight, the first highlighted with its play mark; each row has
    // the engine and version line and a 52 x 30 thumbnail.
    await page.fill('#palInput', 'filler');
    assert.equal((await palNames(page)).length, 8);
    const rows = await page.evaluate(() => [...document.querySelectorAll('#palList .palrow')].map(el => ({
      on: el.classList.contains('on'),
      mark: getComputedStyle(el.querySelector('.palgo')).visibility,
      sub: el.querySelector('.palsub').textContent,
      want: (g => [g.engine, g.version].filter(Boolean).join(' · '))(GAMES.find(g => g.name === el.querySelector('.palname').textContent)),
      // Layout size: the palette may still be easing in.
      thumb: [el.querySelector('.palart').offsetWidth, el.querySelector('.palart').offsetHeight],
    })));
    assert.deepEqual(rows.map(r => r.on), [true, false, false, false, false, false, false, false]);
    assert.deepEqual(rows.map(r => r.mark), ['visible', 'hidden', 'hidden', 'hidden', 'hidden', 'hidden', 'hidden', 'hidden']);
    for (const r of rows) assert.equal(r.sub, r.want);
    assert.ok(rows.some(r => r.sub), 'the fake games have an engine');
    assert.deepEqual(rows[0].thumb, [52, 30]);

    // A game with art shows its picture; one without shows its initials.
    await page.fill('#palInput', 'blue moon');
    assert.match(await page.getAttribute('#palList img.palart', 'src'), /^\/art\?i=|^data:image/);
    await page.fill('#palInput', 'zephyr');
    assert.equal(await page.textContent('#palList .palph .ini'), 'ZR');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('an empty query lists the eight most recently played games', async () => {
    const page = await openPage();
    await openPalette(page);
    const want = Object.entries(PLAYED)
      .sort((a, b) => b[1].played - a[1].played || b[1].playtime - a[1].playtime)
      .slice(0, 8)
      .map(([key]) => key);
    const got = await page.evaluate(() => [...document.querySelectorAll('#palList .palname')]
      .map(el => GAMES.find(g => g.name === el.textContent).key));
    assert.deepEqual(got, want);
    assert.equal(got[1], 'zephyr road', 'the longer playtime breaks the tie');
    await page.context().close();
  });

  test('Enter, the arrow keys and a click launch the highlighted game and close the palette first', async () => {
    const page = await openPage();
    await openPalette(page);
    await page.keyboard.type('moon');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await page.locator('#palList .palrow.on .palname').allTextContents(), ['Moonlight Sonata Extended']);
    // Up from the first row stays on it.
    for (let k = 0; k < 3; k++) await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#paletteOv.on').count(), 0);
    await until(() => page.evaluate(() => window.__launched.length === 1), { what: 'the launch' });
    assert.deepEqual(await page.evaluate(() => window.__launched), ['Moonlight Sonata Extended']);
    await page.evaluate(() => hideSplash());
    await until(() => page.evaluate(() => !$('splashOv').classList.contains('on')), { what: 'the splash to end' });

    // Hovering highlights, a click launches.
    await openPalette(page);
    await page.keyboard.type('lanterns');
    await page.locator('#palList .palrow').first().hover();
    await page.locator('#palList .palrow').first().click();
    await until(() => page.evaluate(() => window.__launched.length === 2), { what: 'the second launch' });
    assert.deepEqual(await page.evaluate(() => window.__launched), ['Moonlight Sonata Extended', 'Paper Lanterns']);
    assert.deepEqual(await page.evaluate(() => window.__restored), []);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('an archived game is restored and then launched, never launched from its archive', async () => {
    const page = await openPage();
    await openPalette(page);
    await page.keyboard.type('old q');
    assert.deepEqual(await palNames(page), ['Old Quest']);
    await page.keyboard.press('Enter');
    await until(() => page.evaluate(() => window.__restored.length === 1), { what: 'the restore' });
    assert.deepEqual(await page.evaluate(() => window.__restored), [['Old Quest', true]]);
    assert.deepEqual(await page.evaluate(() => window.__launched), []);
    assert.equal(await page.locator('#paletteOv.on').count(), 0);
    await page.context().close();
  });

  test('Ctrl+K toggles it, Escape and the backdrop close it, and it stays shut while a question is asked', async () => {
    const page = await openPage();
    await openPalette(page);
    await page.keyboard.press('Control+K');
    assert.equal(await page.locator('#paletteOv.on').count(), 0);
    await openPalette(page);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#paletteOv.on').count(), 0);
    await openPalette(page);
    await page.mouse.click(20, 20);
    assert.equal(await page.locator('#paletteOv.on').count(), 0);
    // Typing in the palette never reaches the search box behind it.
    await openPalette(page);
    await page.keyboard.type('moon');
    await page.keyboard.press('Escape');
    assert.equal(await searchText(page), '');

    await page.evaluate(() => { window.__answer = confirmAsk('Delete it?'); });
    await page.keyboard.press('Control+k');
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#paletteOv.on').count(), 0);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__answer), false);
    await page.context().close();
  });

  test('opened over the lightbox, Escape closes only the palette', async () => {
    const page = await openPage();
    await page.locator('#grid .card', { hasText: 'Blue Moon' }).click();
    await page.waitForSelector('#shots .shot');
    await page.locator('#shots .shot').first().click();
    await page.waitForSelector('#lb.on');
    await openPalette(page);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#paletteOv.on').count(), 0);
    assert.equal(await page.locator('#lb.on').count(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#lb.on').count(), 0);
    assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), true);
    await page.context().close();
  });
});

// ---- Library keys ----------------------------------------------------------------

describe('keys over the library', () => {
  test('letters type into the search box and filter, space does not, "/" focuses the search box', async () => {
    const page = await openPage();
    await page.keyboard.press('o');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press(' ');
    assert.equal(await searchText(page), 'o');
    await page.keyboard.press('a');
    assert.equal(await searchText(page), 'oa');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
    await until(async () => (await page.textContent('#count')).startsWith('2 of'), { what: 'the filtered count' });

    // Typing in the box itself goes on as usual; a focused button hands a
    // letter to the box too.
    await page.keyboard.type('s');
    assert.equal(await searchText(page), 'oas');
    await until(async () => (await page.textContent('#count')).startsWith('1 of'), { what: 'the narrower count' });
    assert.deepEqual(await page.locator('#grid .card .name').allTextContents(), ['Midnight Oasis Online']);
    await page.locator('#viewBtn').focus();
    await page.keyboard.press('i');
    assert.equal(await searchText(page), 'oasi');

    // "/" selects the whole text, so the next letter replaces it.
    await page.locator('#viewBtn').focus();
    await page.keyboard.press('/');
    assert.equal(await searchText(page), 'oasi');
    assert.deepEqual(await page.evaluate(() => [q.selectionStart, q.selectionEnd, document.activeElement.id]), [0, 4, 'q']);

    // Ctrl+letter is left to the browser.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Control+b');
    assert.equal(await searchText(page), 'oasi');

    // Escape empties the search box and shows every game again.
    await page.keyboard.press('Escape');
    assert.equal(await searchText(page), '');
    assert.match(await page.textContent('#count'), /^\d[\d,.\s]* games$/);
    await page.context().close();
  });

  test('arrows, Home, End and Enter walk a long grid drawn near its visible part', async () => {
    const page = await openPage();
    const info = await page.evaluate(() => ({ cols: gridCols(), n: libItems.length, drawn: grid.querySelectorAll('[data-k]').length }));
    assert.ok(info.cols >= 2, `${info.cols} columns`);
    assert.ok(info.drawn < info.n, 'only part of the grid is drawn');
    const state = () => page.evaluate(() => {
      const el = grid.querySelector('.kbsel');
      const sc = $('scroll').getBoundingClientRect();
      const r = el ? el.getBoundingClientRect() : null;
      return {
        sel: kbActive ? selIndex : -1,
        marked: el ? Number(el.dataset.k) : -1,
        count: grid.querySelectorAll('.kbsel').length,
        inView: !!r && r.top >= sc.top - 1 && r.bottom <= sc.bottom + 1,
        name: el ? el.querySelector('.name').textContent : '',
      };
    });

    // The first arrow shows the selection on the first card in view.
    await page.keyboard.press('ArrowDown');
    let s = await state();
    assert.deepEqual([s.sel, s.marked, s.count, s.inView], [0, 0, 1, true]);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(page), 1 + info.cols);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(page), 0);
    // Up from the first row and Left from the first card stay.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await selected(page), 0);

    // End reaches the real last game of the list, far below the drawn part.
    await page.keyboard.press('End');
    s = await until(async () => { const v = await state(); return v.inView && v; }, { what: 'the last card in view' });
    assert.equal(s.sel, info.n - 1);
    assert.equal(s.marked, info.n - 1);
    assert.equal(s.count, 1);
    assert.equal(s.inView, true);
    assert.equal(s.name, 'Zephyr Road');
    // Down on the last row stays; Right at the end stays.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.equal(await selected(page), info.n - 1);
    // Up from the last card goes a row up, still in view.
    await page.keyboard.press('ArrowUp');
    s = await until(async () => { const v = await state(); return v.inView && v; }, { what: 'the card above in view' });
    assert.equal(s.sel, info.n - 1 - info.cols);

    // Home goes back to the top of the library, the rows above the grid included.
    await page.keyboard.press('Home');
    s = await until(async () => { const v = await state(); return v.inView && v; }, { what: 'the first card in view' });
    assert.equal(s.sel, 0);
    assert.equal(await page.evaluate(() => $('scroll').scrollTop), 0);

    // Down from the row above the last, into a shorter last row, lands on the last card.
    assert.notEqual(info.n % info.cols, 0, 'the last row is short');
    const lastRowStart = Math.floor((info.n - 1) / info.cols) * info.cols;
    await page.evaluate(k => setSel(k), lastRowStart - 1);
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(page), info.n - 1);

    // Enter opens the selected game; arrows do nothing while it is open.
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    const name = (await state()).name;
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.body.classList.contains('detail-open'));
    assert.equal(await page.evaluate(() => detailGame.name), name);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('End');
    assert.equal(await selected(page), 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('the list view steps one row at a time', async () => {
    const page = await openPage();
    await page.click('#viewBtn');
    await page.waitForSelector('#grid .row');
    assert.equal(await page.evaluate(() => gridCols()), 1);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(page), 2);
    assert.equal(await page.evaluate(() => grid.querySelector('.row.kbsel').dataset.k), '2');
    await page.click('#viewBtn');
    await page.context().close();
  });

  test('Enter on a season card opens the season window', async () => {
    const page = await openPage();
    const k = await page.evaluate(() => libItems.findIndex(it => it.isSeries));
    assert.ok(k >= 0);
    await page.evaluate(n => setSel(n), k);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#seriesOv.on');
    assert.equal(await page.textContent('#seriesTitle'), 'Starfall Saga');
    assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);
    // The window's Escape closes it; the library keeps its search text empty.
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#seriesOv.on').count(), 0);
    await page.context().close();
  });

  // Each opens something over the library and says how to close it again.
  const OVER = [
    ['a confirmation', p => p.evaluate(() => { confirmAsk('Delete it?'); }), '#confirmOv.on'],
    ['the season window', p => p.evaluate(() => openSeries(1)), '#seriesOv.on'],
    ['the stats view', p => p.evaluate(() => { openStats(); }), 'body.stats-open'],
    ['a drop-down', p => p.click('#sortDd .ddBtn'), '#sortDd.open'],
    ['the game menu', p => p.locator('#grid .card').nth(2).click({ button: 'right' }), '#menu.on'],
  ];

  for (const [what, open, shown] of OVER) {
    test(`keys do nothing to the library while ${what} is open`, async () => {
      const page = await openPage();
      await page.evaluate(() => setSel(1, false));
      await open(page);
      if (shown) await page.waitForSelector(shown);
      await page.evaluate(() => document.activeElement?.blur());
      for (const key of ['a', '/', 'ArrowRight', 'End', 'Enter']) await page.keyboard.press(key);
      assert.equal(await searchText(page), '');
      assert.equal(await selected(page), 1);
      assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);
      assert.notEqual(await page.evaluate(() => document.activeElement && document.activeElement.id), 'q');
      await page.context().close();
    });
  }

  test('Escape closes a drop-down before it empties the search box', async () => {
    const page = await openPage();
    await page.keyboard.type('filler');
    await page.click('#sortDd .ddBtn');
    await page.waitForSelector('#sortDd.open');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.dd.open').count(), 0);
    assert.equal(await searchText(page), 'filler');
    await page.keyboard.press('Escape');
    assert.equal(await searchText(page), '');
    await page.context().close();
  });

  test('with the settings drawer over the detail view, Escape closes only the drawer', async t => {
    const page = await openPage();
    if (!(await page.evaluate(() => typeof openSettingsDrawer === 'function'))) {
      t.skip('this build has no settings drawer');
      await page.context().close();
      return;
    }
    await page.locator('#grid .card', { hasText: 'A Moon Apart' }).click();
    await page.waitForFunction(() => document.body.classList.contains('detail-open'));
    await page.evaluate(() => openSettingsDrawer());
    await page.waitForSelector('#setOv.on');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#setOv.on').count(), 0);
    assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);
    await page.context().close();
  });
});
