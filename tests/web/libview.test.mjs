// The library view in a real browser: grid and list with the card size,
// choices across a restart, season cards, the home cards and the "Recently
// played" row, clicks, the drawing of long lists, the greeting and the small
// functions other views use.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeLibrary, startServer, launchBrowser, waitReady, until } from './lib/harness.mjs';
import { DAY, NOW, serve, shownNames, pickFromDropdown } from './lib/library-fixture.mjs';

// ---- Grid, list, card size -------------------------------------------------------

describe('grid, list and the card size', () => {
  let env;
  before(async () => {
    env = await serve({ games: ['Moonlit Tales', 'Summer Nights', 'Eternum'] });
  });
  after(async () => { await env?.close(); });

  test('list view and card size survive a reload', async () => {
    const page = await env.open();
    assert.equal(await page.locator('#grid .card').count(), 3);
    assert.equal(await page.locator('#viewBtn').getAttribute('data-tip') ?? await page.locator('#viewBtn').getAttribute('title'),
      'Toggle list / grid view');
    await page.click('#viewBtn');
    assert.equal(await page.locator('#grid .row').count(), 3);
    assert.equal(await page.locator('#grid .card').count(), 0);
    assert.deepEqual(await page.locator('#grid .row .rplay').allTextContents(), ['Play', 'Play', 'Play']);
    assert.deepEqual(await page.locator('#grid .row .sub').allTextContents(), ['Never played', 'Never played', 'Never played']);
    await page.click('#viewBtn');
    await page.$eval('#sizeRange', el => { el.value = '281'; el.dispatchEvent(new Event('input', { bubbles: true })); });
    assert.equal(await page.evaluate(() => grid.style.getPropertyValue('--card-min')), '281px');
    await page.click('#viewBtn');
    // The slider saves 400 ms after it stops.
    await until(() => env.config()._prefs?.size === 281 && env.config()._prefs?.view === 'list', { what: 'saved view and size' });
    await page.context().close();

    const again = await env.open();
    assert.equal(await again.locator('#grid .row').count(), 3);
    assert.equal(await again.inputValue('#sizeRange'), '281');
    assert.equal(await again.evaluate(() => grid.style.getPropertyValue('--card-min')), '281px');
    await again.click('#viewBtn');
    assert.equal(await again.locator('#grid .card').count(), 3);
    const w = await again.locator('#grid .card').first().evaluate(el => el.getBoundingClientRect().width);
    assert.ok(w >= 281, `a card is ${w} px wide`);
    await until(() => env.config()._prefs?.view === 'grid', { what: 'the saved grid view' });
    await again.context().close();
  });

  test('the slider range follows the window, and a large saved size means the largest', async () => {
    const page = await env.open({ viewport: { width: 1360, height: 860 } });
    const state = () => page.evaluate(() => {
      const W = $('scroll').clientWidth - 88;
      return { max: Number($('sizeRange').max), size: Number($('sizeRange').value), want: Math.max(320, Math.min(780, Math.floor((W - 60) / 3))) };
    });
    let s = await state();
    assert.equal(s.max, s.want);
    // 480 or more is shown at the three-column maximum.
    await page.evaluate(() => { PREFS.size = 480; initLibrary(); });
    s = await state();
    assert.equal(s.size, s.max);
    assert.equal(await page.evaluate(() => gridCols()), 3);
    const wide = s.max;

    // Shrinking lowers the size; growing again does not raise it.
    await page.setViewportSize({ width: 1000, height: 860 });
    await until(async () => (await state()).max < wide, { what: 'the smaller maximum' });
    s = await state();
    assert.equal(s.size, s.max);
    const small = s.size;
    await page.setViewportSize({ width: 1360, height: 860 });
    await until(async () => (await state()).max === wide, { what: 'the larger maximum' });
    assert.equal((await state()).size, small);
    await page.context().close();
  });

  test('cards enter one after another on the first render only', async () => {
    const page = await env.open();
    const first = await page.evaluate(() => [...document.querySelectorAll('#grid .card')]
      .map(el => [el.classList.contains('enter'), el.style.getPropertyValue('--d')]));
    assert.deepEqual(first, [[true, '0.00s'], [true, '0.03s'], [true, '0.06s']]);
    assert.match(await page.evaluate(() => makeCard(GAMES[0], 40, true)), /--d:0\.72s/);
    await page.evaluate(() => render());
    assert.equal(await page.locator('#grid .card.enter').count(), 0);
    await page.context().close();
  });

  test('the placeholder matches genStyle and shows the initials', async () => {
    const page = await env.open();
    const same = await page.evaluate(() => [...document.querySelectorAll('#grid .card .ph')].map(ph => {
      const probe = document.createElement('div');
      const name = ph.closest('.card').querySelector('.name').textContent;
      genStyle(probe, name);
      // Beneath the light from the top right, in the accent colour at 22 %,
      // lies genStyle's gradient.
      const layers = ph.style.backgroundImage.split(/,\s*(?=(?:linear|radial)-gradient)/);
      const accent = document.createElement('div');
      accent.style.color = probe.style.getPropertyValue('--c1');
      const light = 'radial-gradient(80% 70% at 75% 10%, ' + accent.style.color.replace(/^rgb\((.*)\)$/, 'rgba($1, 0.22)') +
        ', transparent 70%)';
      // ...and no second light from a box of its own.
      return layers.length === 2 && layers[0] === light && layers[1] === probe.style.backgroundImage &&
        getComputedStyle(ph, '::after').content === 'none' &&
        probe.style.getPropertyValue('--c1') === ph.style.getPropertyValue('--c1') &&
        probe.style.getPropertyValue('--c2') === ph.style.getPropertyValue('--c2') &&
        ph.querySelector('.ini').textContent === initials(name);
    }));
    assert.deepEqual(same, [true, true, true]);
    await page.context().close();
  });
});

test('with reduced motion no card enters', async () => {
  const env = await serve({ games: ['Moonlit Tales', 'Eternum'], config: { _prefs: { settings: { motion: false } } } });
  try {
    const page = await env.open();
    assert.equal(await page.locator('#grid .card').count(), 2);
    assert.equal(await page.locator('#grid .card.enter, #grid .sheen').count(), 0);
    await page.context().close();
  } finally {
    await env.close();
  }
});

// ---- Season groups, home cards, clicks ----------------------------------------------

describe('season groups, home cards and clicks', () => {
  let env;
  let page;
  before(async () => {
    env = await serve({
      games: ['Moonlit Tales S1', 'Moonlit Tales S2', 'Moonlit Tales S3', 'Harbor Lights', 'Crimson Academy'],
      config: {
        'moonlit tales s1': { completed: true, played: NOW - 5 * DAY, playtime: 3000, tags: ['x'] },
        'moonlit tales s2': { completed: true, played: NOW - DAY, playtime: 600 },
        'moonlit tales s3': { completed: true, playtime: 0 },
      },
    });
    page = await env.open();
  });
  after(async () => { await env?.close(); });

  // Stubs for the functions other views provide, recording their calls.
  async function stubViews() {
    await page.evaluate(() => {
      window.calls = [];
      for (const name of ['openDetail', 'launch', 'toggleFav', 'openMenu', 'openSeries', 'openSeriesMenu']) {
        window[name] = (...args) => {
          const who = args.find(a => a && typeof a === 'object' && 'name' in a);
          window.calls.push([name, who ? who.name : args.find(a => typeof a !== 'object')]);
        };
      }
    });
  }

  test('a season group folds into one card at the place of its first member', async () => {
    const got = await page.evaluate(() => {
      SERIES = [{ id: 4, name: 'Moonlit Tales', keys: ['moonlit tales s3', 'moonlit tales s1', 'moonlit tales s2'] }];
      render();
      const cards = [...document.querySelectorAll('#grid [data-k]')];
      const s = cards.find(el => el.dataset.series !== undefined);
      const item = foldSeries(currentList()).find(x => x.isSeries);
      return {
        names: cards.map(el => el.querySelector('.name').textContent),
        count: $('count').textContent,
        sub: s.querySelector('.sub').textContent,
        done: s.querySelector('.done')?.getAttribute('title'),
        series: s.dataset.series,
        primary: GAMES[Number(s.dataset.i)].name,
        item: { count: item.count, shots: item.shots, playtime: item.playtime, played: item.played, members: item.members.map(m => m.key) },
      };
    });
    assert.deepEqual(got.names, ['Crimson Academy', 'Harbor Lights', 'Moonlit Tales']);
    assert.equal(got.count, '5 games');
    assert.equal(got.sub, '3 seasons · 1h played');
    assert.equal(got.done, 'All seasons finished');
    assert.equal(got.series, '4');
    // The latest played member gives the card its art and position.
    assert.equal(got.primary, 'Moonlit Tales S2');
    assert.deepEqual(got.item.members, ['moonlit tales s1', 'moonlit tales s2', 'moonlit tales s3']);
    assert.equal(got.item.playtime, 3600);

    // One unfinished member removes the check.
    const check = await page.evaluate(() => {
      GAMES.find(g => g.key === 'moonlit tales s3').completed = false;
      render();
      const has = !!document.querySelector('#grid [data-series] .done');
      GAMES.find(g => g.key === 'moonlit tales s3').completed = true;
      return has;
    });
    assert.equal(check, false);

    // Clicks on the series card go to the season window and its menu.
    await stubViews();
    await page.click('#grid [data-series]');
    await page.click('#grid [data-series]', { button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.calls), [['openSeries', 4], ['openSeriesMenu', 4]]);
    await page.evaluate(() => { SERIES = []; render(); });
  });

  test('the primary member: the latest played, the last one among equals', async () => {
    const got = await page.evaluate(() => {
      const m = (key, played) => ({ key, played, i: 0 });
      const primary = list => {
        SERIES = [{ id: 1, name: 'S', keys: list.map(g => g.key) }];
        return foldSeries(list)[0].key;
      };
      const out = [
        primary([m('a', 5), m('b', 5), m('c', 3)]),
        primary([m('a', 5), m('b', 3), m('c', 5)]),
        primary([m('a', 0), m('b', 0)]),
      ];
      SERIES = [];
      return out;
    });
    assert.deepEqual(got, ['b', 'c', 'b']);
  });

  test('clicks: card opens the detail view, star favourites, row plays, right-click opens the menu', async () => {
    await stubViews();
    const card = page.locator('#grid .card', { has: page.locator('.name', { hasText: 'Harbor Lights' }) });
    await card.click({ position: { x: 40, y: 80 } });
    await card.hover();
    await card.locator('.star').click();
    await card.click({ button: 'right' });
    await page.click('#viewBtn');
    await page.locator('#grid .row', { hasText: 'Crimson Academy' }).locator('.rplay').click();
    await page.locator('#grid .row', { hasText: 'Crimson Academy' }).click({ position: { x: 200, y: 30 } });
    await page.click('#viewBtn');
    assert.deepEqual(await page.evaluate(() => window.calls), [
      ['openDetail', 'Harbor Lights'], ['toggleFav', 'Harbor Lights'], ['openMenu', 'Harbor Lights'],
      ['launch', 'Crimson Academy'], ['openDetail', 'Crimson Academy'],
    ]);
  });

  test('home cards and the Recently played row', async () => {
    await stubViews();
    const home = () => page.evaluate(() => ({
      kicks: [...document.querySelectorAll('#cine .cineKick')].map(e => e.textContent),
      names: [...document.querySelectorAll('#cine .cineName')].map(e => e.textContent),
      subs: [...document.querySelectorAll('#cine .cineSub')].map(e => e.textContent),
      jump: [...document.querySelectorAll('#jumpback .jbName')].map(e => e.textContent),
      heading: !$('gridHeading').hidden,
      title: $('jumpback').querySelector('.secTitle')?.textContent,
    }));
    let h = await home();
    assert.deepEqual(h.kicks, ['Continue', "Tonight's pick"]);
    assert.equal(h.names[0], 'Moonlit Tales S2');
    assert.equal(h.subs[0], 'Played yesterday');
    assert.notEqual(h.names[1], 'Moonlit Tales S2');
    assert.deepEqual(h.jump, ['Moonlit Tales S2', 'Moonlit Tales S1']);
    assert.equal(h.heading, true);
    assert.equal(h.title, 'Recently played');

    // The pick stays across renders and reloads of the list.
    const pick = h.names[1];
    await page.evaluate(() => refreshLibrary(true));
    await page.evaluate(() => render());
    assert.equal((await home()).names[1], pick);

    // Buttons and the row.
    await page.locator('#cine .cineCard[data-cine="cont"] [data-act="play"]').click();
    await page.locator('#cine .cineCard[data-cine="pick"] .btn[data-act="details"]').click();
    await page.locator('#jumpback .jb').nth(1).click();
    await page.locator('#jumpback .jb').first().click({ button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.calls), [
      ['launch', 'Moonlit Tales S2'], ['openDetail', pick], ['launch', 'Moonlit Tales S1'], ['openMenu', 'Moonlit Tales S2'],
    ]);

    // Shuffle draws another pick.
    await page.locator('#cine .cineShuffle').click();
    const after = (await home()).names[1];
    assert.ok(after !== pick && after !== 'Moonlit Tales S2', `shuffled to ${after}`);

    // Not on other tabs, with a search, in the list view.
    for (const step of [
      () => page.locator('#ftabs .ftab', { hasText: 'Favorites' }).click(),
      () => page.fill('#q', 'lights').then(() => page.waitForFunction(() => !renderTimer)),
      () => page.click('#viewBtn'),
    ]) {
      await step();
      h = await home();
      assert.deepEqual([h.kicks, h.jump, h.heading], [[], [], false]);
      await page.click('#clearFilters').catch(() => {});
      await page.evaluate(() => { if (viewMode === 'list') $('viewBtn').click(); });
    }
  });

  test('with nothing played: no Continue card and no row, but a pick', async () => {
    const h = await page.evaluate(() => {
      const saved = GAMES.map(g => g.played);
      for (const g of GAMES) g.played = 0;
      render();
      const out = {
        kicks: [...document.querySelectorAll('#cine .cineKick')].map(e => e.textContent),
        jump: document.querySelectorAll('#jumpback .jb').length,
        heading: !$('gridHeading').hidden,
      };
      GAMES.forEach((g, k) => { g.played = saved[k]; });
      render();
      return out;
    });
    assert.deepEqual(h, { kicks: ["Tonight's pick"], jump: 0, heading: false });
  });

  test('the Recently played row holds the 8 latest, and the wheel scrolls it sideways', async () => {
    const got = await page.evaluate(() => {
      const saved = GAMES.splice(0);
      for (let k = 0; k < 12; k++) GAMES.push({ i: k, key: 'g' + k, name: 'Game ' + k, played: 1000 + (k * 7) % 12, playtime: 0 });
      render();
      const names = [...document.querySelectorAll('#jumpback .jbName')].map(e => e.textContent);
      GAMES.splice(0, GAMES.length, ...saved);
      return names;
    });
    // played = 1000 + (7k mod 12): the largest belong to k = 5, 10, 3, 8, 1, 6, 11, 4.
    assert.deepEqual(got, [5, 10, 3, 8, 1, 6, 11, 4].map(k => 'Game ' + k));

    const small = await env.open({ viewport: { width: 700, height: 800 } });
    await small.evaluate(() => {
      for (let k = 0; k < 8; k++) GAMES.push({ i: GAMES.length, key: 'x' + k, name: 'Extra ' + k, played: 1e9 + k, playtime: 0 });
      render();
    });
    const row = small.locator('#jumpback .jbRow');
    await row.hover();
    await small.mouse.wheel(0, 300);
    await until(() => row.evaluate(el => el.scrollLeft > 0), { what: 'the row to scroll sideways' });
    assert.equal(await small.evaluate(() => $('scroll').scrollTop), 0, 'the page scrolled');
    await small.context().close();
    await page.evaluate(() => render());
  });
});

// ---- Long lists -------------------------------------------------------------------------

describe('a long list', () => {
  let env;
  let page;
  before(async () => {
    env = await serve({ games: ['Moonlit Tales'] });
    page = await env.open();
    // 3,000 entries in the page; only their drawing is under test here.
    await page.evaluate(() => {
      GAMES.length = 0;
      for (let k = 0; k < 3000; k++) {
        GAMES.push({ i: k, key: 'g' + k, name: 'Game ' + String(k).padStart(4, '0'), tags: [], played: 0, playtime: 0, shots: 0 });
      }
      render();
    });
  });
  after(async () => { await env?.close(); });

  const drawn = () => page.evaluate(() => [...document.querySelectorAll('#grid [data-k]')].map(el => Number(el.dataset.k)));

  test('only the cards near the view are in the page, and scrolling brings the rest', async () => {
    assert.equal(await page.locator('#count').textContent(), '3,000 games');
    let k = await drawn();
    assert.ok(k.length > 0 && k.length < 300, `${k.length} cards drawn`);
    assert.equal(k[0], 0);
    assert.deepEqual(k, k.map((_, j) => j), 'drawn cards are not one run from the top');
    // The scroll container is as tall as the whole list.
    const full = await page.evaluate(() => {
      const cols = gridCols();
      const card = grid.querySelector('.card').getBoundingClientRect().height;
      return { scrollH: $('scroll').scrollHeight, want: Math.ceil(3000 / cols) * (card + 30) - 30, cols };
    });
    assert.ok(Math.abs(full.scrollH - full.want) < full.want * 0.05 + 400, JSON.stringify(full));

    // To the very end: the last card is there, right where the list ends.
    await page.evaluate(() => { $('scroll').scrollTop = $('scroll').scrollHeight; });
    await until(async () => (await drawn()).includes(2999), { what: 'the last card' });
    k = await drawn();
    assert.ok(k.length < 300 && k[0] > 0 && k[0] % full.cols === 0, `drawn from ${k[0]}, ${k.length} cards`);
    assert.deepEqual(k, k.map((_, j) => k[0] + j));
    const last = await page.evaluate(() => {
      const el = grid.querySelector('[data-k="2999"]').getBoundingClientRect();
      const sc = $('scroll').getBoundingClientRect();
      return { bottom: el.bottom, view: sc.bottom, name: grid.querySelector('[data-k="2999"] .name').textContent };
    });
    assert.equal(last.name, 'Game 2999');
    assert.ok(last.bottom <= last.view && last.bottom > last.view - 200, JSON.stringify(last));

    // A step back up by one screen keeps the cards in order.
    await page.evaluate(() => { $('scroll').scrollTop -= $('scroll').clientHeight * 3; });
    await until(async () => {
      const d = await drawn();
      const top = await page.evaluate(() => $('scroll').scrollTop);
      return d.length && d.every((v, j) => v === d[0] + j) && top > 0;
    }, { what: 'cards after scrolling back' });
    await page.evaluate(() => { $('scroll').scrollTop = 0; });
  });

  test('a jump far down shows the screen in its first frame, the rest follows, and the card there opens', async () => {
    await page.evaluate(() => { $('scroll').scrollTop = 0; });
    await until(async () => (await drawn()).includes(0), { what: 'the top of the list' });
    // In the frame after the jump, the top, middle and bottom of the view
    // each show a card of the new place.
    const seen = await page.evaluate(() => new Promise(resolve => {
      const sc = $('scroll');
      sc.scrollTop = Math.floor(sc.scrollHeight * 0.6);
      requestAnimationFrame(() => setTimeout(() => {
        const v = sc.getBoundingClientRect();
        const g = grid.getBoundingClientRect();
        const x = g.left + 60;
        const at = y => {
          const el = document.elementFromPoint(x, y)?.closest('#grid [data-k]');
          return el ? Number(el.dataset.k) : -1;
        };
        resolve({ ks: [at(v.top + 20), at((v.top + v.bottom) / 2), at(v.bottom - 20)],
          drawn: grid.querySelectorAll('[data-k]').length });
      }, 0));
    }));
    assert.ok(seen.ks.every(k => k > 1000), JSON.stringify(seen));
    // The margin around the screen is drawn once the frame is painted.
    await until(async () => (await drawn()).length > seen.drawn, { what: 'the cards around the view' });
    const k = seen.ks[1];
    await page.evaluate(() => {
      window.calls = [];
      window.realOpenDetail = window.openDetail;
      window.openDetail = g => window.calls.push(g.name);
    });
    await page.locator(`#grid [data-k="${k}"]`).click({ position: { x: 40, y: 40 } });
    assert.deepEqual(await page.evaluate(() => window.calls), ['Game ' + String(k).padStart(4, '0')]);
    await page.evaluate(() => {
      window.openDetail = window.realOpenDetail;
      $('scroll').scrollTop = 0;
    });
  });

  test('a jump draws exactly the rows in view, with the right games, at any place and interface size', async () => {
    // Places that end on a row, inside a row and inside the gap between two,
    // at the normal size and zoomed: an error of one row in the geometry
    // would leave a blank strip at an edge of the view.
    const cases = [[1, 0.31, 0], [1, 0.5, 0.5], [1, 0.77, 0.93], [1.25, 0.42, 0.2], [1.25, 0.66, 0.97], [0.8, 0.58, 0.6]];
    for (const [zoom, at, within] of cases) {
      await page.evaluate(z => { settings.uiScale = z * 100; applyScale(); $('scroll').scrollTop = 0; }, zoom);
      await until(async () => (await drawn()).includes(0) && await page.evaluate(() => libGeo.measured), { what: 'the top at ' + zoom });
      // The margin that follows the jump back to the top lands first.
      await page.evaluate(() => new Promise(r => requestAnimationFrame(() => setTimeout(() => requestAnimationFrame(() => setTimeout(r, 0)), 0))));
      const seen = await page.evaluate(([at, within]) => new Promise(resolve => {
        const sc = $('scroll');
        const pitch = libGeo.rowH;
        sc.scrollTop = Math.floor((Math.floor(sc.scrollHeight * at / pitch) + within) * pitch);
        requestAnimationFrame(() => setTimeout(() => {
          const v = sc.getBoundingClientRect();
          const cards = [...grid.querySelectorAll('[data-k]')].map(el => {
            const r = el.getBoundingClientRect();
            return { k: Number(el.dataset.k), top: r.top, bottom: r.bottom, name: el.querySelector('.name').textContent };
          });
          resolve({ top: v.top, bottom: v.bottom, gap: libGeo.gap * uz(), cards });
        }, 0));
      }), [at, within]);
      const what = JSON.stringify({ zoom, at, within, view: [seen.top, seen.bottom], drawn: seen.cards.map(c => [c.k, c.top, c.bottom]) });
      const ks = seen.cards.map(c => c.k);
      assert.ok(ks.length > 0 && ks[0] > 500, what);
      assert.deepEqual(ks, ks.map((_, j) => ks[0] + j), what);
      assert.deepEqual(seen.cards.map(c => c.name), ks.map(k => 'Game ' + String(k).padStart(4, '0')), what);
      // Covered up to the gaps between rows, where nothing is drawn anyway.
      assert.ok(seen.cards[0].top - seen.gap <= seen.top + 1 && seen.cards.at(-1).bottom + seen.gap >= seen.bottom - 1,
        'the view is covered: ' + what);
      assert.ok(seen.cards.every(c => c.bottom > seen.top - 1 && c.top < seen.bottom + 1), 'only rows in view: ' + what);
    }
    await page.evaluate(() => { settings.uiScale = 100; applyScale(); $('scroll').scrollTop = 0; });
    await until(async () => (await drawn()).includes(0), { what: 'the top' });
  });

  test('a search draws its results from the top; the live state still reaches drawn cards', async () => {
    await page.fill('#q', 'game 29');
    await until(async () => (await page.locator('#count').textContent()) === '100 of 3,000', { what: 'the search' });
    assert.equal(await page.evaluate(() => $('scroll').scrollTop), 0);
    assert.equal((await shownNames(page))[0], 'Game 2900');
    await page.evaluate(() => {
      GAMES[2900].running = true;
      refreshLiveBits(false);
    });
    const first = page.locator('#grid [data-i="2900"]');
    assert.equal(await first.locator('.sub').textContent(), 'Playing now');
    assert.equal(await first.evaluate(el => el.classList.contains('playing')), true);
    await page.evaluate(() => { GAMES[2900].running = false; });
    await page.fill('#q', '');
    await until(async () => (await page.locator('#count').textContent()) === '3,000 games', { what: 'cleared search' });
  });

  test('keyboard selection reaches a card far below and keeps it across renders', async () => {
    const cols = await page.evaluate(() => gridCols());
    assert.ok(cols >= 1);
    await page.evaluate(() => setSel(2500));
    const sel = await page.evaluate(() => {
      const el = grid.querySelector('.kbsel');
      const r = el.getBoundingClientRect();
      const sc = $('scroll').getBoundingClientRect();
      return { k: Number(el.dataset.k), name: selGame().name, inView: r.top >= sc.top - 1 && r.bottom <= sc.bottom + 1 };
    });
    assert.deepEqual(sel, { k: 2500, name: 'Game 2500', inView: true });
    await page.evaluate(() => render());
    assert.equal(await page.evaluate(() => Number(grid.querySelector('.kbsel').dataset.k)), 2500);
    // Past the end: the last card.
    await page.evaluate(() => setSel(99999));
    assert.equal(await page.evaluate(() => selGame().name), 'Game 2999');
    await page.evaluate(() => { kbActive = false; render(); });
    assert.deepEqual(page.errors, []);
  });

  test('list mode draws rows the same way', async () => {
    await page.click('#viewBtn');
    const k = await drawn();
    assert.ok(k.length > 0 && k.length < 200 && k[0] === 0, `${k.length} rows`);
    await page.evaluate(() => { $('scroll').scrollTop = $('scroll').scrollHeight; });
    await until(async () => (await drawn()).includes(2999), { what: 'the last row' });
    // Read in one go: the margin of a jump is drawn a frame later, so two
    // separate reads could straddle it.
    const now = await page.evaluate(() => ({
      k: [...document.querySelectorAll('#grid [data-k]')].map(el => Number(el.dataset.k)),
      rows: document.querySelectorAll('#grid .row').length,
    }));
    assert.deepEqual(now.k, now.k.map((_, j) => now.k[0] + j));
    assert.equal(now.rows, now.k.length);
    await page.click('#viewBtn');
  });
});

// ---- Choices across a restart -----------------------------------------------------------

test('view, size, sort, tab and facets survive a restart of the program', async () => {
  const base = makeLibrary({ games: ['Moonlit Tales', 'Summer Nights', 'Eternum'] });
  fs.writeFileSync(path.join(base, '.vyrlibrary.json'), JSON.stringify({
    'moonlit tales': { fav: true, status: 'ongoing' }, 'summer nights': { status: 'ongoing' },
  }));
  const browser = await launchBrowser();
  let server = await startServer(base);
  try {
    await waitReady(server.url);
    let page = await browser.newPage();
    await page.goto(server.url);
    await page.evaluate(() => $('bootAnim')?.remove());
    await page.click('#viewBtn');
    await page.$eval('#sizeRange', el => { el.value = '300'; el.dispatchEvent(new Event('input', { bubbles: true })); });
    await pickFromDropdown(page, 'sortDd', 'playtime');
    await pickFromDropdown(page, 'statusDd', 'ongoing');
    await page.locator('#ftabs .ftab', { hasText: 'Favorites' }).click();
    const prefs = () => JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8'))._prefs || {};
    // Each choice saves on its own; the last one made is the tab.
    await until(() => prefs().size === 300 && prefs().filter === 'fav', { what: 'the size and the tab saved' });
    await page.close();
    await server.stop();

    server = await startServer(base);
    await waitReady(server.url);
    page = await browser.newPage();
    await page.goto(server.url);
    assert.deepEqual(await page.evaluate(() => [viewMode, sortVal, filterVal, statusFilter, $('sizeRange').value]),
      ['list', 'playtime', 'fav', 'ongoing', '300']);
    assert.deepEqual(await shownNames(page), ['Moonlit Tales']);
    assert.equal(await page.locator('#grid .row').count(), 1);
    assert.equal(await page.locator('#ftabs .ftab.on').textContent(), 'Favorites');
    assert.equal(await page.locator('#statusDd .ddV').textContent(), 'Ongoing');
    assert.equal(await page.locator('#sortDd .ddV').textContent(), 'Most played');
    await page.close();
  } finally {
    await browser.close().catch(() => {});
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
  }
});

// ---- Small functions other views use -------------------------------------------------------

describe('greeting and helpers', () => {
  let env;
  before(async () => { env = await serve({ games: ['Moonlit Tales'] }); });
  after(async () => { await env?.close(); });

  test('the greeting follows the local time and the signed-in name', async () => {
    const page = await env.open();
    await page.clock.install();
    const CASES = [
      ['2024-02-02T04:59:00', null, 'Good evening'],
      ['2024-02-02T05:00:00', null, 'Good morning'],
      ['2024-02-02T11:59:00', null, 'Good morning'],
      ['2024-02-02T12:00:00', null, 'Good afternoon'],
      ['2024-02-02T17:59:00', null, 'Good afternoon'],
      ['2024-02-02T18:00:00', null, 'Good evening'],
      ['2024-02-02T09:00:00', { signedIn: true, displayName: 'Mira', username: 'mira77' }, 'Good morning, Mira'],
      ['2024-02-02T09:00:00', { signedIn: true, displayName: '', username: 'mira77' }, 'Good morning, mira77'],
      ['2024-02-02T09:00:00', { signedIn: false, displayName: 'Mira', username: 'mira77' }, 'Good morning'],
    ];
    for (const [when, social, want] of CASES) {
      await page.clock.setFixedTime(new Date(when));
      const got = await page.evaluate(s => {
        SOCIAL = s || { signedIn: false, displayName: '', username: '' };
        renderGreeting();
        return $('greeting').textContent;
      }, social);
      assert.equal(got, want, when);
    }
    await page.context().close();
  });

  test('isNew, totalPlay and bgArtGames', async () => {
    const page = await env.open();
    const got = await page.evaluate(() => {
      const now = nowSecs();
      return {
        isNew: [
          { added: now - 3600, played: 0 }, { added: now - 259199, played: 0 }, { added: now - 259201, played: 0 },
          { added: now - 3600, played: now }, { added: 0, played: 0 },
        ].map(isNew),
        totalPlay: [0, 59, 60, 3599, 3600, 3660 + 59, 100 * 3600 + 5 * 60].map(totalPlay),
        bg: (() => {
          const saved = GAMES.splice(0);
          GAMES.push({ key: 'a', shots: 2, launchopts: '' }, { key: 'b', shots: 0, launchopts: '' },
            { key: 'c', shots: 3, launchopts: 'private, NoScreenshot ' }, { key: 'd', shots: 1, archived: true, launchopts: '' },
            { key: 'e', shots: 1, launchopts: 'noscreenshots' });
          const keys = bgArtGames().map(g => g.key);
          GAMES.splice(0, GAMES.length, ...saved);
          return keys;
        })(),
      };
    });
    assert.deepEqual(got.isNew, [true, true, false, false, false]);
    assert.deepEqual(got.totalPlay, ['0m', '0m', '1m', '59m', '1h 0m', '1h 1m', '100h 5m']);
    assert.deepEqual(got.bg, ['a', 'e']);
    await page.context().close();
  });

  test('drop-downs: one open at a time, a click elsewhere closes them', async () => {
    const page = await env.open();
    const open = () => page.evaluate(() => [...document.querySelectorAll('.dd.open')].map(e => e.id));
    await page.click('#statusDd .ddBtn');
    assert.deepEqual(await open(), ['statusDd']);
    await page.click('#sortDd .ddBtn');
    assert.deepEqual(await open(), ['sortDd']);
    await page.click('#sortDd .ddBtn');
    assert.deepEqual(await open(), []);
    await page.evaluate(() => toggleDropdown('sortDd'));
    await page.mouse.click(700, 600);
    assert.deepEqual(await open(), []);
    await page.context().close();
  });
});
