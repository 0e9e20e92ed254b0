// Helpers for the browser tests of the settings drawer and the lock screen.
import fs from 'node:fs';
import path from 'node:path';
import { until } from './harness.mjs';

// A page of `env` with the boot animation gone and, unless asked for, the
// live state poll answered with nothing, so no reload interferes.
export async function openPage(env, { beforeGoto } = {}) {
  const page = await env.open('/', {
    beforeGoto: async p => {
      await p.route(u => new URL(u).pathname === '/state',
        route => route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
      if (beforeGoto) await beforeGoto(p);
    },
  });
  await page.evaluate(() => document.getElementById('bootAnim')?.remove());
  return page;
}

export async function openDrawer(page, paneName) {
  await page.click('#acctBtn');
  await page.click('#mSettings');
  await page.waitForSelector('#setOv.on');
  if (paneName) await page.click(`.setnav[data-pane="${paneName}"]`);
}

// The stored preferences, read from the config file on disk.
export function storedPrefs(base) {
  try {
    return JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8'))._prefs || {};
  } catch (e) {
    return {};
  }
}

export function waitStored(base, check, what) {
  return until(() => check(storedPrefs(base)), { timeoutMs: 20000, what });
}

export async function waitToast(page, text) {
  try {
    await page.waitForFunction(t => {
      const el = document.getElementById('toast');
      return el.classList.contains('on') && el.textContent === t;
    }, text, { timeout: 20000 });
  } catch (e) {
    throw new Error(`no toast "${text}"; the toast reads "${await page.textContent('#toast')}"`);
  }
}

// Answers the in-page text prompt; resolves its title and length limit.
export async function answerPrompt(page, text) {
  await page.waitForSelector('#promptOv.on');
  const asked = { title: await page.textContent('#promptTtl'), max: await page.getAttribute('#promptInput', 'maxlength') };
  if (text === null) {
    await page.click('#promptCancel');
  } else {
    await page.fill('#promptInput', text);
    await page.click('#promptOk');
  }
  return asked;
}

// Moves a range input as a user would: input while dragging, change on release.
export function setSlider(page, id, value) {
  return page.evaluate(([i, v]) => {
    const el = document.getElementById(i);
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, [id, value]);
}

export function isOn(page, id) {
  return page.evaluate(i => {
    const el = document.getElementById(i);
    return el.classList.contains('on') && el.getAttribute('aria-checked') === 'true';
  }, id);
}

// Labels of the settings rows on screen, in order.
export function visibleRows(page) {
  return page.evaluate(() => [...document.querySelectorAll('#setBody .setrow')]
    .filter(r => r.getClientRects().length > 0)
    .map(r => r.querySelector('.setrowL').textContent.trim()));
}

// Fulfils requests to `pathname` with the answers of `reply(url, request)`:
// a number for a bare status, an object for a JSON reply, or a promise of
// either; `undefined` lets the request through to the program.
export function stub(page, pathname, reply) {
  return page.route(u => new URL(u).pathname === pathname, async (route, request) => {
    const r = await reply(new URL(request.url()), request);
    if (r === undefined) return route.continue();
    if (typeof r === 'number') return route.fulfill({ status: r, contentType: 'text/plain', body: 'boom' });
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(r) });
  });
}
