// The Windows program under Wine against the Linux program, on the same
// fixture library: the page and the game list must come out the same, once
// what legitimately differs (the base folder's path, the port) is set aside.
// Then a stand-in game is launched through the Windows program, timed and
// stopped.
// Needs VYR_BUILD_DIR (the Linux build) and VYR_WINDOWS_BUILD_DIR (the
// Windows build, with WINEPREFIX set to a prefix of its own).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const linuxBin = path.join(process.env.VYR_BUILD_DIR, 'vyr-library');
const winDir = process.env.VYR_WINDOWS_BUILD_DIR;
const winExe = path.join(winDir, 'VYR Library.exe');
const fixtureGame = path.join(winDir, 'vyr_fixture_game.exe');
const UNICODE_NAME = 'Ève — 恋';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-compare-'));
const started = [];
after(() => {
  for (const p of started) if (p.exitCode === null) p.kill('SIGKILL');
  try {
    execFileSync('wineserver', ['-k'], { stdio: 'ignore' });
  } catch {}
  fs.rmSync(tmp, { recursive: true, force: true });
});

// The same three games in a folder of their own for each program.
function fixtureLibrary(name) {
  const base = path.join(tmp, name);
  const games = [
    [UNICODE_NAME, 'Game.exe'],
    ['Finished/StarHaven-1.0', 'StarHaven.exe'],
    ['Moonlit_Tales-0.4.1-pc', 'MoonlitTales.exe'],
  ];
  for (const [folder, exe] of games) {
    fs.mkdirSync(path.join(base, folder), { recursive: true });
    fs.copyFileSync(fixtureGame, path.join(base, folder, exe));
    fs.writeFileSync(path.join(base, folder, 'readme.txt'), 'notes');
  }
  return base;
}

// Starts a program and waits for the line that says where it serves.
function startProgram(cmd, args) {
  // Quick play timing: a check every 0.1 s, every session logged, and an idle
  // limit of a day (the longest the program takes), since a virtual display
  // has had no input since it started.
  const env = { ...process.env, VYR_PLAY_TIMING: 'tick=0.1,flush=1,min=0,idle=86400' };
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
  started.push(child);
  let out = '';
  let err = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${cmd} did not start:\n${out}\n${err}`)), 120000);
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/serving .* at (http:\/\/127\.0\.0\.1:(\d+)\/)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1], port: Number(m[2]) });
      }
    });
    child.on('exit', (code) => reject(new Error(`${cmd} exited with ${code}:\n${out}\n${err}`)));
  });
}

async function eventually(what, seconds = 60) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const v = await what();
    if (v || Date.now() > until) return v;
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function readyList(url) {
  return eventually(async () => {
    const r = await fetch(url + 'list');
    const j = await r.json();
    return j.ready ? j : null;
  });
}

// Puts the base folder (in the spellings each system gives it) and the
// server's address out of the way, so that what is left must match.
function normalise(text, bases, port) {
  let t = text;
  for (const b of bases) t = t.split(b).join('<base>');
  for (const host of ['127.0.0.1', 'localhost']) t = t.split(`${host}:${port}`).join(`${host}:<port>`);
  // The list embedded in the page: see comparableList() for "added".
  return t.replace(/(\\?"added\\?":)[0-9.e+]+/g, '$1<time>');
}

// Where two long texts first differ, with some context, for the message.
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && a[i] === b[i]) i++;
  return `at ${i}:\n  ${JSON.stringify(a.slice(Math.max(0, i - 80), i + 80))}\n  ${JSON.stringify(
    b.slice(Math.max(0, i - 80), i + 80),
  )}`;
}

function jsonSpellings(p) {
  return [JSON.stringify(p).slice(1, -1), p];
}

const linuxBase = fixtureLibrary('linux');
const windowsBase = fixtureLibrary('windows');
const windowsBaseWin = execFileSync('winepath', ['-w', windowsBase]).toString().trim();
const linux = await startProgram(linuxBin, ['--base', linuxBase, '--no-window']);
const windows = await startProgram('wine', [winExe, '--base', windowsBaseWin, '--no-window']);

// Each entry's paths, with the base folder put aside and Windows separators
// turned into "/", so that "<base>/Finished/StarHaven-1.0" reads the same.
// The time a game was added is its folder's creation time: each program has
// a copy of its own, made a moment apart.
function comparableList(list, bases) {
  let text = JSON.stringify(list);
  for (const b of bases) text = text.split(b).join('<base>');
  const out = JSON.parse(text.replace(/<base>[^"]*/g, (s) => s.replace(/\\\\/g, '/')));
  for (const g of out.games) {
    assert.ok(Math.abs(g.added - Date.now() / 1000) < 600, `added ${g.added}`);
    delete g.added;
  }
  return out;
}

test('the game list is the same', async () => {
  const a = await readyList(linux.url);
  const b = await readyList(windows.url);
  assert.equal(a.games.length, 3);
  const names = b.games.map((g) => g.name).sort();
  assert.ok(names.includes(UNICODE_NAME), `listed as ${JSON.stringify(names)}`);
  const la = comparableList(a, jsonSpellings(linuxBase));
  const lb = comparableList(b, [...jsonSpellings(windowsBaseWin), ...jsonSpellings(windowsBase)]);
  assert.deepEqual(lb, la);
});

test('the page is the same', async () => {
  const a = await (await fetch(linux.url)).text();
  const b = await (await fetch(windows.url)).text();
  assert.ok(a.length > 1000);
  const na = normalise(a, jsonSpellings(linuxBase), linux.port);
  const nb = normalise(b, [...jsonSpellings(windowsBaseWin), ...jsonSpellings(windowsBase)], windows.port);
  assert.ok(na === nb, `the pages differ ${firstDifference(na, nb)}`);
});

test('a game launched through the Windows program is timed and stopped', async () => {
  const list = await readyList(windows.url);
  const i = list.games.findIndex((g) => g.name === UNICODE_NAME);
  assert.ok(i >= 0);
  const launched = await fetch(windows.url + `launch?i=${i}`, { method: 'POST' });
  assert.equal(launched.status, 200, await launched.text());
  await new Promise((r) => setTimeout(r, 1500));
  // Stopping answers "ok" only while the game runs; it may take Wine a moment
  // to start it.
  const stopped = await eventually(async () => {
    const r = await fetch(windows.url + `stopgame?i=${i}`, { method: 'POST' });
    const j = await r.json();
    return j.ok ? j : null;
  }, 30);
  assert.deepEqual(stopped, { ok: true, reason: '' });
  // The session is in the library's own file once the game has ended.
  const key = list.games[i].key;
  const timed = await eventually(() => {
    try {
      const entry = JSON.parse(fs.readFileSync(path.join(windowsBase, '.vyrlibrary.json'), 'utf8'))[key];
      return entry && entry.playtime > 0 && entry.sessions?.length === 1 ? entry : null;
    } catch {
      return null;
    }
  }, 30);
  assert.ok(timed, `the session was not logged: ${fs.readFileSync(path.join(windowsBase, '.vyrlibrary.json'), 'utf8')}`);
  const again = await fetch(windows.url + `stopgame?i=${i}`, { method: 'POST' });
  assert.equal(again.status, 409);
});
