// Fixture libraries for the library view's browser tests: a library folder
// with its config written before the program starts, and small helpers.
import fs from 'node:fs';
import path from 'node:path';
import { setup } from './harness.mjs';

export const DAY = 86400;
export const NOW = Math.floor(Date.now() / 1000);

// A library folder with its config written before the program starts; the
// callback may add files to the games first.
export async function serve({ games, config, prepare }) {
  const env = await setup({ games, config, prepare });
  return {
    base: env.base,
    url: env.url,
    // A page whose live state poll never changes the entries under test.
    async open({ viewport = { width: 1360, height: 860 }, quietState = true } = {}) {
      const beforeGoto = quietState
        ? page => page.route(u => new URL(u).pathname === '/state',
          route => route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }))
        : undefined;
      const page = await env.open('/', { viewport, beforeGoto });
      await page.evaluate(() => document.getElementById('bootAnim')?.remove());
      return page;
    },
    config() {
      return JSON.parse(fs.readFileSync(path.join(env.base, '.vyrlibrary.json'), 'utf8'));
    },
    close: () => env.close(),
  };
}

// Names of the drawn cards or rows, in order.
export function shownNames(page) {
  return page.locator('#grid [data-k] .name, #grid [data-k] .nm').allTextContents();
}

export async function pickFromDropdown(page, dd, value) {
  await page.click(`#${dd} .ddBtn`);
  await page.click(`#${dd} .ddItem[data-v="${value}"]`);
}
