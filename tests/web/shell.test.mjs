// The page's shared helpers, formatting and dialogs, run inside the real page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, until } from './lib/harness.mjs';

let env;
let page;

before(async () => {
  env = await setup({ games: ['Moonlit Tales'] });
  page = await env.open('/');
});

after(async () => {
  await env?.close();
});

// Each row: an expression evaluated in the page, and the text it must give.
const FORMAT_CASES = [
  ['ago(0)', 'Never played'],
  ['ago(undefined)', 'Never played'],
  ['ago(nowSecs() - 30)', 'Played recently'],
  ['ago(nowSecs() - 3599)', 'Played recently'],
  ['ago(nowSecs() - 3601)', 'Played today'],
  ['ago(nowSecs() - 86401)', 'Played yesterday'],
  ['ago(nowSecs() - 172801)', 'Played 2 days ago'],
  ['ago(nowSecs() - 10 * 86400 - 5)', 'Played 10 days ago'],
  ['playfmt(0)', 'Not played yet'],
  ['playfmt(0.5)', 'Not played yet'],
  ['playfmt(1)', 'Under a minute played'],
  ['playfmt(59)', 'Under a minute played'],
  ['playfmt(59.9)', 'Under a minute played'],
  ['playfmt(60)', '1m played'],
  ['playfmt(45 * 60 + 30)', '45m played'],
  ['playfmt(7200)', '2h played'],
  ['playfmt(7200 + 300)', '2h 5m played'],
  ['playfmt(7200 + 300 + 59)', '2h 5m played'],
  ['subText({running: true, playtime: 9000, played: 1})', 'Playing now'],
  ['subText({playtime: 3900, played: nowSecs()})', '1h 5m played'],
  ['subText({playtime: 59, played: nowSecs() - 100})', 'Played recently'],
  ['subText({playtime: 0, played: 0})', 'Never played'],
  ['subText({})', 'Never played'],
  ['fmtSize(0)', ''],
  ['fmtSize(undefined)', ''],
  ['fmtSize(512)', '512 B'],
  ['fmtSize(1536)', '2 KB'],
  ['fmtSize(5767168)', '5.5 MB'],
  ['fmtSize(12 * 1024 ** 3)', '12 GB'],
  ['fmtSize(9.5 * 1024 ** 3)', '9.5 GB'],
  ['fmtSize(3 * 1024 ** 4)', '3.0 TB'],
  ['fmtSize(2048 * 1024 ** 4)', '2048 TB'],
  ['durfmt(0)', '0s'],
  ['durfmt(59.4)', '59s'],
  ['durfmt(59.6)', '1m'],
  ['durfmt(125)', '2m'],
  ['durfmt(3900)', '1h 5m'],
  ['durfmt(7200)', '2h 0m'],
  ['NUM.int(1234567.6)', '1,234,568'],
  ['NUM.int(0)', '0'],
  ['NUM.count(1, "game")', '1 game'],
  ['NUM.count(12, "game")', '12 games'],
  ['NUM.count(0, "game")', '0 games'],
  ['NUM.count(2, "match", "matches")', '2 matches'],
  ['NUM.count(1200, "game")', '1,200 games'],
  ['NUM.size(1536)', '2 KB'],
  ['NUM.dur(-5)', '0s'],
  ['NUM.dur(45)', '45s'],
  ['NUM.dur(600)', '10m'],
  ['NUM.dur(3600)', '1h'],
  ['NUM.dur(3900)', '1h 5m'],
  ['NUM.dur(359999)', '99h 59m'],
  ['NUM.dur(360000)', '100 hrs'],
  ['NUM.dur(3600 * 1234)', '1,234 hrs'],
  ['esc(`<a href="x">&</a>`)', '&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;'],
  ['initials("Moonlit Tales")', 'MT'],
  ['initials("doki doki literature club")', 'DD'],
  ['initials("Eternum")', 'E'],
  ['initials("  summer   time saga ")', 'ST'],
  ['initials("Ren\'Py: the game")', 'RT'],
  ['initials("ドキドキ")', 'ドキ'],
  ['initials("é")', 'É'],
  ['String(hue(""))', '0'],
  ['String(hue("a"))', '97'],
  ['String(hue("ab"))', String(97 * 31 + 98)],
  ['String(hue("The quick brown fox jumps over the lazy dog"))', String(
    [...'The quick brown fox jumps over the lazy dog'].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 2 ** 32, 0))],
  ['statusLabel("ongoing")', 'Ongoing'],
  ['statusLabel("completed")', 'Completed'],
  ['statusLabel("abandoned")', 'Abandoned'],
  ['statusLabel("onhold")', 'On-hold'],
  ['statusLabel("")', 'Any status'],
  ['statusLabel("toString")', 'Any status'],
  ['statusLabel(undefined)', 'Any status'],
  ['STATUS_ORDER.join()', 'ongoing,completed,abandoned,onhold'],
  ['STATUS_ORDER.map(c => STATUS[c].color).join(" ")', '91,156,255 67,208,137 255,95,109 255,176,32'],
];

test('formatting and small functions give their exact texts', async () => {
  const got = await page.evaluate(cases => cases.map(([expr]) => {
    try {
      return String((0, eval)(expr));
    } catch (e) {
      return 'THREW ' + e.message;
    }
  }), FORMAT_CASES);
  const wrong = FORMAT_CASES
    .map(([expr, want], k) => ({ expr, want, got: got[k] }))
    .filter(r => r.got !== r.want);
  assert.deepEqual(wrong, [], 'rows whose text differs');
});

test('genStyle paints the name gradient and the two accent colours', async () => {
  const style = await page.evaluate(() => {
    const el = document.createElement('div');
    document.body.appendChild(el);
    genStyle(el, 'ab');
    const out = {
      bg: el.style.background,
      c1: el.style.getPropertyValue('--c1'),
      c2: el.style.getPropertyValue('--c2'),
    };
    el.remove();
    return out;
  });
  const h = 97 * 31 + 98; // 3105
  assert.match(style.bg, /linear-gradient\(150deg/);
  // hsl(h mod 360, 55%, 20%) is normalised by the browser; compare via a probe.
  const probe = await page.evaluate(([a, b]) => {
    const el = document.createElement('div');
    el.style.background = `linear-gradient(150deg, hsl(${a}, 55%, 20%), hsl(${b}, 50%, 10%))`;
    return el.style.background;
  }, [h % 360, (2 * h) % 360]);
  assert.equal(style.bg, probe);
  assert.equal(style.c1.replace(/\s/g, ''), `hsl(${h % 360},80%,60%)`);
  assert.equal(style.c2.replace(/\s/g, ''), `hsl(${(h + 140) % 360},80%,60%)`);
});

test('placeMenu keeps a pop-up 8 px inside the window', async () => {
  const spots = await page.evaluate(() => {
    const el = document.createElement('div');
    const at = (x, y) => {
      placeMenu(el, { clientX: x, clientY: y }, 200, 100);
      return [parseFloat(el.style.left), parseFloat(el.style.top)];
    };
    return { mid: at(300, 200), corner: at(2, 3), far: at(innerWidth - 5, innerHeight - 5), w: innerWidth, h: innerHeight };
  });
  assert.deepEqual(spots.mid, [300, 200]);
  assert.deepEqual(spots.corner, [8, 8]);
  assert.deepEqual(spots.far, [spots.w - 208, spots.h - 108]);
});

test('a toast shows its text and a newer one replaces it', async () => {
  await page.evaluate(() => toast('First'));
  await page.evaluate(() => toast('Second'));
  const t = page.locator('#toast');
  assert.equal(await t.textContent(), 'Second');
  assert.equal(await t.evaluate(el => el.classList.contains('on')), true);
  await until(() => t.evaluate(el => !el.classList.contains('on')), { timeoutMs: 4000, what: 'toast to hide' });
});

// Presses inside `inner`, releases on the backdrop near the window corner.
async function dragOut(selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(40, 40, { steps: 5 });
  await page.mouse.up();
}

async function clickBackdrop() {
  await page.mouse.move(30, 30);
  await page.mouse.down();
  await page.mouse.up();
}

test('the prompt survives a selection dragged out onto the backdrop', async () => {
  await page.evaluate(() => { window.answer = undefined; askText('Rename game', 'Moonlit Tales').then(v => { window.answer = v; }); });
  const input = page.locator('#promptInput');
  await until(() => input.evaluate(el => document.activeElement === el), { what: 'prompt focus' });
  assert.equal(await input.evaluate(el => el.value.slice(el.selectionStart, el.selectionEnd)), 'Moonlit Tales');
  assert.equal(await page.locator('#promptTtl').textContent(), 'Rename game');

  await dragOut('#promptInput');
  await page.waitForTimeout(100);
  assert.equal(await page.locator('#promptOv').evaluate(el => el.classList.contains('on')), true, 'prompt closed by a drag-out');
  assert.equal(await page.evaluate(() => window.answer), undefined);

  await clickBackdrop();
  await until(() => page.evaluate(() => window.answer !== undefined), { what: 'prompt to resolve' });
  assert.equal(await page.evaluate(() => window.answer), null);
  assert.equal(await page.locator('#promptOv').evaluate(el => el.classList.contains('on')), false);
});

test('the prompt resolves trimmed text, null for empty, keeps keys from the page', async () => {
  const ask = async (args, keys) => {
    await page.evaluate(a => { window.answer = undefined; askText(...a).then(v => { window.answer = v; }); }, args);
    await until(() => page.locator('#promptInput').evaluate(el => document.activeElement === el), { what: 'prompt focus' });
    for (const k of keys) {
      if (k === 'Enter' || k === 'Escape') await page.keyboard.press(k);
      else await page.keyboard.type(k);
    }
    await until(() => page.evaluate(() => window.answer !== undefined), { what: 'prompt to resolve' });
    return page.evaluate(() => window.answer);
  };
  await page.evaluate(() => {
    window.pageKeys = 0;
    document.addEventListener('keydown', () => { window.pageKeys++; });
  });
  assert.equal(await ask(['Tag'], ['  new tag  ', 'Enter']), 'new tag');
  assert.equal(await ask(['Tag'], ['   ', 'Enter']), null);
  assert.equal(await ask(['Note', '', 80, true], ['   ', 'Enter']), '');
  assert.equal(await ask(['Tag', 'keep'], ['Escape']), null);
  assert.equal(await ask(['Tag', 'abcdefghij', 4], ['Enter']), 'abcd');
  assert.equal(await ask(['Tag', '', 3], ['toolong', 'Enter']), 'too');
  assert.equal(await page.evaluate(() => window.pageKeys), 0, 'keys in the prompt reached the page');
});

test('the confirm dialog: OK, Cancel, drag-out and backdrop', async () => {
  const open = async label => {
    await page.evaluate(l => {
      window.answer = undefined;
      (l ? confirmAsk('Remove "Moonlit Tales"?', l) : confirmAsk('Remove "Moonlit Tales"?')).then(v => { window.answer = v; });
    }, label);
    await until(() => page.locator('#confirmOv').evaluate(el => el.classList.contains('on')), { what: 'confirm to show' });
  };
  const answer = () => until(() => page.evaluate(() => window.answer !== undefined), { what: 'confirm to resolve' })
    .then(() => page.evaluate(() => window.answer));

  await open();
  assert.equal(await page.locator('#confirmTtl').textContent(), 'Confirm');
  assert.equal(await page.locator('#confirmMsg').textContent(), 'Remove "Moonlit Tales"?');
  assert.equal(await page.locator('#confirmOk').textContent(), 'Delete');
  await page.click('#confirmOk');
  assert.equal(await answer(), true);

  await open('Force close');
  assert.equal(await page.locator('#confirmOk').textContent(), 'Force close');
  await page.click('#confirmCancel');
  assert.equal(await answer(), false);

  await open();
  await dragOut('#confirmMsg');
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.answer), undefined, 'confirm closed by a drag-out');
  await clickBackdrop();
  assert.equal(await answer(), false);
  assert.deepEqual(page.errors, []);
});
