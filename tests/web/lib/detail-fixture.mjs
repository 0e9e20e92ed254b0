// Pictures and playable fake games for the detail view's browser tests, and
// the steps those tests share: opening the page, a game's card and its page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { png } from './png.mjs';

function hsl(h, s, l) {
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const ch = t => {
    t = ((t % 1) + 1) % 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [ch(h + 1 / 3), ch(h), ch(h - 1 / 3)].map(v => Math.round(v * 255));
}

// A small landscape: a sky of the given hue, a sun and two ranges of hills.
export function scenePng(w, h, hue) {
  const sunX = w * 0.68;
  const sunY = h * 0.38;
  const sunR = h * 0.13;
  return png(w, h, (x, y) => {
    const t = y / h;
    const hill1 = h * (0.62 + 0.06 * Math.sin(x / w * 6.3 + hue * 9));
    const hill2 = h * (0.74 + 0.05 * Math.sin(x / w * 9.1 + hue * 4));
    if (y > hill2) return hsl(hue + 0.45, 0.35, 0.12 + 0.05 * (1 - t));
    if (y > hill1) return hsl(hue + 0.5, 0.3, 0.2);
    const d = Math.hypot(x - sunX, y - sunY);
    if (d < sunR) return hsl(hue + 0.1, 0.9, 0.78);
    const glow = Math.max(0, 1 - d / (sunR * 4)) * 0.25;
    return hsl(hue + t * 0.12, 0.6, 0.22 + t * 0.3 + glow);
  });
}

// Turns a game folder's Game.exe into a shell script that writes its process
// id to pid.txt and then runs `body` (for example "sleep 3").
export function makePlayable(dir, body) {
  const exe = path.join(dir, 'Game.exe');
  fs.writeFileSync(exe, '#!/bin/sh\necho $$ > "$(dirname "$0")/pid.txt"\n' + body + '\n');
  fs.chmodSync(exe, 0o755);
  return exe;
}

// Adds `count` screenshots (and a cover when asked) to a game folder.
export function addPictures(dir, { count = 0, w = 320, h = 180, hue = 0.6, cover = false } = {}) {
  for (let k = 0; k < count; k++) {
    const name = 'screenshot' + String(k + 1).padStart(4, '0') + '.png';
    fs.writeFileSync(path.join(dir, name), scenePng(w, h, hue + k * 0.07));
  }
  if (cover) {
    fs.mkdirSync(path.join(dir, 'game', 'gui'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'game', 'gui', 'main_menu.png'), scenePng(w * 2, h * 2, hue + 0.3));
  }
}

// Whether a process with this id still lives (a zombie counts as gone).
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch (e) {
    return false;
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch (e) {
    return false;
  }
}

// Ends a game made playable above, with everything it started, when it still
// runs (a check that failed may have left it).
export function endGame(dir) {
  try {
    const pid = Number(fs.readFileSync(path.join(dir, 'pid.txt'), 'utf8'));
    if (pid > 0 && alive(pid)) process.kill(-pid, 'SIGKILL');
  } catch (e) { /* it never ran */ }
}

// The library page in a context of its own, once the boot animation is gone;
// the errors it throws are collected for `closePage`.
export async function openPage(browser, url, { beforeGoto } = {}) {
  const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e));
  if (beforeGoto) await beforeGoto(page);
  await page.goto(url);
  await page.waitForFunction(() => typeof openDetail === 'function' && !document.getElementById('bootAnim'));
  return page;
}

// Checks the page threw nothing, then closes it.
export async function closePage(page) {
  assert.deepEqual(page.errors.map(String), []);
  await page.context().close();
}

export function gameCard(page, name) {
  return page.locator('#grid [data-i]').filter({ has: page.locator('.name', { hasText: new RegExp('^' + name + '$') }) });
}

// Opens a game's page from its card in the library.
export async function openGame(page, name) {
  await gameCard(page, name).click();
  await page.waitForFunction(n => document.body.classList.contains('detail-open') &&
    detailGame && detailGame.name === n && $('dTitle').textContent === n, name);
}
