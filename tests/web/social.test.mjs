// The social side of the page in a real browser, against the real program
// and a fake social service: the account chip and its menus, signing in and
// creating an account, signing out, privacy, friend activity pop-ups and the
// per-game share switch.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { until } from './lib/harness.mjs';
import { user } from './lib/fake-social.mjs';
import { socialSetup, done, waitToast, sentTo } from './lib/social-fixture.mjs';

const MOON = 'Moonlit Tales';
let S;

before(async () => {
  S = await socialSetup({ games: [MOON, 'Quiet Road'] });
});

after(async () => { await S?.close(); });

beforeEach(async () => {
  await S.signOut();
  S.fake.reset();
  // Each test starts from the same settings: desktop notifications on,
  // friend pop-ups off.
  await S.call('/setprefs', JSON.stringify({ settings: { desktopNotify: true } }));
});

function menuTexts(page) {
  return page.locator('#acctMenu .ddItem').allTextContents();
}

async function openMenuEntry(page, id) {
  await page.click('#acctBtn');
  await page.click('#' + id);
}

// The settings drawer on its Account pane, there while signed in.
async function openAccountPane(page) {
  await openMenuEntry(page, 'mSettings');
  await page.waitForSelector('#setOv.on');
  await page.click('#navAccount');
  assert.equal(await page.textContent('#setPaneTitle'), 'Account');
}

function authRequests() {
  return S.fake.requests.filter(r => r.path.startsWith('/api/v1/auth/login') || r.path.startsWith('/api/v1/auth/register'));
}

test('signing in from the menu: the chip, greeting and menu show the account and a toast greets', async () => {
  S.fake.state.me.display_name = 'Ann Lee';
  const page = await S.open();
  assert.equal(await page.textContent('#acctName'), 'Sign in');
  assert.ok(await page.evaluate(() => $('acctAv').classList.contains('out')));
  assert.equal(await page.isHidden('#acctDot'), true);
  assert.deepEqual(await menuTexts(page), ['Stats', 'Settings', 'Sign in', 'Create account']);

  await openMenuEntry(page, 'mSignin');
  assert.equal(await page.locator('#acctDd.open').count(), 0, 'the menu closes first');
  await page.waitForFunction(() => document.activeElement === $('siUser'));
  assert.equal(await page.inputValue('#siServer'), S.fake.url);
  await page.fill('#siUser', '  ann ');
  await page.fill('#siPass', 'correct-horse');
  await page.press('#siPass', 'Enter');

  await waitToast(page, 'Signed in as Ann Lee');
  assert.equal(await page.isVisible('#signinOv'), false);
  assert.equal(await page.inputValue('#siPass'), '', 'the password does not stay in the page');
  assert.equal(await page.textContent('#acctName'), 'Ann Lee');
  assert.equal(await page.textContent('#acctLtr'), 'A');
  assert.match(await page.textContent('#greeting'), /, Ann Lee$/);
  assert.equal(await page.getAttribute('#acctDot', 'data-tip'), 'Online (right-click to change)');
  assert.deepEqual(await menuTexts(page), ['Profile', 'Friends', 'Stats', 'Settings', 'Sign out']);

  const login = authRequests();
  assert.equal(login.length, 1);
  assert.deepEqual({ u: login[0].body.username, p: login[0].body.password }, { u: 'ann', p: 'correct-horse' });
  // Privacy is read and friend activity starts once signed in.
  await until(() => S.fake.seen('GET', '/api/v1/privacy').length && S.fake.seen('GET', '/api/v1/presence/friends').length,
    { what: 'privacy and presence reads' });
  await done(page);
});

test('a refused sign-in shows the service\'s own words and keeps the dialog open', async () => {
  S.fake.fail['POST /api/v1/auth/login'] = { status: 401, detail: 'Wrong username or password' };
  const page = await S.open();
  await openMenuEntry(page, 'mSignin');
  await page.fill('#siUser', 'ann');
  await page.fill('#siPass', 'not-it');
  await page.click('#siDo');
  // Waits for any answer, so a wrong one shows in the failure.
  await page.waitForFunction(() => $('siHint').textContent !== '');
  assert.equal(await page.textContent('#siHint'), 'Wrong username or password');
  assert.equal(await page.isVisible('#signinOv'), true);
  assert.equal(await page.textContent('#siDo'), 'Sign in');
  assert.equal(await page.isEnabled('#siDo'), true);
  assert.equal(await page.textContent('#acctName'), 'Sign in');
  await done(page);
});

test('the dialogs refuse in the page what cannot succeed, and send nothing', async () => {
  const cases = [
    { entry: 'mSignin', fill: { siServer: '', siUser: 'ann', siPass: 'correct-horse' }, go: 'siDo', hint: 'siHint',
      want: 'No server is set.' },
    { entry: 'mSignin', fill: { siUser: 'ann', siPass: '' }, go: 'siDo', hint: 'siHint',
      want: 'Enter a username and password.' },
    { entry: 'mSignin', fill: { siUser: '   ', siPass: 'correct-horse' }, go: 'siDo', hint: 'siHint',
      want: 'Enter a username and password.' },
    { entry: 'mCreateAccount', fill: { caServer: '  ', caUser: 'ann', caPass: 'long-enough-1' }, go: 'caDo', hint: 'caHint',
      want: 'No server is set.' },
    { entry: 'mCreateAccount', fill: { caUser: 'ann', caPass: 'ninechars' }, go: 'caDo', hint: 'caHint',
      want: 'Password must be at least 10 characters.' },
  ];
  const page = await S.open();
  for (const c of cases) {
    await openMenuEntry(page, c.entry);
    // The dialog puts the cursor in its first empty field a moment after it
    // opens; typing starts once it has, or the move could take the typing
    // elsewhere.
    await page.waitForFunction(() => document.activeElement?.matches('.socdlg input'));
    for (const [id, v] of Object.entries(c.fill)) await page.fill('#' + id, v);
    await page.click('#' + c.go);
    assert.equal(await page.textContent('#' + c.hint), c.want, JSON.stringify(c));
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(sentTo(page, '/social_login').concat(sentTo(page, '/social_register')), []);
  assert.deepEqual(authRequests(), []);
  await done(page);
});

test('creating an account sends the display name and welcomes by it', async () => {
  const page = await S.open();
  await openMenuEntry(page, 'mCreateAccount');
  assert.equal(await page.textContent('#caHint'),
    'Pick a username and a password of at least 10 characters. No email needed.');
  // Enter walks the fields and submits from the last.
  await page.waitForFunction(() => document.activeElement === $('caUser'));
  await page.keyboard.type('newbie');
  await page.keyboard.press('Enter');
  await page.keyboard.type('ten chars!');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'caName');
  await page.keyboard.type('  Newbie Nell ');
  await page.keyboard.press('Enter');
  await waitToast(page, 'Welcome, Newbie Nell');
  const [reg] = S.fake.seen('POST', '/api/v1/auth/register');
  assert.deepEqual({ u: reg.body.username, d: reg.body.display_name }, { u: 'newbie', d: 'Newbie Nell' });
  assert.equal(await page.textContent('#acctName'), 'Newbie Nell');
  await done(page);
});

test('dialogs: the links switch between them, a drag out onto the backdrop keeps them, a backdrop click and Escape close', async () => {
  const page = await S.open();
  await openMenuEntry(page, 'mSignin');
  await page.click('#siToCreate');
  assert.deepEqual([await page.isVisible('#signinOv'), await page.isVisible('#createOv')], [false, true]);
  await page.click('#caToSignin');
  assert.deepEqual([await page.isVisible('#signinOv'), await page.isVisible('#createOv')], [true, false]);

  // Press in the field, release over the backdrop: still open.
  const box = await page.locator('#siUser').boundingBox();
  await page.mouse.move(box.x + 10, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(8, 8, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.isVisible('#signinOv'), true);

  await page.mouse.click(8, 8);
  assert.equal(await page.isVisible('#signinOv'), false);

  await openMenuEntry(page, 'mCreateAccount');
  await page.focus('#caPass');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#createOv'), false);
  await done(page);
});

test('signing out asks first, then the chip goes back to Sign in, friend activity stops and the Account pane goes', async () => {
  await S.signIn();
  const page = await S.open();
  assert.equal(await page.textContent('#acctName'), 'Ann');
  assert.ok(await page.evaluate(() => PRESPOLL !== null));

  await openMenuEntry(page, 'mSignout');
  assert.equal(await page.textContent('#confirmMsg'), 'Sign out of the social features on this PC?');
  assert.equal(await page.textContent('#confirmOk'), 'Sign out');
  await page.click('#confirmCancel');
  assert.equal(S.fake.seen('POST', '/api/v1/auth/logout').length, 0);

  // Signed in, the search reaches the Account pane's rows too.
  await openAccountPane(page);
  await page.fill('#setSearch', 'share');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#setBody .setrow')]
    .filter(r => r.getClientRects().length).map(r => r.querySelector('.setrowL').textContent)),
  ['Share online status', 'Share current game']);
  await page.fill('#setSearch', '');
  await page.click('#btnSocOut');
  await page.click('#confirmOk');
  await waitToast(page, 'Signed out');
  assert.equal(await page.isVisible('#navAccount'), false);
  assert.equal(await page.textContent('#setPaneTitle'), 'General', 'the drawer leaves the pane it lost');
  assert.equal(await page.isVisible('.setpane[data-pane="account"]'), false);
  await page.click('#setClose');
  assert.equal(await page.textContent('#acctName'), 'Sign in');
  assert.equal(S.fake.seen('POST', '/api/v1/auth/logout').length, 1);
  assert.deepEqual(await page.evaluate(() => [PRESPOLL, PRESSNAP, PRIVACY]), [null, null, null]);
  assert.deepEqual(await menuTexts(page), ['Stats', 'Settings', 'Sign in', 'Create account']);
  await done(page);
});

test('privacy switches: a change the service takes stays, one it refuses goes back with its reason', async () => {
  await S.signIn();
  const page = await S.open();
  await openAccountPane(page);
  assert.equal(await page.textContent('#socName'), 'Ann');
  assert.deepEqual(await page.evaluate(() => ['tglShareOnline', 'tglShareTitle'].map(id => $(id).classList.contains('on'))),
    [true, true]);

  await page.click('#tglShareTitle');
  await until(() => S.fake.state.privacy.share_current_title === false, { what: 'the change at the service' });
  const patch = S.fake.seen('PATCH', '/api/v1/privacy');
  assert.deepEqual(patch.at(-1).body, { share_current_title: false }, 'only the changed member is sent');
  await page.waitForFunction(() => !$('tglShareTitle').classList.contains('on'));

  S.fake.fail['PATCH /api/v1/privacy'] = { status: 403, detail: 'Privacy is locked for this account' };
  await page.click('#tglShareOnline');
  await waitToast(page, 'Privacy is locked for this account');
  await page.waitForFunction(() => $('tglShareOnline').classList.contains('on'));
  assert.equal(await page.getAttribute('#acctDot', 'data-tip'), 'Online (right-click to change)');
  assert.equal(S.fake.state.privacy.share_online_status, true);

  // The pop-up switch is the page's own setting, saved with the preferences.
  await page.click('#tglFriendToasts');
  await until(() => {
    const conf = JSON.parse(fs.readFileSync(path.join(S.env.base, '.vyrlibrary.json'), 'utf8'));
    return conf._prefs?.settings?.friendToasts === true;
  }, { what: 'the saved setting' });
  await done(page);
});

test('status menu: appear offline is confirmed only once the service took it; signed out it only explains', async () => {
  const out = await S.open();
  await out.click('#acctBtn', { button: 'right' });
  await waitToast(out, 'Sign in to set your status');
  assert.equal(await out.isVisible('#menu'), false);
  await done(out);

  await S.signIn();
  const page = await S.open();
  await page.click('#acctBtn', { button: 'right' });
  assert.deepEqual(await page.locator('#menu .mi').allTextContents(), ['Online ✓', 'Appear offline']);
  await page.locator('#menu .mi', { hasText: 'Appear offline' }).click();
  await waitToast(page, 'You appear offline');
  assert.equal(S.fake.state.privacy.share_online_status, false);
  assert.equal(await page.getAttribute('#acctDot', 'data-tip'), 'Appear offline (right-click to change)');

  S.fake.fail['PATCH /api/v1/privacy'] = { status: 503, detail: 'Try again later' };
  await page.click('#acctBtn', { button: 'right' });
  assert.deepEqual(await page.locator('#menu .mi').allTextContents(), ['Online', 'Appear offline ✓']);
  await page.locator('#menu .mi', { hasText: 'Online' }).click();
  await waitToast(page, 'Try again later');
  await page.waitForFunction(() => $('acctDot').dataset.tip === 'Appear offline (right-click to change)');
  await done(page);
});

// One presence answer of the fake: friend id -> [online, title key, title name].
function presence(map) {
  S.fake.state.friends = Object.entries(map).map(([id, [online, key = '', name = '']]) => ({
    user: user(id, 'Friend ' + id), online, title_key: key, title_name: name,
  }));
}

async function poll(page) {
  await page.evaluate(() => pollPresenceOnce(false));
}

function pops(page) {
  return page.evaluate(() => [...document.querySelectorAll('#friendPops .fpop:not(.out)')]
    .map(c => c.className.replace('fpop ', '').replace(' on', '') + ': ' + c.querySelector('.fpopName').textContent +
      ' ' + c.querySelector('.fpopWhat').textContent));
}

function notified(page) {
  return sentTo(page, '/notify').map(r => JSON.parse(r.body));
}

test('friend pop-ups: none for a friend seen first, then coming online and each new game, at most five', async () => {
  presence({ a: [false] });
  await S.signIn();
  const page = await S.open();
  await page.evaluate(() => { clearInterval(PRESPOLL); });
  await poll(page);

  // The setting is off: changes pass silently, and turning it on releases no backlog.
  presence({ a: [true] });
  await poll(page);
  await openAccountPane(page);
  await page.click('#tglFriendToasts');
  await page.click('#setClose');
  await poll(page);
  assert.deepEqual(await pops(page), []);

  presence({ a: [false], b: [true, 'quiet', 'Quiet Road'] });
  await poll(page);
  assert.deepEqual(await pops(page), [], 'going offline and a first sighting raise nothing');

  presence({ a: [true, 'moon', 'Moonlit Tales'], b: [true, 'quiet', 'Quiet Road'] });
  await poll(page);
  assert.deepEqual(await pops(page), ['online: Friend a came online'], 'online while playing: only the online card');

  presence({ a: [true, 'road', ''], b: [true, 'quiet', 'Quiet Road'] });
  await poll(page);
  assert.deepEqual((await pops(page)).at(-1), 'playing: Friend a is now playing a game');
  // A click dismisses a card.
  await page.locator('#friendPops .fpop.playing').click();
  await page.waitForFunction(() => !document.querySelector('#friendPops .fpop.playing'));
  await until(() => notified(page).length === 2, { what: 'two desktop notifications' });
  assert.deepEqual(notified(page), [
    { title: 'Friend a is online', body: 'VYR Library' },
    { title: 'Friend a is now playing', body: '' },
  ]);

  const ids = ['c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7'];
  presence(Object.fromEntries(ids.map(id => [id, [false]])));
  await poll(page);
  presence(Object.fromEntries(ids.map(id => [id, [true]])));
  await poll(page);
  const shown = await pops(page);
  assert.equal(shown.length, 5);
  assert.deepEqual(shown, ids.slice(2).map(id => 'online: Friend ' + id + ' came online'));
  await done(page);
});

async function titleKeyOf(name) {
  const list = await (await fetch(new URL('/list', S.url))).json();
  return list.games.find(g => g.name === name).titlekey;
}

async function openGame(page, name) {
  await page.locator('#grid [data-i]').filter({ has: page.locator('.name', { hasText: name }) }).first().click();
  await page.waitForFunction(n => detailGame && detailGame.name === n, name);
}

test('the share switch follows the default, sends the game\'s title key and name, and flips back when refused', async () => {
  const key = await titleKeyOf(MOON);
  assert.ok(key);
  const out = await S.open();
  await openGame(out, MOON);
  assert.equal(await out.isHidden('#dPrivacy'), true, 'signed out: no switch');
  await done(out);

  await S.signIn();
  const page = await S.open();
  await openGame(page, MOON);
  await page.waitForSelector('#dPrivacy:not([hidden])');
  assert.equal(await page.textContent('#dPrivSub'), 'Following your default');
  assert.equal(await page.evaluate(() => $('dShareGame').classList.contains('on')), true);

  await page.click('#dShareGame');
  await waitToast(page, 'Hidden from friends');
  assert.equal(await page.textContent('#dPrivSub'), 'Set just for this game');
  const put = S.fake.seen('PUT', '/api/v1/privacy/titles/');
  assert.equal(put.length, 1);
  assert.equal(put[0].path, '/api/v1/privacy/titles/' + key);
  assert.deepEqual(put[0].body, { share: false, title_name: MOON });

  S.fake.fail['PUT /api/v1/privacy/titles/*'] = { status: 500, detail: 'Titles are read-only' };
  await page.click('#dShareGame');
  await waitToast(page, 'Titles are read-only');
  assert.equal(await page.evaluate(() => $('dShareGame').classList.contains('on')), false);
  await done(page);
});

test('a game hidden just for itself while the default shares shows off, "Set just for this game"', async () => {
  const key = await titleKeyOf(MOON);
  S.fake.state.privacy.titles = [{ title_key: key, title_name: MOON, share: false }];
  await S.signIn();
  const page = await S.open();
  await openGame(page, MOON);
  await page.waitForSelector('#dPrivacy:not([hidden])');
  assert.equal(await page.evaluate(() => $('dShareGame').classList.contains('on')), false);
  assert.equal(await page.textContent('#dPrivSub'), 'Set just for this game');
  await page.click('#backBtn');
  await openGame(page, 'Quiet Road');
  await page.waitForFunction(() => $('dPrivSub').textContent === 'Following your default');
  assert.equal(await page.evaluate(() => $('dShareGame').classList.contains('on')), true);
  await done(page);
});
