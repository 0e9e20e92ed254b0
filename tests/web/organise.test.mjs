// Collections, select mode with its bulk bar, and seasons in a real browser,
// against the real program: the collection filter across a reload and a
// delete, the detail view's picker, bulk favourite, status, tag and "Add
// to…", grouping games as a season with the season window, and bulk archive.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, shownNames } from './lib/library-fixture.mjs';
import { until } from './lib/harness.mjs';

const GAMES = ['Moonlit Tales Season 1', 'Moonlit Tales Season 2', 'Harbor Lights', 'Crimson Academy',
  'Paper Lanterns', 'Starfall Station'];
// Folder names lose a trailing number to the version; the seasons keep theirs as stored names.
const NAMED = {
  'moonlit tales season 1': { name: 'Moonlit Tales Season 1' },
  'moonlit tales season 2': { name: 'Moonlit Tales Season 2' },
};

function card(page, name) {
  return page.locator('#grid [data-i]').filter({ has: page.locator('.name, .nm', { hasText: new RegExp('^' + name + '$') }) });
}

const entry = (page, name) => page.evaluate(n => GAMES.find(g => g.name === n) || null, name);

async function toast(page, text) {
  const match = typeof text === 'string' ? t => t === text : t => text.test(t);
  let last = '';
  await until(async () => match(last = await page.evaluate(() => $('toast').classList.contains('on') ? $('toast').textContent : '')),
    { what: `the toast ${text} (last: "${last}")` });
  await page.evaluate(() => { $('toast').classList.remove('on'); $('toast').textContent = ''; });
}

async function answer(page, text) {
  await page.waitForSelector('#promptOv.on');
  await page.fill('#promptInput', text);
  await page.click('#promptOk');
}

async function ctrlClick(page, name) {
  await card(page, name).click({ modifiers: ['Control'] });
}

async function bulk(page, label) {
  await page.locator('#bulkbar .bbtn', { hasText: label }).click();
}

async function chooseMenu(page, label) {
  await page.locator('#menu.on .mi', { hasText: label }).click();
}

describe('collections', () => {
  let env;
  before(async () => {
    env = await serve({ games: GAMES, config: { ...NAMED, 'harbor lights': { fav: true } } });
  });
  after(() => env?.close());

  test('a collection made in the bar filters the library, the filter survives a reload, and deleting it clears the filter', async () => {
    let page = await env.open();
    // No collection: no bar.
    assert.equal(await page.locator('#collbar .cchip').count(), 0);
    // The detail picker makes the first one and puts the game in it.
    await card(page, 'Harbor Lights').click();
    await page.waitForSelector('#dColls .cpill.cnew');
    await page.click('#dColls .cnew');
    const odd = '<img src=x onerror="__pwned=1">';
    await answer(page, odd);
    await toast(page, 'Created collection "' + odd + '"');
    await until(async () => (await page.locator('#dColls .cpill.on').count()) === 1, { what: 'the pill to light up' });
    assert.equal(await page.locator('#dColls .cpill.on').textContent(), odd);
    // A second collection of the same name is another collection.
    await page.click('#dColls .cnew');
    await answer(page, odd);
    await until(async () => (await page.locator('#dColls .cpill.on').count()) === 2, { what: 'both pills lit' });
    assert.deepEqual((await entry(page, 'Harbor Lights')).collections, [1, 2]);
    // A click takes it out of one again.
    await page.locator('#dColls .cpill.on').nth(1).click();
    await until(async () => (await page.locator('#dColls .cpill.on').count()) === 1, { what: 'one pill lit' });
    assert.deepEqual(env.config()['harbor lights'].collections, [1]);
    await page.click('#backBtn');

    // The bar: name as text, counts, and the filter.
    assert.deepEqual(await page.locator('#collbar .cchip[data-id] .cname').allTextContents(), [odd, odd]);
    assert.deepEqual(await page.locator('#collbar .cchip[data-id] .ccount').allTextContents(), ['1', '0']);
    await page.locator('#collbar .cchip.cnew').click();
    await page.fill('#collbar .cinput', 'Backlog');
    await page.keyboard.press('Enter');
    await toast(page, 'Created collection "Backlog"');
    assert.deepEqual(await page.locator('#collbar .cchip[data-id] .cname').allTextContents(), [odd, odd, 'Backlog']);
    // An empty name just closes the field.
    await page.locator('#collbar .cchip.cnew').click();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#collbar .cchip[data-id]').count(), 3);

    await page.locator('#collbar .cchip[data-id="1"]').click();
    assert.deepEqual(await shownNames(page), ['Harbor Lights']);
    await until(() => env.config()._prefs?.collectionFilter === 1, { what: 'the saved filter' });
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.context().close();

    page = await env.open();
    assert.deepEqual(await shownNames(page), ['Harbor Lights']);
    assert.equal(await page.locator('#collbar .cchip.on').getAttribute('data-id'), '1');
    // An empty collection says so.
    await page.locator('#collbar .cchip[data-id="3"]').click();
    assert.equal(await page.textContent('#grid .empty h3'), '"Backlog" is empty');

    // Renaming and deleting from the chip's menu; deleting asks first.
    await page.locator('#collbar .cchip[data-id="3"]').click({ button: 'right' });
    await chooseMenu(page, 'Delete collection');
    await page.waitForSelector('#confirmOv.on');
    await page.click('#confirmCancel');
    assert.equal(await page.locator('#collbar .cchip[data-id="3"]').count(), 1);
    await page.locator('#collbar .cchip[data-id="1"]').click();
    await page.locator('#collbar .cchip[data-id="1"]').click({ button: 'right' });
    await chooseMenu(page, 'Rename');
    await answer(page, 'Favourites');
    await until(async () => (await page.locator('#collbar .cchip[data-id="1"] .cname').textContent()) === 'Favourites',
      { what: 'the renamed chip' });
    await page.locator('#collbar .cchip[data-id="1"]').click({ button: 'right' });
    await chooseMenu(page, 'Delete collection');
    await page.click('#confirmOk');
    await toast(page, 'Deleted "Favourites"');
    assert.equal(await page.locator('#collbar .cchip.on').count(), 0);
    assert.equal((await shownNames(page)).length, GAMES.length);
    assert.deepEqual((await entry(page, 'Harbor Lights')).collections, []);
    await until(() => env.config()._prefs?.collectionFilter === null, { what: 'the cleared filter' });
    assert.equal(env.config()['harbor lights'].collections, undefined);
    assert.deepEqual(page.errors.map(String), []);
    await page.context().close();
  });
});

describe('select mode and the bulk bar', () => {
  let env;
  let page;
  before(async () => {
    env = await serve({
      games: GAMES,
      config: {
        ...NAMED,
        'harbor lights': { fav: true, tags: ['VN'] },
        'crimson academy': { fav: true },
        _collections: [{ id: 1, name: 'Backlog' }],
      },
    });
    page = await env.open();
  });
  after(() => env?.close());

  test('Ctrl+click selects; Favorite unmarks an all-favourite selection and marks a mixed one', async () => {
    await ctrlClick(page, 'Harbor Lights');
    assert.equal(await page.evaluate(() => document.body.classList.contains('select-mode')), true);
    await page.waitForSelector('#bulkbar.on');
    await ctrlClick(page, 'Crimson Academy');
    assert.equal(await page.textContent('#bulkCount'), '2 selected');
    assert.equal(await page.locator('#grid .selected').count(), 2);
    // With select mode on, the bar shows even without collections and a plain click toggles.
    await card(page, 'Paper Lanterns').click();
    await card(page, 'Paper Lanterns').click();
    assert.equal(await page.textContent('#bulkCount'), '2 selected');
    assert.equal(await page.evaluate(() => document.body.classList.contains('detail-open')), false);

    await bulk(page, 'Favorite');
    await toast(page, '2 games unfavorited');
    assert.equal((await entry(page, 'Harbor Lights')).fav, false);
    assert.equal(env.config()['crimson academy'], undefined);

    await card(page, 'Paper Lanterns').click();
    await page.evaluate(() => { GAMES.find(g => g.name === 'Harbor Lights').fav = true; });
    await bulk(page, 'Favorite');
    // The page believed Harbor Lights marked, the program did not: all three change, and say so.
    await toast(page, '3 games favorited');
    for (const n of ['Harbor Lights', 'Crimson Academy', 'Paper Lanterns']) assert.equal(env.config()[n.toLowerCase()].fav, true, n);
  });

  test('status, tag and "Add to…" change the selection in one request each and count what changed', async () => {
    await bulk(page, 'Status');
    await page.waitForSelector('#menu.on');
    const pos = await page.evaluate(() => {
      const m = $('menu');
      const b = document.querySelector('#bulkbar [data-act="status"]').getBoundingClientRect();
      return { bottom: parseFloat(m.style.top) + m.offsetHeight, left: parseFloat(m.style.left), btnTop: b.top, btnLeft: b.left };
    });
    assert.equal(Math.round(pos.bottom), Math.round(pos.btnTop - 8), 'the menu opens 8 px above its button');
    assert.equal(Math.round(pos.left), Math.round(pos.btnLeft));
    assert.deepEqual(await page.locator('#menu .mi').allTextContents(), ['Ongoing', 'Completed', 'Abandoned', 'On-hold', 'Clear status']);
    await chooseMenu(page, 'Completed');
    await toast(page, 'Set status for 3 games');
    assert.equal(env.config()['paper lanterns'].status, 'completed');

    // The tag that Harbor Lights has in another case leaves it unchanged.
    await bulk(page, 'Tag');
    await answer(page, 'vn');
    await toast(page, 'Tagged 2 games "vn"');
    assert.deepEqual(env.config()['harbor lights'].tags, ['VN']);
    assert.deepEqual(env.config()['crimson academy'].tags, ['vn']);
    assert.deepEqual((await entry(page, 'Paper Lanterns')).tags, ['vn']);

    // "Add to…" only adds, even when the page's copy is stale.
    await page.evaluate(async () => {
      const g = GAMES.find(x => x.name === 'Harbor Lights');
      await fetch('/coll_toggle?i=' + g.i + '&id=1', { method: 'POST' });
    });
    await bulk(page, 'Add to…');
    assert.deepEqual(await page.locator('#menu .mi').allTextContents(), ['Backlog', 'New collection…']);
    await chooseMenu(page, 'Backlog');
    await toast(page, 'Added 2 games to "Backlog"');
    for (const n of ['harbor lights', 'crimson academy', 'paper lanterns']) assert.deepEqual(env.config()[n].collections, [1], n);
    assert.deepEqual((await entry(page, 'Harbor Lights')).collections, [1]);
    assert.equal(await page.locator('#collbar .cchip[data-id="1"] .ccount').textContent(), '3');
  });

  test('a request the program refuses is reported, not counted as done', async () => {
    await page.route(u => new URL(u).pathname === '/bulk_status',
      route => route.fulfill({ status: 400, contentType: 'text/plain', body: 'bad status' }));
    await bulk(page, 'Status');
    await chooseMenu(page, 'Ongoing');
    await toast(page, 'Could not set the status: bad status');
    assert.equal((await entry(page, 'Harbor Lights')).status, 'completed');
    await page.unroute(u => new URL(u).pathname === '/bulk_status');
  });

  test('Ctrl+Shift+click in select mode leaves the selection; Select all takes the filtered list; archive hands over the positions', async () => {
    let opened = 0;
    await page.route(u => new URL(u).pathname === '/extopen', route => {
      opened++;
      return route.fulfill({ status: 200, contentType: 'text/plain', body: 'ok' });
    });
    await card(page, 'Starfall Station').click({ modifiers: ['Control', 'Shift'] });
    await until(() => opened === 1, { what: 'the web page to open' });
    assert.equal(await page.textContent('#bulkCount'), '3 selected');
    await page.fill('#q', 'moonlit');
    await until(async () => (await shownNames(page)).length === 2, { what: 'the search' });
    await bulk(page, 'Select all');
    assert.equal(await page.textContent('#bulkCount'), '5 selected');
    assert.equal(await page.locator('#grid .selected').count(), 2);

    // The button hands the positions to the jobs view.
    assert.equal(await page.locator('#bulkbar [data-act="archive"].off').count(), 0);
    await page.evaluate(() => {
      window.queued = [];
      globalThis.enqueueArchive = (url, body) => window.queued.push([url, JSON.parse(body)]);
      renderBulkbar();
    });
    await bulk(page, 'Archive');
    await page.waitForSelector('#confirmOv.on');
    assert.equal(await page.textContent('#confirmMsg'), 'Archive 5 games? They stay in your library and can be restored anytime.');
    await page.click('#confirmOk');
    const queued = await page.evaluate(() => window.queued);
    const want = await page.evaluate(() => GAMES.filter(g => ['Moonlit Tales Season 1', 'Moonlit Tales Season 2',
      'Harbor Lights', 'Crimson Academy', 'Paper Lanterns'].includes(g.name)).map(g => g.i));
    assert.deepEqual(queued, [['/archivebulk', want]]);
    assert.equal(await page.evaluate(() => document.body.classList.contains('select-mode')), false);
    assert.equal(await page.locator('#bulkbar.on').count(), 0);
    assert.deepEqual(page.errors.map(String), []);
  });
});

describe('seasons', () => {
  let env;
  let page;
  before(async () => {
    env = await serve({
      games: GAMES,
      config: { ...NAMED, 'moonlit tales season 2': { ...NAMED['moonlit tales season 2'], played: Math.floor(Date.now() / 1000) - 60 } },
    });
    page = await env.open();
  });
  after(() => env?.close());

  test('grouping suggests the shared name and folds the games into one card; × on the last member closes the window', async () => {
    await ctrlClick(page, 'Moonlit Tales Season 1');
    await bulk(page, 'Group as season');
    await toast(page, 'Select at least 2 games to group as a season');
    await ctrlClick(page, 'Moonlit Tales Season 2');
    await bulk(page, 'Group as season');
    await page.waitForSelector('#promptOv.on');
    assert.equal(await page.inputValue('#promptInput'), 'Moonlit Tales');
    await page.fill('#promptInput', 'Moonlit <b>Tales</b>');
    await page.click('#promptOk');
    await toast(page, 'Season created');
    assert.equal(await page.locator('#grid .card.series').count(), 1);
    assert.equal(await page.locator('#grid .card.series .name').textContent(), 'Moonlit <b>Tales</b>');
    assert.equal(await page.textContent('#count'), '6 games');
    assert.equal(await page.evaluate(() => document.body.classList.contains('select-mode')), false);

    // The window lists the seasons in order; the picker offers only ungrouped games.
    await page.locator('#grid .card.series').click();
    await page.waitForSelector('#seriesOv.on');
    assert.equal(await page.textContent('#seriesTitle'), 'Moonlit <b>Tales</b>');
    assert.deepEqual(await page.locator('#seasonList .sname').allTextContents(), ['Moonlit Tales Season 1', 'Moonlit Tales Season 2']);
    assert.match(await page.locator('#seasonList .ssub').nth(1).textContent(), /Played recently/);
    await page.click('#seriesAdd');
    assert.deepEqual(await page.locator('#seasonChips .schip').allTextContents(),
      ['Crimson Academy', 'Harbor Lights', 'Paper Lanterns', 'Starfall Station']);
    await page.fill('#seasonSearch', 'harb');
    assert.deepEqual(await page.locator('#seasonChips .schip').allTextContents(), ['Harbor Lights']);
    await page.locator('#seasonChips .schip').click();
    await until(async () => (await page.locator('#seasonList .scard').count()) === 3, { what: 'the added season' });
    assert.equal(await page.locator('#seasonPick:not([hidden])').count(), 0);
    assert.deepEqual((await page.evaluate(() => SERIES))[0].keys, ['moonlit tales season 1', 'moonlit tales season 2', 'harbor lights']);

    // A game's menu works inside the window.
    await page.locator('#seasonList .scard').nth(2).click({ button: 'right' });
    assert.equal(await page.textContent('#menu .mhead'), 'Harbor Lights');
    await page.keyboard.press('Escape');

    for (const left of [2, 1]) {
      await page.locator('#seasonList .scard .sx').first().click();
      await until(async () => (await page.locator('#seasonList .scard').count()) === left, { what: `${left} seasons left` });
    }
    // One member left: the series stays, as one card.
    assert.deepEqual(env.config()._series[0].keys, ['harbor lights']);
    await page.locator('#seasonList .scard .sx').click();
    await page.waitForSelector('#seriesOv:not(.on)', { state: 'attached' });
    await until(async () => (await page.locator('#seriesOv.on').count()) === 0, { what: 'the window to close' });
    assert.deepEqual(env.config()._series, []);
    assert.equal(await page.locator('#grid .card.series').count(), 0);
  });

  test('"Add to season" from the game menu, the series card menu and Ungroup', async () => {
    await card(page, 'Paper Lanterns').click({ button: 'right' });
    await chooseMenu(page, 'Add to season');
    await toast(page, 'Group 2+ games into a season first using multi-select');

    await page.evaluate(async () => {
      const r = await fetch('/series_create', { method: 'POST', body: JSON.stringify({ name: 'Tales', keys: ['crimson academy', 'starfall station'] }) });
      SERIES = await r.json();
      render();
    });
    await card(page, 'Paper Lanterns').click({ button: 'right' });
    await chooseMenu(page, 'Add to season');
    await page.waitForSelector('#menu.on .mhead >> text=Add to season');
    await chooseMenu(page, 'Tales');
    await toast(page, 'Added to "Tales"');
    assert.deepEqual(env.config()._series[0].keys, ['crimson academy', 'starfall station', 'paper lanterns']);

    await page.locator('#grid .card.series').click({ button: 'right' });
    assert.deepEqual(await page.locator('#menu .mi').allTextContents(), ['Open seasons', 'Rename season', 'Ungroup']);
    await chooseMenu(page, 'Ungroup');
    await page.waitForSelector('#confirmOv.on');
    assert.equal(await page.textContent('#confirmMsg'), 'Ungroup this season? Its games become separate again.');
    await page.click('#confirmOk');
    await toast(page, 'Season ungrouped');
    assert.equal(await page.locator('#grid .card.series').count(), 0);
    assert.deepEqual(env.config()._series, []);
    assert.deepEqual(page.errors.map(String), []);
  });
});
