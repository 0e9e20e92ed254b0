// Fixture libraries for the library view's browser tests: a library folder
// with its config written before the program starts, and small helpers.
import fs from 'node:fs';
import path from 'node:path';
import { makeLibrary, startServer, launchBrowser, waitReady } from './harness.mjs';

export const DAY = 86400;
export const NOW = Math.floor(Date.now() / 1000);

// A library folder with its config written before the program starts; the
// callback may add files to the games first.
export async function serve({ games, config, prepare }) {
  const base = makeLibrary({ games });
  if (prepare) prepare(base);
  if (config) fs.writeFileSync(path.join(base, '.vyrlibrary.json'), JSON.stringify(config));
  const server = await startServer(base);
  let browser;
  try {
    await waitReady(server.url);
    browser = await launchBrowser();
  } catch (e) {
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
    throw e;
  }
  return {
    base,
    url: server.url,
    // A page whose live state poll never changes the entries under test.
    async open({ viewport = { width: 1360, height: 860 }, quietState = true } = {}) {
      const context = await browser.newContext({ viewport });
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', e => page.errors.push(e));
      if (quietState) {
        await page.route(u => new URL(u).pathname === '/state',
          route => route.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
      }
      await page.goto(server.url);
      await page.evaluate(() => document.getElementById('bootAnim')?.remove());
      return page;
    },
    config() {
      return JSON.parse(fs.readFileSync(path.join(base, '.vyrlibrary.json'), 'utf8'));
    },
    async close() {
      await browser.close().catch(() => {});
      await server.stop();
      fs.rmSync(base, { recursive: true, force: true });
    },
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
