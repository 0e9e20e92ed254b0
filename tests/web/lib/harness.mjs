// Test harness: a temporary library of fake games, the real program serving
// it, and Debian's Chromium driven through playwright-core.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

// The build folder: VYR_BUILD_DIR, else build/ at the top of this checkout.
export const BUILD_DIR = process.env.VYR_BUILD_DIR ||
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build');
export const BINARY = path.join(BUILD_DIR, 'vyr-library');
export const CHROMIUM = process.env.VYR_CHROMIUM || '/usr/bin/chromium';

// A fake Ren'Py game: a small executable and a game/ folder with a script.
export function makeGame(base, name) {
  const dir = path.join(base, name);
  fs.mkdirSync(path.join(dir, 'game'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'Game.exe'), Buffer.from('MZ fake game executable'));
  fs.writeFileSync(path.join(dir, 'game', 'script.rpy'), 'label start:\n    "Hello."\n');
  return dir;
}

// A fresh base folder holding the named games and, when given, a config file.
// `prepare(base)` may add files to the games before the config is written.
export function makeLibrary({ games = [], config = null, prepare = null } = {}) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-web-'));
  for (const name of games) makeGame(base, name);
  if (prepare) prepare(base);
  if (config) fs.writeFileSync(path.join(base, '.vyrlibrary.json'), JSON.stringify(config));
  return base;
}

const READY_LINE = /VYR Library \S+ serving (.*) at (http:\/\/127\.0\.0\.1:(\d+)\/)/;

// Starts the program on `base` without a window; resolves once it prints
// the address it serves. `env` adds to (or replaces) its environment.
export function startServer(base, { timeoutMs = 20000, env = null } = {}) {
  if (!fs.existsSync(BINARY)) {
    throw new Error(`${BINARY} is missing: build first, or set VYR_BUILD_DIR`);
  }
  const proc = spawn(BINARY, ['--no-window', '--base', base], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: env ? { ...process.env, ...env } : process.env,
  });
  let out = '';
  let err = '';
  const exited = new Promise(resolve => proc.once('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`no address printed within ${timeoutMs} ms\nstdout: ${out}\nstderr: ${err}`));
    }, timeoutMs);
    proc.stderr.on('data', d => { err += d; });
    proc.stdout.on('data', d => {
      out += d;
      const m = out.match(READY_LINE);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        base,
        url: m[2],
        port: Number(m[3]),
        proc,
        async stop() {
          if (proc.exitCode === null && proc.signalCode === null) {
            proc.kill('SIGTERM');
            const killer = setTimeout(() => proc.kill('SIGKILL'), 5000);
            await exited;
            clearTimeout(killer);
          }
        },
      });
    });
    proc.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the program ended early (${code ?? signal})\nstdout: ${out}\nstderr: ${err}`));
    });
  });
}

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // Most tests start the program on a fresh library, which is its first run:
  // the welcome screen would cover every page. Pages see it as already
  // dismissed, unless their context is made with { welcome: true }.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options = {}) => {
    const { welcome = false, ...rest } = options;
    const context = await newContext(rest);
    if (!welcome) await context.route(isPageUrl, markWelcomed);
    return context;
  };
  browser.newPage = async (options = {}) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.close = async () => { await context.close(); };
    return page;
  };
  return browser;
}

function isPageUrl(u) {
  const p = new URL(u).pathname;
  return p === '/' || p === '/index.html';
}

async function markWelcomed(route) {
  const res = await route.fetch();
  const body = (await res.text()).replace('const PREFS = {', 'const PREFS = {"onboarded":true,');
  await route.fulfill({ response: res, body });
}

// Resolves once the program's first scan has published the library.
export async function waitReady(url, { timeoutMs = 20000 } = {}) {
  await until(async () => {
    try {
      const r = await fetch(new URL('/libver', url));
      return r.ok && (await r.json()).ready === true;
    } catch (e) {
      return false;
    }
  }, { timeoutMs, what: 'the first scan' });
}

// A library, its server and a browser for one test file; `close` undoes all.
// Pages opened through it see the finished scan unless `ready: false`.
export async function setup(libraryOptions = {}, { ready = true, env = null } = {}) {
  const base = makeLibrary(libraryOptions);
  const server = await startServer(base, { env });
  let browser;
  try {
    if (ready) await waitReady(server.url);
    browser = await launchBrowser();
  } catch (e) {
    await server.stop();
    fs.rmSync(base, { recursive: true, force: true });
    throw e;
  }
  return {
    base,
    server,
    browser,
    url: server.url,
    // A new page in its own context, with the errors it throws collected.
    async open(pathname = '/', { viewport = { width: 1360, height: 860 }, beforeGoto, welcome = false } = {}) {
      const context = await browser.newContext({ viewport, welcome });
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', e => page.errors.push(e));
      if (beforeGoto) await beforeGoto(page);
      await page.goto(server.url.replace(/\/$/, '') + pathname);
      return page;
    },
    async close() {
      await browser.close().catch(() => {});
      await server.stop();
      fs.rmSync(base, { recursive: true, force: true });
    },
  };
}

// Waits until `check()` returns a truthy value, polling every 50 ms.
export async function until(check, { timeoutMs = 5000, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise(r => setTimeout(r, 50));
  }
}

export const sleep = ms => new Promise(r => setTimeout(r, ms));
