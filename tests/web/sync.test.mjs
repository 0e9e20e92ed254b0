// How the page keeps in step with the program: heartbeat, state polling,
// session toasts, reloads on focus and recovery after sleep.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, until, sleep } from './lib/harness.mjs';

let env;

before(async () => {
  env = await setup({ games: ['Moonlit Tales', 'Summer Nights'] });
});

after(async () => {
  await env?.close();
});

// Records the requests a page makes, as "METHOD /path".
function recordRequests(page) {
  const seen = [];
  page.on('request', r => seen.push(r.method() + ' ' + new URL(r.url()).pathname));
  return {
    count: what => seen.filter(s => s === what).length,
    all: () => seen.slice(),
  };
}

// A page whose own timers stand still, so only the test runs state passes.
function openFrozen(beforeGoto) {
  return env.open('/', {
    beforeGoto: async p => {
      await p.clock.install();
      await p.clock.pauseAt(Date.now() + 1000);
      if (beforeGoto) await beforeGoto(p);
    },
  });
}

// Answers GET `path` with the JSON bodies in turn, the last one from then on.
async function answerInTurn(page, path, bodies) {
  let n = 0;
  await page.route(url => new URL(url).pathname === path, route => {
    const body = bodies[Math.min(n++, bodies.length - 1)];
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  });
}

test('the heartbeat reaches the server at load and then every 2 s', async () => {
  const pings = [];
  const page = await env.open('/', {
    beforeGoto: async p => {
      // Time stands still unless the test moves it.
      await p.clock.install();
      await p.clock.pauseAt(Date.now() + 1000);
      p.on('response', r => {
        if (r.request().method() === 'POST' && new URL(r.url()).pathname === '/ping') pings.push(r);
      });
    },
  });
  await until(() => pings.length === 1, { what: 'the ping at load' });
  await page.clock.runFor(1900);
  await sleep(300);
  assert.equal(pings.length, 1, 'pinged again before 2 s');
  await page.clock.runFor(200);
  await until(() => pings.length === 2, { what: 'the ping after 2 s' });
  await page.clock.runFor(2000);
  await until(() => pings.length === 3, { what: 'the ping after 4 s' });
  // Answered by the program itself: the request reached the server.
  assert.deepEqual(pings.map(r => r.status()), [200, 200, 200]);
  await page.context().close();
});

test('the first /session answer never toasts; a later new id does', async () => {
  const page = await openFrozen(async p => {
    // A library counter that moves (the program's first scan ending late on
    // a busy machine) would end a poll before it asks for the summary.
    await answerInTurn(p, '/libver', [{ v: 1, ready: true }]);
    await answerInTurn(p, '/session', [
      { id: 4, name: 'Summer Nights', dur: 5000 },
      { id: 4, name: 'Summer Nights', dur: 5000 },
      {},
      { id: 5, name: 'Moonlit Tales', dur: 3900 },
    ]);
  });
  const toastText = () => page.evaluate(() => $('toast').classList.contains('on') ? $('toast').textContent : '');

  await page.evaluate(() => pollState());
  assert.equal(await toastText(), '', 'the first answer toasted');
  await page.evaluate(() => pollState());
  assert.equal(await toastText(), '', 'the same id toasted again');
  await page.evaluate(() => pollState());
  assert.equal(await toastText(), '', 'an empty summary toasted');
  await page.evaluate(() => pollState());
  assert.equal(await toastText(), 'You played Moonlit Tales for 1h 5m');
  await page.context().close();
});

test('a game that stops running shows live, then reloads the library once', async () => {
  const running = [{ i: 0, played: 1700000000, playtime: 4000, running: true, size: 1048576, updated: false },
    { i: 1, played: 0, playtime: 0, running: false, size: 0, updated: false }];
  const stopped = running.map(s => ({ ...s, running: false, playtime: s.playtime + 120 }));
  const page = await openFrozen(p => answerInTurn(p, '/state', [running, stopped]));
  const req = recordRequests(page);

  await page.evaluate(() => pollState());
  const card = page.locator('#grid [data-i="0"]');
  assert.equal(await card.locator('.sub').textContent(), 'Playing now');
  assert.equal(await card.evaluate(el => el.classList.contains('playing')), true);
  assert.equal(req.count('POST /refresh'), 0);
  assert.equal(await page.evaluate(() => GAMES[0].playtime), 4000);

  await page.evaluate(() => pollState());
  await until(() => req.count('POST /refresh') === 1, { what: 'a silent reload' });
  await sleep(300);
  assert.equal(req.count('POST /refresh'), 1);
  // A silent reload never toasts.
  assert.equal(await page.evaluate(() => $('toast').classList.contains('on')), false);
  await page.context().close();
});

test('a changed library counter reloads silently and ends the pass', async () => {
  const page = await openFrozen(p => answerInTurn(p, '/libver', [{ v: 3, ready: true }, { v: 3, ready: true }, { v: 4, ready: true }]));
  const req = recordRequests(page);
  await page.evaluate(() => pollState());
  await page.evaluate(() => pollState());
  assert.equal(req.count('POST /refresh'), 0, 'an unchanged counter reloaded');
  const statesBefore = req.count('GET /state');
  await page.evaluate(() => pollState());
  await until(() => req.count('POST /refresh') === 1, { what: 'the reload' });
  assert.equal(req.count('GET /state'), statesBefore, 'the pass went on after starting a reload');
  await page.context().close();
});

test('state polls come every 15 s when idle and every 3 s while a game runs', async () => {
  const idle = [{ i: 0, played: 0, playtime: 0, running: false, size: 0, updated: false }];
  const busy = [{ i: 0, played: 1700000000, playtime: 100, running: true, size: 0, updated: false }];
  let current = idle;
  const page = await env.open('/', {
    beforeGoto: async p => {
      await p.clock.install();
      await p.route(url => new URL(url).pathname === '/state',
        route => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(current) }));
    },
  });
  const req = recordRequests(page);
  const states = () => req.count('GET /state');
  const passDone = () => until(() => page.evaluate(() => stateTimer !== 0), { what: 'the pass to end' });
  // Freeze time and plan the first pass from this moment.
  await page.clock.pauseAt(Date.now() + 1000);
  await page.evaluate(() => scheduleState());

  await page.clock.runFor(14000);
  await sleep(300);
  assert.equal(states(), 0, 'polled before 15 s');
  await page.clock.runFor(1500);
  await until(() => states() === 1, { what: 'the first poll at 15 s' });
  await passDone();

  current = busy;
  await page.clock.runFor(14000);
  await sleep(300);
  assert.equal(states(), 1, 'an idle page polled again before 15 s');
  await page.clock.runFor(1500);
  await until(() => states() === 2, { what: 'the second idle poll' });
  await passDone();

  // A game runs now: the next pass comes 3 s later.
  await page.clock.runFor(2500);
  await sleep(300);
  assert.equal(states(), 2, 'polled before 3 s');
  await page.clock.runFor(700);
  await until(() => states() === 3, { what: 'a poll 3 s after a running game was seen' });
  await page.context().close();
});

test('a storm of focus events causes exactly one silent reload', async () => {
  const page = await env.open('/');
  const req = recordRequests(page);
  await page.evaluate(() => {
    for (let k = 0; k < 6; k++) {
      window.dispatchEvent(new Event('focus'));
      document.dispatchEvent(new Event('visibilitychange'));
    }
  });
  await until(() => req.count('POST /refresh') >= 1, { what: 'a reload on focus' });
  await sleep(1200);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await sleep(400);
  assert.equal(req.count('POST /refresh'), 1);
  assert.equal(await page.evaluate(() => $('toast').classList.contains('on')), false, 'a silent reload toasted');

  // More than 4 s after the first, focus reloads again.
  await sleep(2600);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await until(() => req.count('POST /refresh') === 2, { what: 'the next reload after 4 s' });
  await page.context().close();
});

test('a manual reload redraws the library and toasts the count', async () => {
  const page = await env.open('/');
  await page.evaluate(() => refreshLibrary(false));
  assert.equal(await page.locator('#toast').textContent(), 'Library refreshed, 2 games');
  assert.equal(await page.locator('#grid .card').count(), 2);
  // The array object survives reloads, so every view keeps seeing the list.
  assert.equal(await page.evaluate(() => { const a = GAMES; return refreshLibrary(true).then(() => a === GAMES && a.length); }), 2);

  await page.route(url => new URL(url).pathname === '/refresh', route => route.fulfill({ status: 500, body: 'disk gone' }));
  await page.evaluate(() => refreshLibrary(false));
  assert.equal(await page.locator('#toast').textContent(), 'Refresh failed');
  assert.equal(await page.locator('#grid .card').count(), 2, 'a failed reload emptied the grid');
  await page.context().close();
});

test('after a long sleep the page reloads itself once; a throttled minute does not', async () => {
  const page = await env.open('/', { beforeGoto: p => p.clock.install() });
  let loads = 0;
  page.on('load', () => { loads++; });
  await page.evaluate(() => { window.marker = 'first page'; });

  await page.clock.fastForward('01:00');
  await sleep(500);
  assert.equal(loads, 0, 'a minute of throttling reloaded the page');

  await page.clock.fastForward('10:00');
  await until(() => loads === 1, { what: 'the reload after sleep' });
  assert.equal(await page.evaluate(() => window.marker), undefined);
  await sleep(1000);
  assert.equal(loads, 1, 'reloaded more than once');
  await page.context().close();
});

test('preferences: slider saves wait for 400 ms of rest, discrete saves go at once', async () => {
  const page = await openFrozen();
  const posts = [];
  page.on('request', r => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/setprefs') posts.push(r.postData());
  });
  await page.evaluate(() => { PREFS.size = 300; savePrefsSoon(); });
  await page.clock.runFor(300);
  await page.evaluate(() => { PREFS.size = 340; savePrefsSoon(); });
  await page.clock.runFor(300);
  await sleep(200);
  assert.equal(posts.length, 0, 'saved while the slider still moved');
  await page.clock.runFor(150);
  await until(() => posts.length === 1, { what: 'the delayed save' });
  assert.equal(JSON.parse(posts[0]).size, 340);

  // A discrete save goes now and takes a pending slider save with it.
  await page.evaluate(() => { savePrefsSoon(); PREFS.sort = 'added'; savePrefs(); });
  await until(() => posts.length === 2, { what: 'the immediate save' });
  await page.clock.runFor(1000);
  await sleep(200);
  assert.equal(posts.length, 2, 'the cancelled delayed save still ran');
  assert.equal(JSON.parse(posts[1]).sort, 'added');
  await page.context().close();
});

test('leaving the page sends the preferences once more, and they are kept', async () => {
  const page = await env.open('/');
  await page.evaluate(() => { PREFS.view = 'list'; PREFS.filter = 'fav'; });
  await page.goto('about:blank');
  const served = async () => {
    const html = await (await fetch(env.url)).text();
    const line = html.split('\n').find(l => l.startsWith('const PREFS = '));
    return JSON.parse(line.slice('const PREFS = '.length, -1));
  };
  await until(async () => (await served()).view === 'list', { what: 'the beacon to be saved' });
  assert.equal((await served()).filter, 'fav');
  await page.context().close();
});
