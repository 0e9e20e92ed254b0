// Command palette (Ctrl+K): jump to any game by a few letters of its name
// and launch it.
//
// Every keystroke scores the whole library, so the pass is kept lean for tens
// of thousands of games: one lower-casing per name, no allocation per game,
// the collator (the library's own) asked only to break ties, and only the
// best 8 kept in a small sorted array instead of sorting everything.

const PAL_MAX = 8;

let palResults = [];
let palSel = 0;
let palFocusTimer = 0;

function paletteOpen() {
  return $('paletteOv').classList.contains('on');
}

// ---- Scoring ----------------------------------------------------------------------

// Whether the characters of `needle` occur in `hay` in order.
function palInOrder(hay, needle) {
  let at = 0;
  for (let k = 0; k < needle.length; k++) {
    at = hay.indexOf(needle[k], at);
    if (at < 0) return false;
    at++;
  }
  return true;
}

function palTagHit(g, needle) {
  if (!Array.isArray(g.tags)) return false;
  for (const t of g.tags) if (String(t).toLowerCase().includes(needle)) return true;
  return false;
}

// The lower-cased name, kept on the entry until the name changes, so that a
// keystroke does not lower-case the whole library again.
const PAL_LOW = Symbol('pallow');

function palLower(g) {
  const c = g[PAL_LOW];
  if (c && c.name === g.name) return c.low;
  const low = String(g.name == null ? '' : g.name).toLowerCase();
  g[PAL_LOW] = { name: g.name, low };
  return low;
}

// A game's score for the query (lower-cased and trimmed), or -1 when it is
// left out. The empty query ranks by the last play, playtime breaking ties.
function palScore(g, needle) {
  if (!needle) return (Number(g.played) || 0) + (Number(g.playtime) || 0) / 1e6;
  const name = palLower(g);
  const at = name.indexOf(needle);
  if (at === 0) return 1000 - name.length;
  if (at > 0) return 600 - at;
  if (palInOrder(name, needle)) return 200;
  if (palTagHit(g, needle)) return 120;
  return -1;
}

// Whether a ranks before b: higher score, then by name.
function palBefore(sa, a, sb, b) {
  if (sa !== sb) return sa > sb;
  return NAME_COLLATOR.compare(String(a.name == null ? '' : a.name), String(b.name == null ? '' : b.name)) < 0;
}

// The best `max` games for the query, best first.
function palRank(games, query, max = PAL_MAX) {
  const needle = String(query == null ? '' : query).trim().toLowerCase();
  const top = [];
  const scores = [];
  for (const g of games) {
    if (!g) continue;
    const s = palScore(g, needle);
    if (s < 0) continue;
    const n = top.length;
    if (n === max && !palBefore(s, g, scores[n - 1], top[n - 1])) continue;
    let k = n === max ? n - 1 : n;
    while (k > 0 && palBefore(s, g, scores[k - 1], top[k - 1])) {
      top[k] = top[k - 1];
      scores[k] = scores[k - 1];
      k--;
    }
    top[k] = g;
    scores[k] = s;
  }
  return top;
}

// ---- Drawing -----------------------------------------------------------------------

function palThumb(g) {
  const key = libArtKey(g);
  const t = key ? libThumbs()[key] : null;
  if (typeof t === 'string' && t) return '<img class="palart" alt="" src="' + esc(t) + '">';
  if (g.art) return '<img class="palart" alt="" src="' + esc(libArtUrl(g)) + '">';
  return libPh(g.name, 'palart palph');
}

function palRow(g, k) {
  const sub = [g.engine, g.version].filter(Boolean).join(' · ');
  return '<div class="palrow' + (k === palSel ? ' on' : '') + '" role="option" data-k="' + k + '" aria-selected="' +
    (k === palSel) + '">' + palThumb(g) + '<div class="palmain"><div class="palname">' + esc(g.name) +
    '</div><div class="palsub">' + esc(sub) + '</div></div><span class="palgo" aria-hidden="true">▶</span></div>';
}

function palDraw() {
  const list = $('palList');
  list.innerHTML = palResults.length
    ? palResults.map(palRow).join('')
    : '<div class="palnone">No games found</div>';
}

function palFilter() {
  palResults = palRank(GAMES, $('palInput').value);
  palSel = 0;
  palDraw();
}

function palHighlight(k, scroll) {
  if (!palResults.length) return;
  palSel = Math.max(0, Math.min(palResults.length - 1, k));
  for (const el of $('palList').children) {
    const on = Number(el.dataset.k) === palSel;
    el.classList.toggle('on', on);
    el.setAttribute('aria-selected', String(on));
    if (on && scroll) el.scrollIntoView({ block: 'nearest' });
  }
}

// ---- Opening, closing, launching ------------------------------------------------

function openPalette() {
  // Menus and drop-downs would keep Escape for themselves under the palette.
  hook('closeMenu');
  hook('acctCloseMenu');
  hook('closeDropdowns');
  const input = $('palInput');
  input.value = '';
  palFilter();
  $('paletteOv').classList.add('on');
  clearTimeout(palFocusTimer);
  palFocusTimer = setTimeout(() => input.focus(), 20);
}

function closePalette() {
  clearTimeout(palFocusTimer);
  $('paletteOv').classList.remove('on');
  const input = $('palInput');
  if (document.activeElement === input) input.blur();
}

// Ctrl+K: closes an open palette; opens one unless a dialog or the lock
// screen is up, so no game starts behind a question the page is asking.
function togglePalette() {
  if (paletteOpen()) closePalette();
  else if (!document.querySelector('.ov.on, #lockOv.on')) openPalette();
}

// Launching closes the palette first; an archived game is restored and then
// launched by launch() itself.
function palLaunch(k) {
  const g = palResults[k];
  if (!g) return;
  closePalette();
  hook('launch', g);
}

function onPalKey(e) {
  if (e.isComposing) return;
  switch (e.key) {
    case 'ArrowDown': palHighlight(palSel + 1, true); break;
    case 'ArrowUp': palHighlight(palSel - 1, true); break;
    case 'Enter': palLaunch(palSel); break;
    case 'Escape': closePalette(); break;
    default: return;
  }
  e.preventDefault();
  e.stopPropagation();
}

function palRowOf(e) {
  const el = e.target instanceof Element ? e.target.closest('.palrow') : null;
  return el ? Number(el.dataset.k) : -1;
}

function wirePalette() {
  const ov = $('paletteOv');
  ov.innerHTML = '<div class="palbox" role="dialog" aria-modal="true" aria-label="Jump to a game">' +
    '<div class="palbar">' + icon('search') +
    '<input id="palInput" class="palinput" type="text" placeholder="Jump to a game…" autocomplete="off" spellcheck="false"' +
    ' aria-controls="palList">' +
    '<span class="palhint">Enter to play</span></div>' +
    '<div id="palList" class="pallist" role="listbox"></div></div>';
  const input = $('palInput');
  input.addEventListener('input', palFilter);
  input.addEventListener('keydown', onPalKey);
  const list = $('palList');
  // The pointer moving highlights; a list redrawn under a still pointer does not.
  list.addEventListener('mousemove', e => {
    const k = palRowOf(e);
    if (k >= 0 && k !== palSel) palHighlight(k, false);
  });
  list.addEventListener('click', e => {
    const k = palRowOf(e);
    if (k >= 0) palLaunch(k);
  });
  backdropCloser(ov, new AbortController().signal, closePalette);
}

wirePalette();
