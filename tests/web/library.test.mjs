// The library view in a real browser, on fixture libraries served by the
// program: sorting, filter tabs and facets, search, archived games, the stats
// line and the badges of the cards.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { until } from './lib/harness.mjs';
import { DAY, NOW, serve, shownNames, pickFromDropdown } from './lib/library-fixture.mjs';

// ---- Sorting ------------------------------------------------------------------

describe('sorting', () => {
  let env;
  let page;
  // Played and playtime come from the config; added and size are set in the
  // page, since they come from the file system.
  const GAMES = {
    alpha: { played: NOW - 5 * DAY, playtime: 9000, added: NOW - DAY, size: 10 << 20 },
    Bravo: { played: 0, playtime: 0, added: NOW - 3 * DAY, size: 500 << 20 },
    charlie: { played: NOW - DAY, playtime: 7200, added: NOW - 10 * DAY, size: 0 },
    Delta: { played: NOW - 2 * DAY, playtime: 7200, added: NOW - 3 * DAY, size: 500 << 20 },
    echo: { played: NOW - 30 * DAY, playtime: 60, added: NOW - 20 * DAY, size: 1 << 20, fav: true },
    Foxtrot: { played: 0, playtime: 0, added: NOW - 2 * DAY, size: 0 },
  };

  before(async () => {
    const names = Object.keys(GAMES);
    const config = {};
    names.forEach((n, k) => {
      const g = GAMES[n];
      config['game' + k] = { name: n, played: g.played, playtime: g.playtime, ...(g.fav ? { fav: true } : {}) };
    });
    env = await serve({ games: names.map((n, k) => 'Game' + k), config });
    page = await env.open();
    await page.evaluate(data => {
      for (const g of GAMES) Object.assign(g, { added: data[g.name].added, size: data[g.name].size });
      render();
    }, GAMES);
  });
  after(async () => { await env?.close(); });

  // Favourites first whatever the key; ties by name; names ignore case.
  const ORDERS = [
    ['name', 'Name', ['echo', 'alpha', 'Bravo', 'charlie', 'Delta', 'Foxtrot']],
    ['played', 'Last played', ['echo', 'charlie', 'Delta', 'alpha', 'Bravo', 'Foxtrot']],
    ['playtime', 'Most played', ['echo', 'alpha', 'charlie', 'Delta', 'Bravo', 'Foxtrot']],
    ['added', 'Recently added', ['echo', 'alpha', 'Foxtrot', 'Bravo', 'Delta', 'charlie']],
    ['size', 'Largest', ['echo', 'Bravo', 'Delta', 'alpha', 'charlie', 'Foxtrot']],
  ];

  for (const [key, label, order] of ORDERS) {
    test(`sort by ${key}`, async () => {
      await pickFromDropdown(page, 'sortDd', key);
      assert.deepEqual(await shownNames(page), order);
      assert.equal(await page.locator('#sortDd .ddV').textContent(), label);
      assert.deepEqual(await page.locator('#sortDd .ddItem.on').allTextContents(), [label]);
      assert.equal(await page.evaluate(() => [sortVal, PREFS.sort].join()), `${key},${key}`);
      // The list view shows the same order.
      await page.click('#viewBtn');
      assert.deepEqual(await shownNames(page), order);
      await page.click('#viewBtn');
    });
  }

  test('the sort choice is saved at once and comes back after a reload', async () => {
    await pickFromDropdown(page, 'sortDd', 'size');
    await until(() => env.config()._prefs?.sort === 'size', { what: 'the saved sort' });
    const again = await env.open();
    assert.equal(await again.evaluate(() => sortVal), 'size');
    assert.equal(await again.locator('#sortDd .ddV').textContent(), 'Largest');
    // The favourite still leads with the program's own sizes.
    assert.equal((await shownNames(again))[0], 'echo');
    await again.context().close();
  });

  test('in-place changes of entries reorder the next render', async () => {
    const orders = await page.evaluate(() => {
      const by = n => GAMES.find(g => g.name === n);
      const names = () => [...document.querySelectorAll('#grid [data-k] .name')].map(e => e.textContent).join(',');
      const out = [];
      setSort('played');
      by('Foxtrot').played = nowSecs();         // as the state poll does after a launch
      render();
      out.push(names());
      by('Bravo').fav = true;                    // a star clicked
      render();
      out.push(names());
      by('Bravo').fav = false;
      by('Foxtrot').played = 0;
      setSort('name');
      by('alpha').name = 'Zulu';                 // a rename
      render();
      out.push(names());
      by('Zulu').name = 'alpha';
      render();
      return out;
    });
    assert.deepEqual(orders, [
      'echo,Foxtrot,charlie,Delta,alpha,Bravo',
      'echo,Bravo,Foxtrot,charlie,Delta,alpha',
      'echo,Bravo,charlie,Delta,Foxtrot,Zulu',
    ]);
  });

  test('numbers inside names sort by value; letter case only breaks ties', async () => {
    const got = await page.evaluate(() => {
      const saved = GAMES.splice(0);
      GAMES.push({ i: 0, key: 'a', name: 'Part 10' }, { i: 1, key: 'b', name: 'part 9' }, { i: 2, key: 'c', name: 'Part 9' },
        { i: 3, key: 'd', name: 'Part 1' });
      sortVal = 'name';
      const names = currentList().map(g => g.key);
      GAMES.splice(0, GAMES.length, ...saved);
      render();
      return names;
    });
    assert.deepEqual(got, ['d', 'b', 'c', 'a']);
  });
});

// ---- Filter tabs, facets, search, archived games, stats line ---------------------

// Five folder games with three engines and one archived game.
const SHELF = {
  games: ['Moonlit Tales 0.5', 'Harbor Lights', 'Crimson Academy', 'Starfall Station', 'Paper Lanterns'],
  prepare(base) {
    // Starfall is a Unity game, Paper Lanterns a Godot one; the rest Ren'Py.
    for (const [dir, file] of [['Starfall Station', 'UnityPlayer.dll'], ['Paper Lanterns', 'data.pck']]) {
      fs.rmSync(path.join(base, dir, 'game'), { recursive: true, force: true });
      fs.writeFileSync(path.join(base, dir, file), 'x');
    }
    fs.mkdirSync(path.join(base, '_archives'));
    fs.writeFileSync(path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), 'not really a zip');
  },
  config(base, settings) {
    return {
      'moonlit tales 0.5': {
        name: 'Moonlit Tales', fav: true, seen_version: '0.4', played: NOW - 7200, playtime: 7200,
        status: 'ongoing', tags: ['Mystery'],
      },
      'harbor lights': { completed: true, status: 'completed', played: NOW - 10 * DAY, playtime: 3600 },
      'crimson academy': { fav: true, status: 'abandoned', played: NOW - 200 * DAY, playtime: 600 },
      'starfall station': { status: 'ongoing' },
      'paper lanterns': { tags: ['cosy'] },
      'old quest-1.0': {
        played: NOW - 300 * DAY,
        archived: {
          zip: path.join(base, '_archives', 'Old Quest-1.0.vyrzip'), root: base, folder_name: 'Old Quest-1.0', exe: '',
          size: 4096, name: 'Old Quest', engine: 'Flash', version: '1.0', hadart: false,
        },
      },
      ...(settings ? { _prefs: { settings } } : {}),
    };
  },
};

async function serveShelf(settings) {
  let base;
  return serve({
    games: SHELF.games,
    prepare(b) {
      base = b;
      SHELF.prepare(b);
      fs.writeFileSync(path.join(b, '.vyrlibrary.json'), JSON.stringify(SHELF.config(b, settings)));
    },
  }).then(env => Object.assign(env, { shelfBase: base }));
}

// Names made only of letters, spaces and numbers are ordered without the
// collator where that gives the same answer; every other name goes through
// it. The shown order must be the collator's for all of them, ties in list
// order.
describe('name order', () => {
  let env;
  const NAMES = ['ab', 'a b', 'Ab', 'AB c', 'ab c', 'Zoe', 'zoe', 'Émile', 'emile', 'Season 10', 'Season 9',
    'season 9', 'y', 'j', 'Ch', 'd', 'aa', 'Aa', '_x', 'x-ray', 'X Ray', 'Z', 'ab  c', 'zz top', 'Zz Top',
    'Season 2', 'Season 02', 'Season 100', 'Season 0', 'Season 00', 'a1b', 'a12', 'a 1', 'a1', 'A1', 'x2 y', 'x2y',
    '9 Lives', '10 Lives', 'Lives', 'Game 1234567890', 'Game 123456789', 'Game 999999999', 'c0d', 'c d', 'cd',
    'v1.2', 'v1 2', 'R2D2', 'r2d2', 'R2 D2', 'Chapter 3 Part 10', 'Chapter 3 Part 9', 'Chapter 30'];

  before(async () => {
    const config = {};
    NAMES.forEach((n, k) => { config['game' + k] = { name: n }; });
    env = await serve({ games: NAMES.map((n, k) => 'Game' + k), config });
  });
  after(async () => { await env?.close(); });

  test('the library is ordered by name as the collator orders it', async () => {
    const page = await env.open();
    await pickFromDropdown(page, 'sortDd', 'name');
    const expected = await page.evaluate(() => {
      const c = new Intl.Collator(undefined, { numeric: true });
      return GAMES.map(g => g.name).sort(c.compare);
    });
    assert.equal(expected.length, NAMES.length);
    // The quick comparison is in use here, so the fixture tests it.
    assert.equal(await page.evaluate(() => NAME_FAST && libNameKey('Season 10') !== null), true);
    assert.deepEqual(await shownNames(page), expected);
    await page.context().close();
  });
});

describe('filter tabs, facets and search', () => {
  let env;
  let page;
  before(async () => {
    env = await serveShelf();
    page = await env.open();
  });
  after(async () => { await env?.close(); });

  const sorted = a => [...a].sort();

  test('the fixture reached the page as intended', async () => {
    const rows = await page.evaluate(() => GAMES.map(g => [g.name, g.engine, !!g.updated, !!g.archived]));
    assert.deepEqual(sorted(rows.map(r => r.join('|'))), sorted([
      "Moonlit Tales|Ren'Py|true|false", "Harbor Lights|Ren'Py|false|false", "Crimson Academy|Ren'Py|false|false",
      'Starfall Station|Unity|false|false', 'Paper Lanterns|Godot|false|false', 'Old Quest|Flash|false|true',
    ]));
  });

  test('the page holds every entry of /list, field for field and in the same order', async () => {
    // The list script leaves empty fields out; the page must get them back
    // exactly, each entry with arrays of its own.
    const out = await page.evaluate(async () => {
      const list = (await (await fetch('/list')).json()).games;
      return {
        same: JSON.stringify(GAMES) === JSON.stringify(list),
        keys: GAMES.every((g, k) => Object.keys(g).join() === Object.keys(list[k]).join()),
        own: GAMES.length < 2 || (GAMES[0].tags !== GAMES[1].tags && GAMES[0].collections !== GAMES[1].collections),
        n: GAMES.length,
      };
    });
    assert.deepEqual(out, { same: true, keys: true, own: true, n: 6 });
  });

  test('tabs: labels, the Updated count, and each tab\'s games', async () => {
    assert.deepEqual(await page.locator('#ftabs .ftab').allTextContents(),
      ['All', 'Updated · 1', 'Favorites', 'Finished', 'Never played', 'Rarely played']);
    const TABS = [
      ['Updated · 1', ['Moonlit Tales']],
      ['Favorites', ['Crimson Academy', 'Moonlit Tales']],
      ['Finished', ['Harbor Lights']],
      ['Never played', ['Paper Lanterns', 'Starfall Station']],
      // Old Quest was played long ago too, but archived games are never stale.
      ['Rarely played', ['Crimson Academy']],
      ['All', ['Crimson Academy', 'Moonlit Tales', 'Harbor Lights', 'Old Quest', 'Paper Lanterns', 'Starfall Station']],
    ];
    for (const [label, names] of TABS) {
      await page.locator('#ftabs .ftab', { hasText: label }).click();
      assert.deepEqual(await shownNames(page), names, label);
      assert.equal(await page.locator('#ftabs .ftab.on').textContent(), label);
      assert.equal(await page.locator('#count').textContent(),
        names.length === 6 ? '6 games' : `${names.length} of 6`, label);
      assert.equal(await page.locator('#clearFilters').isVisible(), label !== 'All', label);
    }
    // Clicking the active tab goes back to All.
    await page.locator('#ftabs .ftab', { hasText: 'Finished' }).click();
    await page.locator('#ftabs .ftab', { hasText: 'Finished' }).click();
    assert.equal(await page.locator('#ftabs .ftab.on').textContent(), 'All');
    await until(() => env.config()._prefs?.filter === 'all', { what: 'the saved tab' });
  });

  test('Rarely played: never-played games count by their added time', async () => {
    const got = await page.evaluate(now => {
      const ps = GAMES.find(g => g.name === 'Paper Lanterns');
      const sf = GAMES.find(g => g.name === 'Starfall Station');
      const keep = [ps.added, sf.added];
      ps.added = now - 181 * 86400;
      sf.added = 0;
      setFilter('stale');
      const names = [...document.querySelectorAll('#grid [data-k] .name')].map(e => e.textContent);
      [ps.added, sf.added] = keep;
      setFilter('all');
      return names;
    }, NOW);
    assert.deepEqual(got, ['Crimson Academy', 'Paper Lanterns']);
  });

  test('the Updated tab leaves with the last updated game', async () => {
    await page.locator('#ftabs .ftab', { hasText: 'Updated' }).click();
    await page.evaluate(() => { GAMES.find(g => g.updated).updated = false; render(); });
    assert.equal(await page.locator('#ftabs .ftab.on').textContent(), 'All');
    assert.equal(await page.locator('#ftabs .ftab', { hasText: 'Updated' }).count(), 0);
    assert.equal(await page.evaluate(() => PREFS.filter), 'all');
    await page.evaluate(() => { GAMES.find(g => g.name === 'Moonlit Tales').updated = true; render(); });
  });

  test('status and engine facets', async () => {
    assert.deepEqual(await page.locator('#statusDd .ddItem').allTextContents(),
      ['Any status', 'Ongoing', 'Completed', 'Abandoned', 'On-hold']);
    assert.deepEqual(await page.locator('#engineDd .ddItem').allTextContents(),
      ['Any engine', 'Flash', 'Godot', "Ren'Py", 'Unity']);
    const FACETS = [
      ['statusDd', 'ongoing', 'Ongoing', ['Moonlit Tales', 'Starfall Station']],
      ['statusDd', 'completed', 'Completed', ['Harbor Lights']],
      ['statusDd', 'abandoned', 'Abandoned', ['Crimson Academy']],
      ['statusDd', 'onhold', 'On-hold', []],
      ['statusDd', '', 'Any', null],
      ['engineDd', 'Unity', 'Unity', ['Starfall Station']],
      ['engineDd', "Ren'Py", "Ren'Py", ['Crimson Academy', 'Moonlit Tales', 'Harbor Lights']],
      ['engineDd', 'Flash', 'Flash', ['Old Quest']],
      ['engineDd', '', 'Any', null],
    ];
    for (const [dd, value, label, names] of FACETS) {
      await pickFromDropdown(page, dd, value);
      assert.equal(await page.locator(`#${dd} .ddV`).textContent(), label);
      assert.equal(await page.locator(`#${dd} .ddBtn.set`).count(), value ? 1 : 0, `${dd} highlight`);
      if (names) assert.deepEqual(await shownNames(page), names, `${dd} ${value}`);
      else assert.equal(await page.locator('#grid [data-k]').count(), 6);
    }
    // A facet and a tab together narrow further.
    await pickFromDropdown(page, 'statusDd', 'ongoing');
    await page.locator('#ftabs .ftab', { hasText: 'Never played' }).click();
    assert.deepEqual(await shownNames(page), ['Starfall Station']);
    await until(() => env.config()._prefs?.statusFilter === 'ongoing', { what: 'the saved facet' });

    // "Clear" resets the facets, the search and the tab.
    await page.fill('#q', 'star');
    await page.click('#clearFilters');
    assert.equal(await page.locator('#grid [data-k]').count(), 6);
    assert.equal(await page.inputValue('#q'), '');
    assert.equal(await page.evaluate(() => [filterVal, statusFilter, engineFilter, collectionFilter].join('|')), 'all|||');
    assert.equal(await page.locator('#clearFilters').isVisible(), false);
    await until(() => {
      const p = env.config()._prefs || {};
      return p.statusFilter === '' && p.filter === 'all' && p.collectionFilter === null;
    }, { what: 'the cleared filters saved' });
  });

  test('an engine facet for an engine that is gone falls back to any', async () => {
    await pickFromDropdown(page, 'engineDd', 'Godot');
    const after = await page.evaluate(() => {
      const g = GAMES.find(x => x.engine === 'Godot');
      g.engine = '';
      render();
      const out = [engineFilter, document.querySelectorAll('#grid [data-k]').length, $('engineDd').innerText.includes('Godot')];
      g.engine = 'Godot';
      render();
      return out;
    });
    assert.deepEqual(after, ['', 6, false]);
  });

  test('search narrows by name, tag, engine and version, and clearing restores all', async () => {
    const SEARCHES = [
      ['moon', ['Moonlit Tales']],
      ['  MYSTERY ', ['Moonlit Tales']],
      ['cosy', ['Paper Lanterns']],
      ['unity', ['Starfall Station']],
      ['1.0', ['Old Quest']],
      ['a', ['Crimson Academy', 'Moonlit Tales', 'Harbor Lights', 'Old Quest', 'Paper Lanterns', 'Starfall Station']],
      ['ligh', ['Harbor Lights']],
    ];
    for (const [text, names] of SEARCHES) {
      await page.fill('#q', text);
      await until(async () => JSON.stringify(await shownNames(page)) === JSON.stringify(names), { what: `search "${text}"` });
      assert.equal(await page.locator('#count').textContent(), names.length === 6 ? '6 games' : `${names.length} of 6`);
    }
    // Typing letter by letter ends on the last word's matches.
    await page.fill('#q', '');
    await page.type('#q', 'harb');
    await until(async () => (await shownNames(page)).join() === 'Harbor Lights', { what: 'typed search' });
    assert.equal(await page.locator('#clearFilters').isVisible(), true);
    await page.fill('#q', '');
    await until(async () => (await shownNames(page)).length === 6, { what: 'cleared search' });
    assert.equal(await page.locator('#count').textContent(), '6 games');
  });

  test('a search after an edit finds the entry by its new name and tags', async () => {
    // The search text of an entry is made on the first search; it must be
    // made again when the entry changes afterwards.
    await page.fill('#q', 'paper');
    await until(async () => (await shownNames(page)).join() === 'Paper Lanterns', { what: 'first search' });
    await page.evaluate(() => {
      const g = GAMES.find(x => x.name === 'Paper Lanterns');
      g.tags = [...(g.tags || []), 'rainy'];
      g.name = 'Paper Kites';
    });
    for (const [text, names] of [['rainy', ['Paper Kites']], ['kites', ['Paper Kites']], ['lanterns', []]]) {
      await page.fill('#q', text);
      await until(async () => JSON.stringify(await shownNames(page)) === JSON.stringify(names), { what: `search "${text}"` });
    }
    await page.evaluate(() => {
      const g = GAMES.find(x => x.name === 'Paper Kites');
      g.tags = g.tags.filter(t => t !== 'rainy');
      g.name = 'Paper Lanterns';
    });
    await page.fill('#q', '');
    await until(async () => (await shownNames(page)).length === 6, { what: 'cleared search' });
  });

  test('empty states name the reason', async () => {
    const CASES = [
      [{ q: 'zzz' }, 'No matches', 'Nothing matches "zzz".'],
      [{ status: 'onhold' }, 'Nothing here', 'No games match the active filters.'],
      [{ coll: 7, collections: [{ id: 7, name: 'Cosy nights' }] }, '"Cosy nights" is empty', 'Add games from their detail page, or with select mode.'],
      [{ coll: 9 }, 'Empty collection', 'Add games from their detail page, or with select mode.'],
      [{ none: true }, 'No games found', 'Try a different search or filter.'],
    ];
    for (const [c, title, sub] of CASES) {
      const got = await page.evaluate(c => {
        const saved = GAMES.slice();
        if (c.none) GAMES.length = 0;
        if (c.collections) COLLECTIONS = c.collections;
        q.value = c.q || '';
        statusFilter = c.status || '';
        collectionFilter = c.coll ?? null;
        render();
        const out = [$('grid').querySelector('.empty h3')?.textContent, $('grid').querySelector('.empty .emptySub')?.textContent,
          $('count').textContent];
        GAMES.splice(0, GAMES.length, ...saved);
        q.value = '';
        statusFilter = '';
        collectionFilter = null;
        COLLECTIONS = [];
        render();
        return out;
      }, c);
      assert.deepEqual(got.slice(0, 2), [title, sub]);
      assert.equal(got[2], c.none ? '0 games' : '0 of 6');
    }
  });

  test('the stats line', async () => {
    // The parts of the line, between its separators.
    const stats = async () => (await page.locator('#stats').textContent()).split('·').map(t => t.trim()).join(' · ');
    // Playtime 7200 + 3600 + 600; one finished, two favourites; all six games.
    await page.evaluate(() => { for (const g of GAMES) g.size = 0; updateStats(); });
    assert.equal((await stats()).replace(/\s+/g, ' '), '6 games · 1 finished · 2 favorites · 3h 10m played');
    await page.evaluate(() => { GAMES.forEach((g, k) => { g.size = k === 0 ? 5767168 : 0; }); updateStats(); });
    assert.equal((await stats()).replace(/\s+/g, ' '), '6 games · 1 finished · 2 favorites · 3h 10m played · 5.5 MB on disk');
    assert.deepEqual(await page.locator('#stats b').allTextContents(), ['6', '1', '2', '3h 10m', '5.5 MB']);
    await page.evaluate(() => { GAMES[0].playtime += 400 * 3600; updateStats(); });
    assert.match(await stats(), /403 hrs played/);
    await page.evaluate(() => { GAMES[0].playtime -= 400 * 3600; updateStats(); });
  });

  test('a newly updated game is announced once', async () => {
    const calls = await page.evaluate(() => {
      const got = [];
      window.nativeNotify = (title, body) => got.push([title, body]);
      updateStats();
      const g = GAMES.find(x => x.name === 'Harbor Lights');
      g.updated = true;
      updateStats();
      updateStats();
      const nameless = GAMES.find(x => x.name === 'Paper Lanterns');
      const keep = nameless.name;
      nameless.name = '';
      nameless.updated = true;
      updateStats();
      nameless.name = keep;
      nameless.updated = false;
      g.updated = false;
      delete window.nativeNotify;
      render();
      return got;
    });
    assert.deepEqual(calls, [['Update available', 'Harbor Lights has a new version'], ['Update available', 'A game has a new version']]);
  });

  test('cards carry their badges and the live-state hooks', async () => {
    const card = name => page.locator('#grid .card', { has: page.locator('.name', { hasText: name }) });
    const moon = card('Moonlit Tales');
    assert.equal(await moon.locator('.tag.upd').textContent(), 'Updated');
    assert.equal(await moon.locator('.star.on').count(), 1);
    assert.equal(await moon.locator('.sdot').getAttribute('title'), 'Ongoing');
    assert.equal(await moon.locator('.tag.eng').textContent(), "Ren'Py");
    assert.equal(await moon.locator('.sub').textContent(), '2h played');
    assert.equal(await card('Harbor Lights').locator('.done').getAttribute('title'), 'Finished');
    assert.equal(await card('Paper Lanterns').locator('.tag.new').textContent(), 'New');
    const old = card('Old Quest');
    assert.equal(await old.evaluate(el => el.classList.contains('archived')), true);
    assert.equal(await old.locator('.tag.arch').textContent(), 'Archived');
    // Every card names its game's position in GAMES.
    const pairs = await page.evaluate(() => [...document.querySelectorAll('#grid [data-i]')]
      .map(el => GAMES[Number(el.dataset.i)].name === el.querySelector('.name').textContent));
    assert.ok(pairs.length === 6 && pairs.every(Boolean));
    assert.deepEqual(page.errors, []);
  });
});

describe('archived games', () => {
  test('hidden from grid, count and home cards when the setting says so, but counted in the stats', async () => {
    const env = await serveShelf({ showArchived: false });
    try {
      const page = await env.open();
      assert.deepEqual(await shownNames(page),
        ['Crimson Academy', 'Moonlit Tales', 'Harbor Lights', 'Paper Lanterns', 'Starfall Station']);
      assert.equal(await page.locator('#count').textContent(), '5 games');
      assert.match(await page.locator('#stats').innerText(), /^6\s+games/);
      // Old Quest is the only game played, among archived ones, and never shows.
      const home = await page.evaluate(() => [...document.querySelectorAll('#cine .cineName, #jumpback .jbName')].map(e => e.textContent));
      assert.ok(!home.includes('Old Quest'), 'an archived game showed on the home rows');
      await page.locator('#ftabs .ftab', { hasText: 'Rarely played' }).click();
      assert.deepEqual(await shownNames(page), ['Crimson Academy']);
      assert.equal(await page.locator('#count').textContent(), '1 of 5');
      await page.context().close();
    } finally {
      await env.close();
    }
  });
});
