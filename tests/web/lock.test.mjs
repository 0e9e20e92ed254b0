// The app lock in a real browser: a new PIN typed twice, the Security rows,
// "Lock now", the lock screen that survives a reload and lets only the right
// PIN through, and the program's refusals shown rather than hidden.
import { test, before, after, beforeEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './lib/harness.mjs';
import { openPage, openDrawer, storedPrefs, waitToast, stub } from './lib/settings-fixture.mjs';

// Every PIN the tests set.
const PINS = ['4821', '2468', '1357'];

// "Lock now" asks the program first; the screen shows once it agreed.
async function lockNow(page) {
  await page.click('#acctBtn');
  await page.click('#mLock');
  await page.waitForFunction(() => document.getElementById('lockOv').classList.contains('on'), null, { timeout: 20000 });
}

function lockView(page) {
  return page.evaluate(() => ({
    shown: document.getElementById('lockOv').classList.contains('on'),
    title: document.getElementById('lockTtl').textContent,
    hint: document.getElementById('lockHint').textContent,
    filled: document.querySelectorAll('#pinBoxes .pinbox.filled').length,
  }));
}

function securityRow(page) {
  return page.evaluate(() => ({
    state: document.getElementById('lockState').textContent,
    set: document.getElementById('btnSetPin').textContent,
    remove: !document.getElementById('btnClearPin').hidden,
  }));
}

async function menuEntries(page) {
  await page.click('#acctBtn');
  const items = await page.locator('#acctMenu .ddItem').allTextContents();
  await page.click('#acctBtn');
  return items;
}

// Types a PIN on the lock screen and waits until it was taken (the boxes
// empty again or the screen went away).
async function typePin(page, pin) {
  await page.keyboard.type(pin);
  await page.waitForFunction(() => !document.getElementById('lockOv').classList.contains('on') ||
    document.querySelectorAll('#pinBoxes .pinbox.filled').length === 0, null, { timeout: 20000 });
}

function waitLockTitle(page, title) {
  return page.waitForFunction(t => document.getElementById('lockTtl').textContent === t, title, { timeout: 20000 });
}

async function startNewPin(page) {
  await openDrawer(page, 'security');
  await page.click('#btnSetPin');
  assert.equal(await page.isVisible('#setOv'), false, 'the drawer makes way');
  assert.deepEqual(await lockView(page), { shown: true, title: 'Create a 4-digit PIN', hint: 'Press Esc to cancel', filled: 0 });
}

describe('the app lock', () => {
  let env;
  before(async () => { env = await setup({ games: ['Moonlit Tales'] }); });
  after(async () => { await env?.close(); });
  const post = (pathname, body) => fetch(new URL(pathname, env.url), { method: 'POST', body });
  // Each test starts without a PIN, whatever an earlier one left.
  beforeEach(async () => {
    for (const pin of PINS) await post('/unlock', pin);
    assert.equal((await post('/setpin', '')).status, 200);
  });

  test('a mismatched second entry or Escape sets nothing; keys never reach the page behind', async () => {
    const page = await openPage(env);
    let setpins = 0;
    page.on('request', r => { if (new URL(r.url()).pathname === '/setpin') setpins++; });
    await startNewPin(page);

    // The search field behind would take "/" and the letters.
    await page.keyboard.type('/ab');
    assert.equal(await page.inputValue('#q'), '');
    await typePin(page, '1234');
    await waitLockTitle(page, 'Enter the same PIN again');
    await typePin(page, '1243');
    await waitLockTitle(page, 'Create a 4-digit PIN');
    assert.equal((await lockView(page)).hint, "The PINs didn't match. Try again");
    assert.equal(await page.evaluate(() => document.getElementById('pinBoxes').classList.contains('shake')), true);
    assert.equal(setpins, 0);

    // Backspace takes back the last digit.
    await page.keyboard.type('12');
    await page.keyboard.press('Backspace');
    assert.equal((await lockView(page)).filled, 1);
    assert.equal((await lockView(page)).hint, '', 'Backspace clears the hint');

    await page.keyboard.press('Escape');
    assert.equal((await lockView(page)).shown, false);
    assert.equal(setpins, 0);
    assert.equal(storedPrefs(env.base).pinHash, undefined);
    await openDrawer(page, 'security');
    assert.deepEqual(await securityRow(page), { state: 'No PIN set', set: 'Set PIN', remove: false });
    await page.keyboard.press('Escape');
    assert.equal((await menuEntries(page)).includes('Lock now'), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('set a PIN twice, lock, reload: only the right PIN lets the page through; then remove it', async () => {
    const page = await openPage(env);
    await startNewPin(page);
    await typePin(page, '4821');
    await waitLockTitle(page, 'Enter the same PIN again');
    await typePin(page, '4821');
    await waitToast(page, 'PIN set');
    assert.equal((await lockView(page)).shown, false);
    assert.match(storedPrefs(env.base).pinHash, /^[0-9a-f]{64}$/);
    await openDrawer(page, 'security');
    assert.deepEqual(await securityRow(page), { state: 'PIN set', set: 'Change PIN', remove: true });
    await page.keyboard.press('Escape');
    assert.deepEqual(await menuEntries(page), ['Stats', 'Settings', 'Lock now', 'Sign in', 'Create account']);

    // Setting a PIN leaves the app unlocked.
    const fresh = await openPage(env);
    assert.equal((await lockView(fresh)).shown, false);
    await fresh.context().close();

    await lockNow(page);
    assert.deepEqual(await lockView(page), { shown: true, title: 'Enter your PIN', hint: '', filled: 0 });
    await page.keyboard.press('Escape');
    assert.equal((await lockView(page)).shown, true, 'Escape does not leave an unlock');
    await page.context().close();

    const locked = await openPage(env);
    assert.deepEqual(await lockView(locked), { shown: true, title: 'Enter your PIN', hint: '', filled: 0 });
    assert.equal(await locked.evaluate(() => LOCKED), true);
    await typePin(locked, '4812');
    assert.deepEqual(await lockView(locked), { shown: true, title: 'Enter your PIN', hint: 'Wrong PIN', filled: 0 });
    assert.equal(await locked.evaluate(() => document.getElementById('pinBoxes').classList.contains('shake')), true);
    // While locked the program refuses to drop the PIN behind the screen's back.
    assert.equal(await locked.evaluate(async () => (await fetch('/setpin', { method: 'POST', body: '' })).status), 403);
    await typePin(locked, '4821');
    assert.equal((await lockView(locked)).shown, false);
    await locked.context().close();

    const open = await openPage(env);
    assert.equal((await lockView(open)).shown, false, 'one unlock lasts');
    await openDrawer(open, 'security');
    await open.click('#btnClearPin');
    await waitToast(open, 'PIN removed');
    assert.deepEqual(await securityRow(open), { state: 'No PIN set', set: 'Set PIN', remove: false });
    assert.equal(storedPrefs(env.base).pinHash, undefined);
    await open.keyboard.press('Escape');
    assert.equal((await menuEntries(open)).includes('Lock now'), false);
    assert.deepEqual(open.errors, []);
    await open.context().close();
  });

  test('a refused or failed request changes nothing and says so', async () => {
    const page = await openPage(env);
    let answer = 500;
    await stub(page, '/setpin', () => answer);

    await startNewPin(page);
    await typePin(page, '2468');
    await waitLockTitle(page, 'Enter the same PIN again');
    await typePin(page, '2468');
    await page.waitForFunction(() => document.getElementById('lockHint').textContent.startsWith('Could not'), null,
      { timeout: 20000 });
    assert.deepEqual(await lockView(page), { shown: true, title: 'Create a 4-digit PIN', hint: 'Could not set the PIN (500)', filled: 0 });
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => PREFS.hasPin), false);
    assert.equal(storedPrefs(env.base).pinHash, undefined);

    // With a PIN: a removal the program refused keeps it.
    answer = undefined;
    await page.evaluate(async () => {
      await fetch('/setpin', { method: 'POST', body: '1357' });
      PREFS.hasPin = true;
    });
    answer = 403;
    await openDrawer(page, 'security');
    await page.click('#btnClearPin');
    await waitToast(page, 'Could not remove the PIN');
    assert.deepEqual(await securityRow(page), { state: 'PIN set', set: 'Change PIN', remove: true });
    assert.match(storedPrefs(env.base).pinHash, /^[0-9a-f]{64}$/);
    await page.keyboard.press('Escape');

    // An unlock that never reached the program leaves the digits; only
    // Backspace starts over.
    await page.route(u => new URL(u).pathname === '/unlock', route => route.abort());
    await lockNow(page);
    await page.keyboard.type('1357');
    // The submit is over once the page takes keys again.
    await page.waitForFunction(() => !pinBusy, null, { timeout: 20000 });
    assert.deepEqual(await lockView(page), { shown: true, title: 'Enter your PIN', hint: '', filled: 4 });
    await page.keyboard.press('9');
    assert.equal((await lockView(page)).filled, 4, 'a fifth digit is not taken');
    for (let k = 0; k < 4; k++) await page.keyboard.press('Backspace');
    assert.equal((await lockView(page)).filled, 0);
    await page.context().close();

    // The program lost its PIN after the page was served (a backup without
    // one imported from another window): "Lock now" must not strand the page.
    assert.equal((await post('/unlock', '1357')).status, 200);
    const other = await openPage(env);
    assert.equal(await other.evaluate(() => PREFS.hasPin), true);
    assert.equal((await post('/setpin', '')).status, 200);
    await other.click('#acctBtn');
    await other.click('#mLock');
    await waitToast(other, 'No PIN set');
    assert.equal((await lockView(other)).shown, false);
    assert.equal((await menuEntries(other)).includes('Lock now'), false);
    assert.deepEqual(other.errors, []);
    await other.context().close();
  });
});
