// Self-update on the page against a stand-in update server: the quiet start
// check with its dots and pop-up, the Updates pane, download and install
// with their failures, and the first-run welcome.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { setup, until } from './lib/harness.mjs';
import { done, waitToast } from './lib/social-fixture.mjs';

// A stored (uncompressed) zip of the given files.
function zipOf(files) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of Object.entries(files)) {
    const data = Buffer.from(text);
    const nameBuf = Buffer.from(name);
    const crc = zlib.crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(10, 4);
    local.writeUInt16LE(0x21, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBuf.length, 26);
    const cen = Buffer.alloc(46);
    cen.writeUInt32LE(0x02014b50, 0);
    cen.writeUInt16LE(20, 4);
    cen.writeUInt16LE(10, 6);
    cen.writeUInt16LE(0x21, 14);
    cen.writeUInt32LE(crc, 16);
    cen.writeUInt32LE(data.length, 20);
    cen.writeUInt32LE(data.length, 24);
    cen.writeUInt16LE(nameBuf.length, 28);
    cen.writeUInt32LE(offset, 42);
    locals.push(local, nameBuf, data);
    central.push(cen, nameBuf);
    offset += 30 + nameBuf.length + data.length;
  }
  const cd = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(files).length, 8);
  end.writeUInt16LE(Object.keys(files).length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, cd, end]);
}

// The update server: a manifest and a package, both replaceable per test.
let manifest = {};
let pkg = Buffer.alloc(0);
const fake = http.createServer((req, res) => {
  if (req.url === '/dl/version.json') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(manifest));
  } else if (req.url === '/pkg.zip') {
    res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': pkg.length });
    res.end(pkg);
  } else {
    res.writeHead(404);
    res.end();
  }
});
let fakeUrl;

const HOSTILE = 'Faster scans.\n<img src=x onerror="window.pwned=1">\n<b>bold</b> & more';

function publish(version, { notes = 'Faster scans.', wrongHash = false } = {}) {
  pkg = zipOf({ 'VYR Library/not-this-program': '#!/bin/sh\n' });
  const sha = crypto.createHash('sha256').update(wrongHash ? Buffer.from('other') : pkg).digest('hex');
  manifest = { version, url: fakeUrl + '/pkg.zip', notes, size: pkg.length, sha256: sha };
}

let env;

before(async () => {
  await new Promise(r => fake.listen(0, '127.0.0.1', r));
  fakeUrl = 'http://127.0.0.1:' + fake.address().port;
  env = await setup({
    games: ['Moonlit Tales'],
    config: { _prefs: { updateUrl: fakeUrl + '/dl/version.json', settings: { autoUpdate: true } } },
  });
});

after(async () => {
  await env?.close();
  await new Promise(r => fake.close(r));
});

async function open() {
  const page = await env.open('/');
  await page.evaluate(() => document.getElementById('bootAnim')?.remove());
  return page;
}

async function openPane(page) {
  await page.evaluate(() => openUpdatesPane());
  await page.waitForSelector('#updBody', { state: 'visible' });
}

test('a quiet start check finds a newer build: dots, one pop-up, and the pane shows its notes as text', async () => {
  publish('9.9.9', { notes: HOSTILE });
  const page = await open();
  assert.equal(await page.evaluate(() => UPDATE_INFO), null);
  await page.waitForSelector('#updPop.on', { timeout: 10000 });
  assert.equal(await page.textContent('#updPop .updpopSub'), 'Version 9.9.9 is ready.');
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('#acctBtn .updot.on')].length), 1);
  assert.equal(await page.getAttribute('#acctBtn .updot', 'title'), 'An update is available');

  // Once per page load: a second check shows no second pop-up.
  await page.click('#updPopClose');
  await until(() => page.evaluate(() => !document.getElementById('updPop')), { what: 'the pop-up to go' });
  await page.evaluate(() => checkUpdate(true));
  assert.equal(await page.$('#updPop'), null);

  await openPane(page);
  assert.equal(await page.textContent('#updCur'), '1.5.11');
  assert.equal(await page.textContent('.updhead'), 'Version 9.9.9 is available');
  assert.equal(await page.textContent('.updnotes'), HOSTILE);
  assert.equal(await page.$('#updBody img, #updBody b'), null);
  assert.match(await page.textContent('.updsize'), /^Download size \d+ B$/);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  // Line breaks stay line breaks.
  const lines = await page.evaluate(() => document.querySelector('.updnotes').getClientRects()[0].height /
    parseFloat(getComputedStyle(document.querySelector('.updnotes')).lineHeight));
  assert.ok(lines >= 2.5, 'notes on ' + lines + ' lines');
  await done(page);
});

test('"Download & install" when the server has nothing newer any more: "Already up to date"', async () => {
  publish('9.9.9');
  const page = await open();
  await openPane(page);
  await page.evaluate(() => checkUpdate(false));
  await page.waitForSelector('#btnDlUpd');
  publish('1.5.11');
  await page.click('#btnDlUpd');
  await waitToast(page, 'Already up to date');
  assert.equal(await page.textContent('#updBody'), 'You are on the latest version.');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.updot.on').length), 0);
  await done(page);
});

test('a failed check says so, with no dot and no pop-up', async () => {
  manifest = ['not', 'a', 'manifest'];
  const page = await open();
  await openPane(page);
  await page.evaluate(() => checkUpdate(false));
  assert.equal(await page.textContent('#updBody'), 'The update information looks malformed');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.updot.on').length), 0);
  assert.equal(await page.$('#updPop'), null);
  await done(page);
});

test('a download that fails its check shows the error after the card closes; nothing is installed', async () => {
  publish('9.9.9', { wrongHash: true });
  const page = await open();
  await openPane(page);
  await page.evaluate(() => checkUpdate(false));
  await page.click('#btnDlUpd');
  await waitToast(page, 'The download failed its integrity check');
  assert.equal(await page.evaluate(() => document.getElementById('updJob').classList.contains('on')), false);
  assert.equal(await page.$('#confirmOv.on'), null);
  await done(page);
});

test('a verified download asks before installing; a refused install removes the layer and says why', async () => {
  publish('9.9.9');
  const page = await open();
  await openPane(page);
  await page.evaluate(() => checkUpdate(false));
  await page.click('#btnDlUpd');
  await page.waitForSelector('#confirmOv.on', { timeout: 10000 });
  assert.equal(await page.textContent('#confirmMsg'),
    'The update downloaded. Install it now? VYR Library will close and reopen automatically.');
  assert.equal(await page.textContent('#confirmOk'), 'Install & restart');
  assert.equal(await page.textContent('#updJobName'), 'VYR Library 9.9.9');
  assert.equal(await page.textContent('#updJobPct'), '100%');

  // Declining keeps the download.
  await page.click('#confirmCancel');
  await waitToast(page, 'Update ready. Click Download & install again when you want it.');

  // This package does not hold this program, so the program refuses it and
  // keeps running: the installing layer must not stay up.
  await page.evaluate(() => { installDownloaded(); });
  await page.waitForSelector('#confirmOv.on');
  await page.evaluate(() => {
    window.sawLayer = false;
    new MutationObserver(() => { if ($('updApplyOv')) window.sawLayer = true; })
      .observe(document.body, { childList: true });
  });
  await page.click('#confirmOk');
  await waitToast(page, 'The update does not hold the program');
  assert.equal(await page.evaluate(() => window.sawLayer), true);
  assert.equal(await page.$('#updApplyOv'), null);
  await done(page);
});

test('a download while another job is being followed waits', async () => {
  publish('9.9.9');
  const page = await open();
  await openPane(page);
  await page.evaluate(() => checkUpdate(false));
  await page.evaluate(() => { updPoll = setInterval(() => {}, 100000); });
  await page.click('#btnDlUpd');
  await waitToast(page, 'Please wait for the current task to finish');
  await done(page);
});

test('the welcome screen greets a first run once, and never a locked page', async () => {
  const first = await setup({ games: ['Moonlit Tales'] });
  try {
    const page = await first.open('/', { welcome: true });
    await page.waitForSelector('#onboardOv.on');
    assert.equal(await page.textContent('#onbTtl'), 'Welcome to VYR Library');
    assert.deepEqual(await page.$$eval('.onbList b', bs => bs.map(b => b.textContent)),
      ['Add your games', 'Make it yours', 'Play with friends']);
    await page.click('#onbGo');
    await until(() => page.evaluate(() => !document.getElementById('onboardOv')), { what: 'the welcome to go' });
    await until(() => {
      const cfg = JSON.parse(fs.readFileSync(path.join(first.base, '.vyrlibrary.json'), 'utf8'));
      return cfg._prefs && cfg._prefs.onboarded === true;
    }, { what: 'onboarded to be saved' });
    await page.reload();
    await page.waitForFunction(() => typeof showOnboarding === 'function');
    assert.equal(await page.$('#onboardOv'), null);

    // Still the first run of the program, not yet welcomed, but locked.
    await page.evaluate(async () => {
      PREFS.onboarded = false;
      await fetch('/setprefs', { method: 'POST', body: JSON.stringify(PREFS) });
      await fetch('/setpin', { method: 'POST', body: '1234' });
      await fetch('/lock', { method: 'POST' });
    });
    await page.reload();
    await page.waitForFunction(() => LOCKED === true && FIRSTRUN === true && !PREFS.onboarded);
    assert.equal(await page.$('#onboardOv'), null);
    await page.context().close();
  } finally {
    await first.close();
  }

  // A config from an earlier start: no welcome.
  const page = await open();
  await page.waitForFunction(() => typeof showOnboarding === 'function');
  assert.equal(await page.evaluate(() => FIRSTRUN), false);
  assert.equal(await page.$('#onboardOv'), null);
  await done(page);
});
