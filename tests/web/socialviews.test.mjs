// The profile and friends views in a real browser, against the real program
// and a fake social service: the profile's account and library summary, its
// pictures and name, the friend code, requests, adding and removing friends,
// live presence, and names from other users that must stay plain text.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './lib/harness.mjs';
import { user } from './lib/fake-social.mjs';
import { png } from './lib/png.mjs';
import { socialSetup, done, waitToast, sentTo } from './lib/social-fixture.mjs';

const NOW = Math.floor(Date.now() / 1000);
const MOON = 'Moonlit Tales';
let S;

before(async () => {
  S = await socialSetup({
    games: [MOON, 'Quiet Road', 'Third Game', 'Old Flame'],
    config: {
      'moonlit tales': { playtime: 7300, played: NOW - 4000, status: 'ongoing' },
      'quiet road': { playtime: 1800, played: NOW - 90000, completed: true },
      'third game': { playtime: 600, played: NOW - 5 * 86400 },
      'old flame': { playtime: 300, played: NOW - 10 * 86400, completed: true },
    },
  });
});

after(async () => { await S?.close(); });

beforeEach(async () => {
  S.fake.reset();
  await S.signIn();
});

async function openView(page, entry, cls) {
  await page.click('#acctBtn');
  await page.click('#' + entry);
  await page.waitForFunction(c => document.body.classList.contains(c), cls);
}

// The local date `back` days before today, as the statistics key it.
function dayKey(back) {
  const d = new Date();
  const day = new Date(d.getFullYear(), d.getMonth(), d.getDate() - back);
  return day.getFullYear() + '-' + String(day.getMonth() + 1).padStart(2, '0') + '-' + String(day.getDate()).padStart(2, '0');
}

function routeStats(page, answer) {
  return page.route(u => new URL(u).pathname === '/stats', route => route.fulfill(
    typeof answer === 'number' ? { status: answer, body: 'no' }
      : { status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
}

function bars(page) {
  return page.evaluate(() => [...document.querySelectorAll('#pfSpark .pfbar')]
    .map(b => [b.style.height, b.classList.contains('none'), b.dataset.tip || b.title]));
}

test('the profile: account, code, library summary and the last fourteen days; the most played opens its game', async () => {
  const page = await S.open({ beforeGoto: p => routeStats(p, { daily: { [dayKey(0)]: 5400, [dayKey(3)]: 1800, [dayKey(9)]: 60 } }) });
  await openView(page, 'mProfile', 'profile-open');
  await page.waitForFunction(() => $('pfCode').textContent !== '' && !$('pfBody').hidden);
  assert.equal(await page.textContent('#pfName'), 'Ann');
  assert.equal(await page.textContent('#pfSub'), '@ann');
  assert.equal(await page.textContent('#pfCode'), 'K7M4QPX2');
  assert.equal(await page.textContent('#pfPres'), 'Online');
  assert.equal(await page.textContent('#pfAvLtr'), 'A');
  assert.equal(await page.isVisible('#pfNoHeader'), true);
  assert.deepEqual([await page.isHidden('#pfHdClear'), await page.isHidden('#pfAvClear')], [true, true]);

  assert.deepEqual(await page.locator('#pfStats .pfstatV').allTextContents(), ['3h', '4', '2', '2h']);
  assert.deepEqual(await page.locator('#pfStats .pfstatL').allTextContents(), ['Playtime', 'Games', 'Finished', 'This week']);

  assert.equal(await page.textContent('#pfFav .pffavName'), MOON);
  assert.equal(await page.textContent('#pfFav .pffavHours'), '2h played');
  assert.deepEqual(await page.locator('#pfFav .pfchip').allTextContents(), ["Ren'Py", 'Ongoing']);
  assert.deepEqual(await page.locator('#pfRecent .pfrecent').evaluateAll(rows =>
    rows.map(r => r.querySelector('.pfrecentName').textContent + ' | ' + r.querySelector('.pfrecentWhen').textContent)),
  ['Moonlit Tales | 1 hour ago', 'Quiet Road | Yesterday', 'Third Game | 5 days ago']);

  const b = await bars(page);
  assert.equal(b.length, 14);
  assert.deepEqual(b[13], ['100%', false, '1h 30m - today']);
  assert.deepEqual(b[10], ['33%', false, '30m - ' + await page.evaluate(() => {
    const d = new Date();
    const day = new Date(d.getFullYear(), d.getMonth(), d.getDate() - 3);
    return day.toLocaleDateString(undefined, { weekday: 'short' }) + ' ' + day.getDate();
  })]);
  assert.deepEqual(b[12], ['4%', true, 'No play - yesterday']);
  assert.deepEqual(b[4][0], '4%', 'a minute against an hour and a half still shows');

  await page.click('#pfFav .pffavArt');
  await page.waitForFunction(n => document.body.classList.contains('detail-open') && detailGame.name === n, MOON);
  assert.equal(await page.evaluate(() => document.body.classList.contains('profile-open')), false);
  await done(page);
});

test('no play in the last fourteen days (statistics unavailable): fourteen low neutral bars titled "No play"', async () => {
  const page = await S.open({ beforeGoto: p => routeStats(p, 500) });
  await openView(page, 'mProfile', 'profile-open');
  await page.waitForFunction(() => !$('pfBody').hidden && $('pfSpark').children.length === 14);
  const b = await bars(page);
  assert.ok(b.every(([h, none, tip]) => h === '4%' && none && tip.startsWith('No play - ')), JSON.stringify(b));
  assert.equal(b[13][2], 'No play - today');
  assert.equal((await page.locator('#pfStats .pfstatV').allTextContents())[3], '0h');
  await done(page);
});

// Chooses a file for the profile's picture button `button`.
async function choose(page, button, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(button)]);
  await chooser.setFiles(file);
}

test('pictures: a 5.5 MB image is refused in the page; a small one shows with its new stamp, and can be removed', async () => {
  const page = await S.open();
  await openView(page, 'mProfile', 'profile-open');
  await page.waitForFunction(() => !$('pfBody').hidden);
  await page.click('#pfEdit');
  assert.equal(await page.isVisible('#pfEditRow'), true);

  await choose(page, '#pfAvSet', { name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(5.5 * 1024 * 1024, 1) });
  await waitToast(page, 'Image must be smaller than 5 MB');
  assert.deepEqual(sentTo(page, '/social_upload'), []);

  const pic = png(8, 8, () => [200, 80, 120]);
  await choose(page, '#pfAvSet', { name: 'me "1".png', mimeType: 'image/png', buffer: pic });
  await waitToast(page, 'Avatar updated');
  const [put] = S.fake.seen('PUT', '/api/v1/profile/me/avatar');
  assert.ok(put.raw.includes(pic), 'the picture reaches the service byte for byte');
  const stamp = S.fake.state.profile.avatar_updated_at;
  await page.waitForFunction(() => $('pfAv').querySelector('img.imgok'));
  assert.equal(await page.getAttribute('#pfAv img', 'src'),
    '/social_image?kind=avatar&u=me&v=' + encodeURIComponent(stamp));
  assert.equal(await page.textContent('#pfAvLtr'), '');
  assert.equal(await page.isVisible('#pfAvClear'), true);

  await choose(page, '#pfHdSet', { name: 'wide.png', mimeType: 'image/png', buffer: pic });
  await waitToast(page, 'Header updated');
  await page.waitForFunction(() => $('pfBanner').querySelector('img.imgok') && $('pfNoHeader').hidden);
  assert.match(await page.getAttribute('#pfBanner img', 'src'), /^\/social_image\?kind=header&u=me&v=/);

  await page.click('#pfAvClear');
  assert.equal(await page.textContent('#confirmMsg'), 'Remove your avatar?');
  assert.equal(await page.textContent('#confirmOk'), 'Remove');
  await page.click('#confirmOk');
  await waitToast(page, 'Removed');
  assert.equal(await page.locator('#pfAv img').count(), 0);
  assert.equal(await page.textContent('#pfAvLtr'), 'A');
  assert.equal(S.fake.seen('DELETE', '/api/v1/profile/me/avatar').length, 1);
  await done(page);
});

test('a picture the service will not serve falls back to the letter and "No banner image"', async () => {
  Object.assign(S.fake.state.profile, { has_avatar: true, avatar_updated_at: 's1', has_header: true, header_updated_at: 's2' });
  S.fake.fail['GET /api/v1/profile/me/*'] = { status: 404, detail: 'gone' };
  const page = await S.open();
  await openView(page, 'mProfile', 'profile-open');
  await page.waitForFunction(() => !$('pfBody').hidden && $('pfAvLtr').textContent === 'A' && !$('pfNoHeader').hidden);
  assert.equal(await page.locator('#pfAv img, #pfBanner img').count(), 0);
  await done(page);
});

test('changing the name updates the profile, the chip and the greeting', async () => {
  const page = await S.open();
  await openView(page, 'mProfile', 'profile-open');
  await page.waitForFunction(() => !$('pfBody').hidden);
  await page.click('#pfEdit');
  await page.click('#pfRename');
  assert.equal(await page.textContent('#promptTtl'), 'Display name');
  assert.equal(await page.inputValue('#promptInput'), 'Ann');
  await page.click('#promptOk');
  assert.equal(S.fake.seen('PATCH', '/api/v1/profile/me').length, 0, 'an unchanged name is not sent');

  await page.click('#pfRename');
  await page.fill('#promptInput', 'Annie B');
  await page.press('#promptInput', 'Enter');
  await waitToast(page, 'Name updated');
  assert.equal(S.fake.seen('PATCH', '/api/v1/profile/me')[0].body.display_name, 'Annie B');
  assert.equal(await page.textContent('#pfName'), 'Annie B');
  assert.equal(await page.textContent('#acctName'), 'Annie B');
  assert.match(await page.textContent('#greeting'), /, Annie B$/);
  await done(page);
});

test('copying the friend code: a toast says so, or shows the code where copying is refused', async () => {
  const page = await S.open();
  await openView(page, 'mFriends', 'friends-open');
  await page.waitForFunction(() => $('frCode').textContent === 'K7M4-QPX2');
  for (const [works, want] of [[true, 'Friend code copied'], [false, 'K7M4-QPX2']]) {
    await page.evaluate(w => {
      document.execCommand = cmd => {
        window.copied = cmd === 'copy' ? document.activeElement.value : null;
        return w;
      };
    }, works);
    await page.click('#frCopy');
    await waitToast(page, want);
    assert.equal(await page.evaluate(() => window.copied), 'K7M4-QPX2');
  }
  await done(page);
});

function rows(page, list) {
  return page.locator(list + ' .frrow').evaluateAll(rs => rs.map(r =>
    r.querySelector('.frname').textContent + ' | ' + r.querySelector('.frstate').textContent));
}

function rowButton(page, list, name, tip) {
  return page.locator(list + ' .frrow').filter({ has: page.locator('.frname', { hasText: name }) })
    .locator('button[aria-label="' + tip + '"]');
}

test('requests: accept, decline and withdraw send their operation and id; the list reloads', async () => {
  S.fake.state.incoming = [{ id: 'r1', user: user('u4', 'Dee') }, { id: 'r 2', user: user('u6', 'Fay') }];
  S.fake.state.outgoing = [{ id: 'r3', user: user('u5', 'Eve') }, { id: 'r4', user: {} }];
  const page = await S.open();
  await openView(page, 'mFriends', 'friends-open');
  await page.waitForFunction(() => !$('frReqCard').hidden);
  assert.equal(await page.textContent('#frReqCount'), '4');
  assert.deepEqual(await rows(page, '#frReqList'), ['Dee | Wants to be friends', 'Fay | Wants to be friends',
    'Eve | You sent a request', 'Someone | You sent a request']);

  const cases = [
    ['Dee', 'Accept', 'POST', '/api/v1/friends/requests/r1/accept', 'accept', 'r1'],
    ['Fay', 'Decline', 'POST', '/api/v1/friends/requests/r 2/decline', 'decline', 'r 2'],
    ['Eve', 'Withdraw', 'DELETE', '/api/v1/friends/requests/r3', 'withdraw', 'r3'],
  ];
  for (const [name, tip, method, path, op, id] of cases) {
    await rowButton(page, '#frReqList', name, tip).click();
    await until(() => S.fake.seen(method, path).length === 1, { what: path });
    const sent = sentTo(page, '/social_friend_op').at(-1);
    assert.deepEqual([sent.query.get('op'), sent.query.get('id')], [op, id]);
    await page.waitForFunction(n => ![...document.querySelectorAll('#frReqList .frname')].some(e => e.textContent === n), name);
    if (op === 'accept') await waitToast(page, 'Friend added');
  }
  assert.deepEqual(await rows(page, '#frReqList'), ['Someone | You sent a request']);

  S.fake.fail['POST /api/v1/friends/requests/*'] = { status: 409, detail: 'That request is gone' };
  S.fake.state.incoming = [{ id: 'r9', user: user('u9', 'Gil') }];
  await page.evaluate(() => loadFriends(false));
  await rowButton(page, '#frReqList', 'Gil', 'Accept').click();
  await waitToast(page, 'That request is gone');
  await done(page);
});

test('adding a friend: each answer of the service gives its toast', async () => {
  S.fake.state.incoming = [{ id: 'r1', user: user('u7', 'Hal') }];
  const page = await S.open();
  await openView(page, 'mFriends', 'friends-open');
  await page.waitForFunction(() => !$('frReqCard').hidden);

  // Nothing typed: nothing sent.
  await page.click('#frAddBtn');
  assert.deepEqual(sentTo(page, '/social_add_friend'), []);

  const cases = [
    [{ result: 'already_requested', user: null }, null, 'Request already sent'],
    [{ result: 'pending', user: null }, null, 'Friend request sent'],
    [{ result: 'friends', user: user('u7', 'Hal') }, null, 'You are now friends'],
    [null, { status: 404, detail: 'No one has that code' }, 'No one has that code'],
  ];
  for (const [result, fail, want] of cases) {
    if (result) S.fake.state.addResult = result;
    S.fake.fail = fail ? { 'POST /api/v1/friends/requests': fail } : {};
    await page.fill('#frAddInput', '  hal-code ');
    await page.press('#frAddInput', 'Enter');
    await waitToast(page, want);
    assert.equal(S.fake.seen('POST', '/api/v1/friends/requests').at(-1).body.code, 'hal-code');
    assert.equal(await page.inputValue('#frAddInput'), fail ? '  hal-code ' : '');
    await page.fill('#frAddInput', '');
  }
  // The request of someone who was added back is gone after the reload.
  await page.waitForFunction(() => $('frReqCard').hidden);
  assert.deepEqual(await rows(page, '#frList'), ['Hal | Offline']);
  await done(page);
});

test('the friend list: presence, elapsed play time from a minute on, and removing a friend', async () => {
  const cases = [
    [user('a', 'Ava'), true, 'Moonlit Tales', 59, 'Ava | Playing Moonlit Tales'],
    [user('b', 'Ben'), true, 'Moonlit Tales', 7205, 'Ben | Playing Moonlit Tales · 2h'],
    [user('c', 'Cal'), true, 'Quiet Road', 7505, 'Cal | Playing Quiet Road · 2h 5m'],
    [user('d', 'Dot'), true, 'Quiet Road', 45 * 60 + 5, 'Dot | Playing Quiet Road · 45m'],
    [user('e', 'Eli'), true, '', undefined, 'Eli | Online'],
    [user('f', ''), false, 'Quiet Road', 600, 'Friend | Offline'],
  ];
  S.fake.state.friends = cases.map(([u, online, title, secs]) =>
    ({ user: u, online, title_name: title, title_key: title ? 'k' : '', playing_for: secs }));
  const page = await S.open();
  await openView(page, 'mFriends', 'friends-open');
  await page.waitForFunction(() => $('frList').querySelectorAll('.frrow:not(.skel)').length === 6);
  assert.deepEqual(await rows(page, '#frList'), cases.map(c => c[4]));
  assert.equal(await page.textContent('#frCount'), '6');
  assert.equal(await page.isHidden('#frReqCard'), true);

  await rowButton(page, '#frList', 'Ben', 'Remove friend').click();
  assert.equal(await page.textContent('#confirmMsg'), 'Remove Ben from your friends?');
  await page.click('#confirmOk');
  await waitToast(page, 'Removed');
  assert.equal(S.fake.seen('DELETE', '/api/v1/friends/b').length, 1);
  await page.waitForFunction(() => $('frCount').textContent === '5');

  await rowButton(page, '#frList', 'Friend', 'Remove friend').click();
  assert.equal(await page.textContent('#confirmMsg'), 'Remove this friend from your friends?');
  await page.click('#confirmCancel');

  // Escape leaves the view.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.body.classList.contains('friends-open'));
  await done(page);
});

test('a friends view left open while the sign-in ends elsewhere turns to the signed-out text within 10 s', async () => {
  S.fake.state.friends = [{ user: user('a', 'Ava'), online: true }];
  const page = await S.open();
  await openView(page, 'mFriends', 'friends-open');
  await page.waitForFunction(() => $('frList').querySelectorAll('.frrow:not(.skel)').length === 1);
  S.fake.state.token = 'another';
  await page.waitForFunction(() => !$('frSignedOut').hidden && $('frBody').hidden, null, { timeout: 14000 });
  assert.equal(await page.textContent('#frSignedOut'),
    'You are not signed in.Open Settings and sign in under SOCIAL to add friends.');
  assert.equal(await page.textContent('#acctName'), 'Sign in');
  assert.equal(await page.evaluate(() => $('toast').classList.contains('on')), false, 'a quiet refresh says nothing');
  await done(page);
});

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

test('names from the service are shown as text everywhere: chip, pop-ups, lists, confirmations and messages', async () => {
  await S.signOut();
  S.fake.state.me.display_name = HOSTILE;
  await S.signIn();
  const friend = user('h1', HOSTILE, { has_avatar: true, avatar_updated_at: '<b>' });
  S.fake.state.friends = [{ user: friend, online: false }];
  S.fake.state.incoming = [{ id: 'r1', user: user('h2', HOSTILE) }];
  const page = await S.open();
  assert.equal(await page.textContent('#acctName'), HOSTILE);
  assert.equal(await page.textContent('#acctLtr'), '<');

  await page.evaluate(() => { settings.friendToasts = true; clearInterval(PRESPOLL); });
  S.fake.state.friends = [{ user: friend, online: true, title_key: 'k', title_name: HOSTILE }];
  await page.evaluate(() => pollPresenceOnce(false));
  await page.waitForSelector('#friendPops .fpop');
  assert.equal(await page.textContent('#friendPops .fpopName'), HOSTILE);

  await openView(page, 'mFriends', 'friends-open');
  await page.waitForFunction(() => $('frList').querySelectorAll('.frrow:not(.skel)').length === 1);
  assert.deepEqual(await rows(page, '#frList'), [HOSTILE + ' | Playing ' + HOSTILE]);
  assert.deepEqual(await rows(page, '#frReqList'), [HOSTILE + ' | Wants to be friends']);
  await rowButton(page, '#frList', 'img', 'Remove friend').click();
  assert.equal(await page.textContent('#confirmMsg'), 'Remove ' + HOSTILE + ' from your friends?');
  await page.click('#confirmCancel');

  S.fake.fail['POST /api/v1/friends/requests'] = { status: 400, detail: HOSTILE };
  await page.fill('#frAddInput', 'x');
  await page.click('#frAddBtn');
  await waitToast(page, HOSTILE);

  await page.click('#frBack');
  await openView(page, 'mProfile', 'profile-open');
  await page.waitForFunction(() => !$('pfBody').hidden);

  // Nothing the service sent became markup, and every picture came through the program.
  const srcs = await page.evaluate(() => [...document.querySelectorAll('#friendPops img, #friendsView img, #profileView img, #acctDd img')]
    .map(i => i.getAttribute('src')));
  assert.ok(srcs.length > 0);
  for (const src of srcs) assert.match(src, /^\/social_image\?kind=(avatar|header)&u=[^&]+&v=/);
  assert.ok(srcs.includes('/social_image?kind=avatar&u=h1&v=%3Cb%3E'));
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await done(page);
});

test('signed out, both views say so and point to where to sign in', async () => {
  await S.signOut();
  const page = await S.open();
  await page.evaluate(() => openProfile());
  await page.waitForFunction(() => !$('pfSignedOut').hidden);
  assert.equal(await page.textContent('#pfSignedOut'),
    'You are not signed in.Open Settings and sign in under SOCIAL to set up your profile.');
  assert.equal(await page.isHidden('#pfBody'), true);
  await page.evaluate(() => openFriends());
  await page.waitForFunction(() => !$('frSignedOut').hidden);
  assert.equal(await page.evaluate(() => document.body.classList.contains('profile-open')), false);
  await done(page);
});
