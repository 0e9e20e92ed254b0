// The stats view in a real browser: opening it from the account menu, the
// figures of the program's /stats for an empty and a played library, the
// drawing of the heat map, month bars and engine rows from a given reply,
// and the failure toast.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './lib/harness.mjs';

const NOW = Math.floor(Date.now() / 1000);
const HOUR = 3600;

// A page of `env` in a context of its own, with the boot animation gone.
async function openPage(env, { timezoneId, fixedTime, stats } = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1360, height: 860 }, timezoneId });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e));
  if (fixedTime) await page.clock.setFixedTime(fixedTime);
  if (stats) {
    await page.route(u => new URL(u).pathname === '/stats', route => route.fulfill(
      typeof stats === 'number' ? { status: stats, body: 'boom' }
        : { status: 200, contentType: 'application/json', body: JSON.stringify(stats) }));
  }
  await page.goto(env.url);
  await page.evaluate(() => document.getElementById('bootAnim')?.remove());
  return page;
}

async function openStatsFromMenu(page) {
  await page.click('#acctBtn');
  await page.click('#mStats');
}

async function waitOpen(page) {
  await page.waitForFunction(() => document.body.classList.contains('stats-open'));
}

function texts(page, selector) {
  return page.locator(selector).allTextContents();
}

// The local date of an instant in a time zone, as the page keys its days.
function localKey(date, timeZone) {
  return new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(date);
}

// The date `k` calendar days after a "YYYY-MM-DD" key.
function addDays(key, k) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + k)).toISOString().slice(0, 10);
}

function weekday(key) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d)).getUTCDay();
}

describe('an empty library', () => {
  let env;
  before(async () => { env = await setup({ games: [] }); });
  after(async () => { await env?.close(); });

  test('zeros in the cards, the empty texts and no year panel', async () => {
    const page = await openPage(env);
    assert.deepEqual(await texts(page, '#acctMenu .ddItem'), ['Stats', 'Settings', 'Sign in', 'Create account']);
    await openStatsFromMenu(page);
    await waitOpen(page);
    assert.equal(await page.getAttribute('#statsView', 'aria-hidden'), 'false');
    assert.equal(await page.locator('#acctDd.open').count(), 0, 'the menu closes first');
    assert.deepEqual(await texts(page, '#statCards .statfig'), ['0', '0', '0', '0s', '0', '-']);
    assert.deepEqual(await texts(page, '#statCards .statlabel'),
      ['Games', 'Finished', 'Favorites', 'Total playtime', 'Sessions', 'On disk']);
    assert.equal(await page.isHidden('#wrapped'), true);
    assert.equal(await page.textContent('#engBars'), 'No playtime yet');
    assert.equal(await page.textContent('#topGames'), 'Play a game and it will show up here');
    assert.equal(await page.locator('#monthBars .mbar.none').count(), 12);
    assert.equal(await page.locator('#heatmap .l1, #heatmap .l2, #heatmap .l3, #heatmap .l4').count(), 0);

    await page.click('#statBack');
    await page.waitForFunction(() => !document.body.classList.contains('stats-open'));
    await openStatsFromMenu(page);
    await waitOpen(page);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.body.classList.contains('stats-open'));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a failed request shows the toast and leaves the view closed', async () => {
    const page = await openPage(env, { stats: 500 });
    await openStatsFromMenu(page);
    await page.waitForFunction(() => document.getElementById('toast').classList.contains('on'));
    assert.equal(await page.textContent('#toast'), 'Could not load stats');
    assert.equal(await page.evaluate(() => document.body.classList.contains('stats-open')), false);
    assert.equal(await page.getAttribute('#statsView', 'aria-hidden'), 'true');
    await page.context().close();
  });
});

describe('a played library', () => {
  const MARKUP = '<img src=x onerror="window.pwned=1"> & "Co"';
  let env;
  before(async () => {
    env = await setup({
      games: ['Moonlit Tales', 'Star Haven', 'Quiet Days'],
      config: {
        'moonlit tales': { playtime: 5 * HOUR, fav: true, sessions: [{ t: NOW - 120, d: 2 * HOUR }, { t: NOW - 400 * 86400, d: 3 * HOUR }] },
        'star haven': { name: MARKUP, playtime: 9 * HOUR, completed: true, sessions: [{ t: NOW - 60, d: 40 * 60 }] },
        'quiet days': { playtime: 30 },
      },
    });
  });
  after(async () => { await env?.close(); });

  test('the figures of the program, names as text, and a row that opens its game', async () => {
    const page = await openPage(env);
    await openStatsFromMenu(page);
    await waitOpen(page);
    assert.deepEqual((await texts(page, '#statCards .statfig')).slice(0, 5), ['3', '1', '1', '14h', '3']);
    assert.equal(await page.isVisible('#wrapped'), true);
    assert.equal(await page.textContent('#wrapped .wrapTitle'), new Date().getFullYear() + ' so far');
    assert.deepEqual(await texts(page, '#wrapped .wrapV'), ['2h 40m', '2', 'Moonlit Tales', await page.evaluate(
      () => ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][new Date().getMonth()]), '2h 0m']);
    assert.deepEqual(await texts(page, '#wrapped .wrapL'),
      ['played', 'games played', 'most played', 'busiest month', 'longest session']);

    assert.deepEqual(await texts(page, '#topGames .topname'), [MARKUP, 'Moonlit Tales', 'Quiet Days']);
    assert.deepEqual(await texts(page, '#topGames .toprank'), ['1', '2', '3']);
    assert.deepEqual(await texts(page, '#topGames .topdur'), ['9h 0m', '5h 0m', '0m']);
    assert.equal(await page.locator('#statsView img').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);

    await page.click('#topGames .toprow >> nth=1');
    await page.waitForFunction(() => document.body.classList.contains('detail-open'));
    assert.equal(await page.evaluate(() => document.body.classList.contains('stats-open')), false);
    assert.equal(await page.textContent('#dTitle'), 'Moonlit Tales');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('drawing a reply', () => {
  const ZONE = 'America/New_York';
  // Two days after the autumn change; the year before holds the spring one.
  const FIXED = new Date('2024-11-05T12:00:00-05:00');
  const today = localKey(FIXED, ZONE);
  const reply = {
    totals: { games: 12345, finished: 2, favorites: 1, playtime: 400 * HOUR, disk: 5767168, sessions: 1500 },
    byEngine: [{ engine: "Ren'Py", pt: 1000 }, { engine: 'Unity', pt: 10 }],
    daily: {
      [today]: 10000,
      [addDays(today, -1)]: 1000,
      [addDays(today, -2)]: 2600,
      [addDays(today, -3)]: 7500,
      [addDays(today, -400)]: 99999999,
    },
    months: ['Dec', 'Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov'].map((label, k) =>
      ({ label, pt: k === 9 ? 60 : k === 10 ? 360000 : 0 })),
    top: [],
    year: { year: 2024, seconds: 0, games: 0, topGame: '', longest: 0, busiest: '' },
  };
  let env;
  before(async () => { env = await setup({ games: ['One'] }); });
  after(async () => { await env?.close(); });

  test('heat-map levels, tooltips and one cell per calendar day across daylight saving', async () => {
    // The largest value counts among all days, also those before the map.
    const page = await openPage(env, { timezoneId: ZONE, fixedTime: FIXED, stats: { ...reply, daily: { ...reply.daily, [addDays(today, -400)]: 1 } } });
    await openStatsFromMenu(page);
    await waitOpen(page);
    assert.equal(await page.textContent('#hmHint'), 'past year');
    const cells = await page.$$eval('#heatmap .hmc', els => els.map(el => ({
      key: el.dataset.d || null, cls: el.className, tip: el.getAttribute('title') ?? el.dataset.tip ?? null,
    })));
    assert.equal(cells.length, 54 * 7);
    const shown = cells.filter(c => !c.cls.includes('future'));
    assert.ok(cells.slice(shown.length).every(c => c.cls.includes('future') && c.key === null), 'only days after today are empty');
    assert.equal(weekday(shown[0].key), 0, 'the map starts on a Sunday');
    const start = addDays(today, -370);
    assert.equal(shown[0].key, addDays(start, -weekday(start)));
    shown.forEach((c, k) => assert.equal(c.key, addDays(shown[0].key, k)));
    assert.equal(shown.at(-1).key, today);

    const at = key => shown.find(c => c.key === key);
    assert.equal(at(today).cls, 'hmc l4');
    assert.equal(at(today).tip, today + ' · 2h 46m');
    assert.equal(at(addDays(today, -1)).cls, 'hmc l1');  // 10 % of the largest
    assert.equal(at(addDays(today, -2)).cls, 'hmc l2');  // 26 %
    assert.equal(at(addDays(today, -3)).cls, 'hmc l3');  // 75 %
    assert.equal(at(addDays(today, -4)).cls, 'hmc');
    assert.equal(at(addDays(today, -4)).tip, addDays(today, -4));
    const colours = await page.$$eval('#heatmap .hmc.l4, #heatmap .hmc.l1', els => els.map(el => getComputedStyle(el).backgroundColor));
    assert.notEqual(colours[0], colours[1]);
    await page.context().close();
  });

  test('cards, month bars and engine rows', async () => {
    const page = await openPage(env, { stats: reply });
    await openStatsFromMenu(page);
    await waitOpen(page);
    assert.deepEqual(await texts(page, '#statCards .statfig'), ['12,345', '2', '1', '400 hrs', '1,500', '5.5 MB']);
    assert.equal(await page.isHidden('#wrapped'), true, 'no play this year');

    const bars = await page.$$eval('#monthBars .mcol', cols => cols.map(c => ({
      label: c.querySelector('.mlabel').textContent,
      h: c.querySelector('.mbar').offsetHeight,  // layout size: the view may still be easing in
      none: c.querySelector('.mbar').classList.contains('none'),
      tip: c.getAttribute('title') ?? c.dataset.tip ?? null,
    })));
    assert.deepEqual(bars.map(b => b.label), reply.months.map(m => m.label));
    assert.equal(bars[9].h, 3);  // one minute beside 100 hours still shows
    assert.equal(bars[9].tip, 'Sep · 1m');
    assert.equal(bars[10].h, 130);
    assert.equal(bars[10].tip, 'Oct · 100h 0m');
    assert.equal(bars[0].h, 2);
    assert.equal(bars[0].none, true);
    assert.equal(bars[0].tip, null);

    assert.deepEqual(await texts(page, '#engBars .engname'), ["Ren'Py", 'Unity']);
    assert.deepEqual(await texts(page, '#engBars .engdur'), ['16m', '0m']);
    const ratios = await page.$$eval('#engBars .engrow', rows => rows.map(r =>
      r.querySelector('.engfill').getBoundingClientRect().width / r.querySelector('.engtrack').getBoundingClientRect().width));
    assert.ok(Math.abs(ratios[0] - 1) < 0.01, `first fill ${ratios[0]}`);
    assert.ok(Math.abs(ratios[1] - 0.03) < 0.01, `small fill ${ratios[1]}`);
    assert.equal(await page.textContent('#topGames'), 'Play a game and it will show up here');
    await page.context().close();
  });
});
