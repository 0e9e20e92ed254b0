// The grid's cards kept through a jump: a jump far away re-fills the cards
// already drawn with the new games. Whatever a card showed before, after the
// jump it must be exactly the card a fresh draw makes for its new game, and
// nothing that still belongs to its old game (focus, pointer, a colour on
// its way) may end up on another game.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './lib/harness.mjs';
import { NOW, serve } from './lib/library-fixture.mjs';

// A 1x1 PNG: a stored thumbnail that loads at once.
const DOT = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

// 3,000 games that differ in everything a card shows: picture or
// placeholder, corner tags, favourite, badges, status, text, names with
// markup characters and names that repeat.
function fillGames([dot, now]) {
  const statuses = ['', 'ongoing', 'completed', 'abandoned', 'onhold'];
  const names = ['Moonlit Tales', 'A & B "quoted" <tag>', 'Eternum', 'summer nights', 'Ünïcödé Ŝaga', 'X'];
  GAMES.length = 0;
  for (let k = 0; k < 3000; k++) {
    const g = {
      i: k, key: 'g' + k, name: names[k % names.length] + ' ' + (k % 37 === 0 ? '' : k), tags: [],
      played: k % 9 === 0 ? now - k * 60 : 0, playtime: k % 9 === 0 ? k * 7 : 0, shots: k % 4 === 1 ? k : 0,
      fav: k % 5 === 0, completed: k % 7 === 0, archived: k % 11 === 0, updated: k % 13 === 0,
      added: k % 10 === 3 ? now - 3600 : 0, engine: k % 3 === 0 ? "Ren'Py" : '', status: statuses[k % statuses.length],
      art: k % 6 === 2, artv: k % 6 === 2 ? 1 + (k % 2) : 0, running: k % 17 === 0,
    };
    GAMES.push(g);
    if (g.art) {
      thumbCache[artKey(g)] = dot;
      glowCache[artKey(g)] = (k % 200) + ',' + (k % 90) + ',40';
    }
  }
  render();
}

// Every drawn card against the card a fresh draw makes for the same game at
// the same place: tags, attributes (the style as the browser reads it) and
// text, recursively. Returns the differences found.
function compareCards() {
  const norm = el => {
    if (el.nodeType === 3) return JSON.stringify(el.textContent);
    const attrs = [...el.attributes].map(a => {
      if (a.name !== 'style') return a.name + '=' + a.value;
      const probe = document.createElement('div');
      probe.setAttribute('style', a.value);
      return 'style=' + [...probe.style].sort().map(p => p + ':' + probe.style.getPropertyValue(p)).join(';');
    }).filter(a => a !== 'style=').sort();
    return '<' + el.tagName + ' ' + attrs.join(' ') + '>' + [...el.childNodes].map(norm).join('') + '</>';
  };
  const bad = [];
  const tpl = document.createElement('template');
  for (const el of grid.children) {
    const k = Number(el.dataset.k);
    tpl.innerHTML = makeCard(libItems[k], k, false);
    const want = norm(tpl.content.firstElementChild);
    const got = norm(el);
    if (got !== want) bad.push({ k, got, want });
  }
  return bad;
}

describe('cards kept through a jump', () => {
  let env;
  let page;
  before(async () => {
    env = await serve({ games: ['Moonlit Tales'] });
    page = await env.open({ viewport: { width: 1600, height: 900 } });
    await page.evaluate(fillGames, [DOT, NOW]);
    await page.evaluate(`window.compareCards = ${compareCards.toString()}`);
  });
  after(async () => { await env?.close(); });

  // Scrolls to a fraction of the list and reads the grid in the jump's own
  // frame and once its margin has followed. Every drawn card is tagged
  // beforehand, so the frame tells which cards were kept.
  const jump = at => page.evaluate(at => new Promise(resolve => {
    const sc = $('scroll');
    const old = new Map();
    for (const el of grid.children) {
      el._before = Number(el.dataset.i);
      old.set(el, el._before);
    }
    sc.scrollTop = Math.floor(sc.scrollHeight * at);
    requestAnimationFrame(() => setTimeout(() => {
      const kept = [...grid.children].filter(el => old.has(el) && old.get(el) !== Number(el.dataset.i)).length;
      const first = Number(grid.firstElementChild.dataset.k);
      resolve({ kept, first, frame: compareCards() });
    }, 0));
  }), at);

  const settle = () => page.evaluate(() => new Promise(r =>
    requestAnimationFrame(() => setTimeout(() => requestAnimationFrame(() => setTimeout(r, 0)), 0))));

  test('a re-filled card shows exactly its new game, in grid and select mode, with marks made in place before', async () => {
    // Places far from each other, down and back up, to the end and the top.
    const cases = [[0.5, false], [0.9, false], [0.2, false], [1, false], [0, false], [0.6, true], [0.1, true], [0.75, false]];
    let keptAny = false;
    for (const [at, selecting] of cases) {
      await page.evaluate(on => toggleSelectMode(on), selecting);
      await settle();
      // What the page changes in place on the drawn cards, as its own
      // handlers do: a favourite, a selection, a game that starts.
      await page.evaluate(() => {
        const cards = [...grid.children];
        for (const el of cards.slice(0, 3)) {
          const g = libItemOf(el);
          g.fav = !g.fav;
          el.querySelector('.star').classList.toggle('on', g.fav);
        }
        for (const el of cards.slice(3, 6)) {
          const g = libItemOf(el);
          selected.add(g.key);
          markSelected(el, g);
        }
        const g = libItemOf(cards[6]);
        g.running = true;
        refreshLiveBits(false);
        g.running = false;
      });
      const seen = await jump(at);
      const what = JSON.stringify({ at, selecting, first: seen.first, frame: seen.frame.slice(0, 2) });
      assert.deepEqual(seen.frame, [], what);
      keptAny ||= seen.kept > 0;
      await settle();
      assert.deepEqual(await page.evaluate(() => compareCards()), [], 'after the margin: ' + what);
    }
    // The cases above went through the re-filling, not only fresh cards.
    assert.ok(keptAny, 'no card was kept through a jump');
    await page.evaluate(() => toggleSelectMode(false));
    assert.deepEqual(page.errors, []);
  });

  test('the keyboard selection is on one card, the selected game, across jumps', async () => {
    for (const k of [2400, 150, 2990, 1200]) {
      await page.evaluate(k => setSel(k), k);
      await settle();
      const sel = await page.evaluate(() => [...grid.querySelectorAll('.kbsel')].map(el => Number(el.dataset.k)));
      assert.deepEqual(sel, [k]);
      assert.deepEqual(await page.evaluate(() => compareCards()), [], 'at ' + k);
    }
    await page.evaluate(() => { kbActive = false; render(); });
  });

  test('a card holding the focus is not handed to another game', async () => {
    await page.evaluate(() => { $('scroll').scrollTop = 0; });
    await settle();
    const game = await page.evaluate(() => {
      const el = grid.children[2];
      el.querySelector('.star').focus();
      return Number(el.dataset.i);
    });
    await jump(0.55);
    const focus = await page.evaluate(() => {
      const card = document.activeElement?.closest('#grid [data-k]');
      return card ? Number(card.dataset.i) : null;
    });
    assert.ok(focus === null || focus === game, `the focus is in the card of game ${focus}, not ${game}`);
  });

  test('the card under the pointer after a jump previews its new game', async () => {
    // The grid's top at the view's top and a jump by whole rows: the card
    // under the pointer after the jump stands where the hovered one stood
    // among the drawn cards.
    await page.evaluate(() => { $('scroll').scrollTop = grid.offsetTop; });
    await settle();
    await page.evaluate(() => {
      window.previewed = [];
      window.realStartPreview = window.startPreview;
      window.startPreview = (card, g) => window.previewed.push(g.i);
      for (const g of GAMES) if (!(g.shots > 0)) g.shots = 3;
      render();
    });
    await settle();
    // The middle of a card well inside the view.
    const [x, y, first] = await page.evaluate(() => {
      const v = $('scroll').getBoundingClientRect();
      const el = [...grid.children].find(c => c.getBoundingClientRect().top > v.top + 10 &&
        c.getBoundingClientRect().bottom < v.bottom - 10);
      const r = el.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2, Number(el.dataset.i)];
    });
    await page.mouse.move(x, y);
    await until(() => page.evaluate(i => window.previewed.includes(i), first), { what: 'the first preview' });
    // A jump by whole rows leaves a card under the pointer.
    await page.evaluate(() => { $('scroll').scrollTop = grid.offsetTop + Math.ceil(400 * libGeo.rowH) + 1; });
    await settle();
    await page.mouse.move(x + 2, y + 2);
    const under = await page.evaluate(([x, y]) => Number(document.elementFromPoint(x, y).closest('[data-k]').dataset.i), [x + 2, y + 2]);
    assert.ok(under > 100, `${under} is under the pointer`);
    await until(() => page.evaluate(u => window.previewed.at(-1) === u, under), { what: 'the preview of game ' + under });
    await page.mouse.move(5, 5);
    await page.evaluate(() => { window.startPreview = window.realStartPreview; });
  });

  test('a colour still on its way lands on its own game only', async () => {
    await page.evaluate(() => { $('scroll').scrollTop = 0; });
    await settle();
    // Glow colours of pictures are found later; the colour found is handed
    // to the element the card-art script was given, as it does.
    await page.evaluate(() => {
      window.pending = [];
      window.realApplyGlow = window.applyGlow;
      window.applyGlow = (el, g) => window.pending.push([el, g]);
      // Half the games have their colour already, so that their cards can
      // be re-filled beside the ones still waiting.
      for (const g of GAMES) {
        if (g.i % 2) delete glowCache[artKey(g)];
        else glowCache[artKey(g)] = (g.i % 200) + ',' + (g.i % 90) + ',40';
      }
      render();
    });
    await settle();
    const waiting = await page.evaluate(() => window.pending.length);
    assert.ok(waiting > 0, 'no colour is on its way');
    for (const at of [0.3, 0.8]) {
      await jump(at);
      await settle();
    }
    const wrong = await page.evaluate(() => {
      const colour = g => (g.i % 200) + ',' + (g.i % 90) + ',40';
      for (const [el, g] of window.pending) el.style.setProperty('--gc', colour(g));
      const out = [];
      for (const el of grid.children) {
        const g = libItemOf(el);
        const gc = el.style.getPropertyValue('--gc').trim();
        if (gc && gc !== colour(g)) out.push({ k: el.dataset.k, i: g.i, gc });
      }
      window.applyGlow = window.realApplyGlow;
      return out;
    });
    assert.deepEqual(wrong, []);
  });
});
