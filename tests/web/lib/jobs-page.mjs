// Pages for the jobs view's browser tests: every toast and request path is
// recorded, and the game menu is driven the way a user does.
import assert from 'node:assert/strict';
import { until, sleep } from './harness.mjs';

// A page that records every toast and every request path it sends.
export async function open(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e));
  page.sent = [];
  page.on('request', r => page.sent.push(new URL(r.url()).pathname));
  // The live state poll stays out of the entries under test.
  await page.route(u => new URL(u).pathname === '/state',
    route => route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
  await page.goto(url);
  await page.evaluate(() => {
    document.getElementById('bootAnim')?.remove();
    window.toasts = [];
    new MutationObserver(() => window.toasts.push($('toast').textContent))
      .observe($('toast'), { childList: true, characterData: true, subtree: true });
  });
  return page;
}

export async function done(page) {
  assert.deepEqual(page.errors.map(String), []);
  await page.context().close();
}

export function card(page, name) {
  return page.locator('#grid [data-i]').filter({ has: page.locator('.name, .nm', { hasText: new RegExp('^' + name + '$') }) });
}

// Right-clicks a game near its top-left corner (the job card covers the
// bottom-right of the window) and chooses an entry. A scroll closes the
// menu: the game is brought into view and left to rest first.
export async function menuChoose(page, name, label) {
  const target = card(page, name);
  // A redraw of the grid (a library refresh) may replace the card meanwhile.
  await until(async () => {
    try {
      await target.scrollIntoViewIfNeeded({ timeout: 2000 });
      const box = JSON.stringify(await target.boundingBox());
      await sleep(100);
      if (JSON.stringify(await target.boundingBox()) !== box) return false;
      await target.click({ button: 'right', position: { x: 12, y: 12 }, timeout: 2000 });
      await page.waitForSelector('#menu.on', { timeout: 2000 });
      return true;
    } catch (e) {
      return false;
    }
  }, { timeoutMs: 20000, what: `the menu of ${name}` });
  await page.locator('#menu.on .mi', { hasText: label }).first().click();
}

export async function confirm(page, message, ok) {
  await page.waitForSelector('#confirmOv.on');
  assert.equal(await page.textContent('#confirmMsg'), message);
  assert.equal(await page.textContent('#confirmOk'), ok);
  await page.click('#confirmOk');
}

export async function toasted(page, text, timeoutMs = 5000) {
  await until(() => page.evaluate(t => window.toasts.includes(t), text),
    { timeoutMs, what: `the toast "${text}" (seen: ${JSON.stringify(await page.evaluate(() => window.toasts))})` });
}

// Forgets the toasts seen so far: a message repeated by a later step counts again.
export const forgetToasts = page => page.evaluate(() => { window.toasts = []; });

export const entry = (page, name) => page.evaluate(n => GAMES.find(g => g.name === n) || null, name);
export const cardOn = page => page.evaluate(() => $('jobCard').classList.contains('on'));
