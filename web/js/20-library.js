// Library view: the view state, the shown list (filter tab, facets,
// collection, search, sort and the folding of season groups), the render,
// the count, the greeting and the stats line. Cards and rows are drawn by
// 21-libgrid.js, the home cards and the "Recently played" row by
// 22-libhome.js, the header controls by 23-libcontrols.js.
//
// Libraries run to tens of thousands of games, so everything done per game on
// a render is cheap: the lower-cased search text and a name rank are worked
// out once per entry (and again only when its name, tags, engine or version
// change), sorting compares numbers, and the grid draws only the cards near
// the visible part of the scroll container.

const FILTER_TABS = Object.freeze([
  ['all', 'All'],
  ['updated', 'Updated'],
  ['fav', 'Favorites'],
  ['completed', 'Finished'],
  ['unplayed', 'Never played'],
  ['stale', 'Rarely played'],
]);
const SORT_KEYS = Object.freeze([
  ['name', 'Name'],
  ['added', 'Recently added'],
  ['played', 'Last played'],
  ['playtime', 'Most played'],
  ['size', 'Largest'],
]);
const STALE_SECS = 180 * 86400;
const NEW_SECS = 259200;

// ---- View state (restored from PREFS in initLibrary) ---------------------------

let filterVal = 'all';
let sortVal = 'name';
let statusFilter = '';
let engineFilter = '';
let collectionFilter = null;
let viewMode = 'grid';
let cinePickGame = null;

let renderTimer = 0;
let libRendered = false;
// The entrance animation plays once, for the first render that has cards.
let libEntered = false;
let libListSig = '';

function scheduleRender() {
  clearTimeout(renderTimer);
  renderTimer = setTimeout(render, 110);
}

// ---- Per-game derived data ------------------------------------------------------

// Kept on each entry under a symbol, so JSON of the entry never carries it.
const LIBX = Symbol('libx');
const NAME_COLLATOR = new Intl.Collator(undefined, { numeric: true });

// Ranking a large library is mostly collator calls, and most names need
// none: in English (and an English region) a name made only of ASCII letters,
// spaces and numbers orders, against another such name that differs beyond
// case, as its lower-cased text does once each number is written as its count
// of digits and then the digits (the space before the numbers, the numbers by
// value, the letters alphabetically, case counting only between otherwise
// equal names). A number with a leading zero or more than nine digits, any
// other pair, and every pair in other languages go to the collator; a few
// probes confirm the premise on this browser first.
const NAME_PLAIN = /^[A-Za-z ]*$/;
const NAME_NUMBERED = /^(?:[A-Za-z ]|[1-9][0-9]{0,8}(?![0-9])|0(?![0-9]))*$/;

// The lower-cased text that orders as the collator does (see above), or null.
function libNameKey(name) {
  if (NAME_PLAIN.test(name)) return name.toLowerCase();
  if (!NAME_NUMBERED.test(name)) return null;
  return name.toLowerCase().replace(/[0-9]+/g, d => String.fromCharCode(48 + d.length) + d);
}

const NAME_FAST = /^en(-[A-Za-z]{2}|-\d{3})?$/.test(NAME_COLLATOR.resolvedOptions().locale) &&
  [['a', 'B'], ['B', 'c'], ['a b', 'ab'], ['ab', 'ab c'], ['y', 'j'], ['ch', 'd'], ['aa', 'z'], ['Zz', 'a'],
    ['a 2', 'a10'], ['a9', 'a10'], ['a1b', 'a12'], ['a 1', 'a1'], ['9 a', 'a'], ['x2 y', 'x2y'], ['0', '1'],
    ['b 100', 'b 99'], ['123456789', 'z'], ['c0d', 'c d']]
    .every(([x, y]) => {
      const kx = libNameKey(x);
      const ky = libNameKey(y);
      return kx !== null && ky !== null && kx !== ky && Math.sign(NAME_COLLATOR.compare(x, y)) === (kx < ky ? -1 : 1);
    });

// [name, its ordering text when the quick comparison applies (else null)].
function libNameEntry(name) {
  return [name, NAME_FAST ? libNameKey(name) : null];
}

// Compares as NAME_COLLATOR.compare(a[0], b[0]) does, in sign.
function libNameCompare(a, b) {
  if (a[0] === b[0]) return 0;
  if (a[1] !== null && b[1] !== null && a[1] !== b[1]) return a[1] < b[1] ? -1 : 1;
  return NAME_COLLATOR.compare(a[0], b[0]);
}
let libRankDirty = true;

function libLower(s) {
  return s == null ? '' : String(s).toLowerCase();
}

// What the entry's derived data were made from, and the name's place in name
// order. The search text is made on the first search after a change (see
// libHay), not before the library is first drawn.
function libMeta(g) {
  const tags = Array.isArray(g.tags) ? g.tags : [];
  let x = g[LIBX];
  if (x && x.name === g.name && x.tags === g.tags && x.ntags === tags.length &&
      x.engine === g.engine && x.version === g.version) return x;
  if (!x || x.name !== g.name) libRankDirty = true;
  x = { name: g.name, tags: g.tags, ntags: tags.length, engine: g.engine, version: g.version, hay: null,
    rank: x ? x.rank : 0, stamp: 0, fav: false, sv: 0 };
  g[LIBX] = x;
  return x;
}

// The search text: name, engine, version and tags, lower-cased, joined by a
// character no search can contain. Made once per change of the entry.
function libHay(g) {
  const x = g[LIBX];
  if (x.hay === null) {
    let hay = libLower(g.name) + '\u0000' + libLower(g.engine) + '\u0000' + libLower(g.version);
    for (const t of Array.isArray(g.tags) ? g.tags : []) hay += '\u0000' + libLower(t);
    x.hay = hay;
  }
  return x.hay;
}

// Brings every entry's derived data up to date; ranks the names again only
// when a name is new or changed. The list usually arrives in name order
// already, which the sort notices quickly.
function libPrep() {
  for (const g of GAMES) if (g) libMeta(g);
  if (!libRankDirty) return;
  const byName = GAMES.filter(Boolean).map(g => {
    const e = libNameEntry(String(g.name == null ? '' : g.name));
    e.push(g);
    return e;
  });
  byName.sort(libNameCompare);
  let rank = 0;
  for (let k = 0; k < byName.length; k++) {
    if (k > 0 && libNameCompare(byName[k - 1], byName[k]) !== 0) rank = k;
    byName[k][2][LIBX].rank = rank;
  }
  libRankDirty = false;
  libOrder.key = '';
}

// ---- The shown list -----------------------------------------------------------

function libNeedle() {
  return q.value.trim().toLowerCase();
}

function libHidesArchived() {
  return settings.showArchived === false;
}

function isNew(g) {
  const added = Number(g && g.added) || 0;
  return added > 0 && !g.played && nowSecs() - added < NEW_SECS;
}

function libTabKeeps(g, tab, now) {
  switch (tab) {
    case 'fav': return !!g.fav;
    case 'completed': return !!g.completed;
    case 'unplayed': return !g.played;
    case 'updated': return !!g.updated;
    case 'stale': {
      if (g.archived) return false;
      const played = Number(g.played) || 0;
      if (played) return now - played > STALE_SECS;
      const added = Number(g.added) || 0;
      return added > 0 && now - added > STALE_SECS;
    }
    default: return true;
  }
}

function libInCollection(g, id) {
  const list = Array.isArray(g.collections) ? g.collections : [];
  for (const c of list) if (String(c) === String(id)) return true;
  return false;
}

// Favourites first, then the sort key (largest or latest first), then name.
function libComparator(key) {
  const byNumber = key === 'added' || key === 'played' || key === 'playtime' || key === 'size';
  return (a, b) => {
    const f = (b.fav ? 1 : 0) - (a.fav ? 1 : 0);
    if (f) return f;
    if (byNumber) {
      const d = (Number(b[key]) || 0) - (Number(a[key]) || 0);
      if (d) return d;
    }
    return a[LIBX].rank - b[LIBX].rank;
  };
}

// All games in the order of a sort key, kept while nothing it depends on
// changes (the entries, their favourite marks, sort values and names), so a
// search only filters. Each entry remembers the values it was placed by.
let libOrder = { key: '', stamp: 0, list: [] };

function libSortValue(g, key) {
  return key === 'name' ? 0 : Number(g[key]) || 0;
}

function libSorted() {
  const key = sortVal;
  let valid = libOrder.key === key;
  let count = 0;
  if (valid) {
    for (const g of GAMES) {
      if (!g) continue;
      count++;
      const x = g[LIBX];
      if (x.stamp !== libOrder.stamp || x.fav !== !!g.fav || x.sv !== libSortValue(g, key)) {
        valid = false;
        break;
      }
    }
  }
  if (valid && count === libOrder.list.length) return libOrder.list;
  const stamp = libOrder.stamp + 1;
  const list = [];
  for (const g of GAMES) {
    if (!g) continue;
    const x = g[LIBX];
    x.stamp = stamp;
    x.fav = !!g.fav;
    x.sv = libSortValue(g, key);
    list.push(g);
  }
  list.sort(libComparator(key));
  libOrder = { key, stamp, list };
  return list;
}

// The filtered and sorted games, before season groups are folded.
function currentList() {
  libPrep();
  const needle = libNeedle();
  const hideArchived = libHidesArchived();
  const now = nowSecs();
  const out = [];
  for (const g of libSorted()) {
    if (!g) continue;
    if (hideArchived && g.archived) continue;
    if (filterVal !== 'all' && !libTabKeeps(g, filterVal, now)) continue;
    if (statusFilter && g.status !== statusFilter) continue;
    if (engineFilter && g.engine !== engineFilter) continue;
    if (collectionFilter != null && !libInCollection(g, collectionFilter)) continue;
    if (needle && !libHay(g).includes(needle)) continue;
    out.push(g);
  }
  return out;
}

// The games of one season group become one card, at the place of the first.
function foldSeries(list) {
  if (!Array.isArray(SERIES) || !SERIES.length) return list;
  const groupOf = new Map();
  for (const s of SERIES) {
    if (!s || !Array.isArray(s.keys)) continue;
    for (const k of s.keys) if (!groupOf.has(k)) groupOf.set(k, s);
  }
  if (!groupOf.size) return list;
  const out = [];
  const cards = new Map();
  for (const g of list) {
    const s = groupOf.get(g.key);
    if (!s) {
      out.push(g);
      continue;
    }
    let card = cards.get(s);
    if (!card) {
      card = { isSeries: true, seriesId: s.id, name: String(s.name == null ? '' : s.name), members: [] };
      cards.set(s, card);
      out.push(card);
    }
    card.members.push(g);
  }
  for (const card of cards.values()) libCompleteSeries(card);
  return out;
}

function libCompleteSeries(c) {
  const m = c.members;
  // The primary member is the latest played; from the last member backwards,
  // an earlier one wins only with a strictly later time.
  let p = m[m.length - 1];
  for (let j = m.length - 2; j >= 0; j--) {
    if ((Number(m[j].played) || 0) > (Number(p.played) || 0)) p = m[j];
  }
  c.count = m.length;
  c.i = p.i;
  c.key = p.key;
  c.artv = p.artv;
  c.art = p.art;
  c.header = p.header;
  c.engine = p.engine;
  c.status = '';
  c.version = '';
  c.tags = [];
  c.collections = [];
  c.shotPool = [];
  c.playtime = 0;
  c.size = 0;
  c.played = 0;
  c.added = 0;
  c.fav = false;
  c.completed = true;
  c.updated = false;
  c.archived = true;
  c.running = false;
  for (const g of m) {
    const shots = Math.max(0, Number(g.shots) || 0);
    for (let n = 0; n < shots; n++) c.shotPool.push({ i: g.i, n, k: g.key });
    c.playtime += Number(g.playtime) || 0;
    c.size += Number(g.size) || 0;
    c.played = Math.max(c.played, Number(g.played) || 0);
    c.added = Math.max(c.added, Number(g.added) || 0);
    c.fav = c.fav || !!g.fav;
    c.completed = c.completed && !!g.completed;
    c.updated = c.updated || !!g.updated;
    c.archived = c.archived && !!g.archived;
    c.running = c.running || !!g.running;
  }
  c.shots = c.shotPool.length;
}

// ---- Render -------------------------------------------------------------------

function libAnyFilter() {
  return filterVal !== 'all' || !!statusFilter || !!engineFilter || collectionFilter != null || !!q.value.trim();
}

// Redraws the whole library view.
function render() {
  clearTimeout(renderTimer);
  renderTimer = 0;
  libStopPreview();

  // The Updated tab disappears with the last updated game.
  const updatedCount = libUpdatedCount();
  if (filterVal === 'updated' && !updatedCount) {
    filterVal = 'all';
    PREFS.filter = 'all';
    savePrefs();
  }
  libRefreshFacetsIfNeeded();

  const list = currentList();
  const shown = foldSeries(list);

  hook('renderCollbar');
  hook('refreshSeries');
  libRenderTabs(updatedCount);
  $('clearFilters').hidden = !libAnyFilter();
  renderGreeting();
  renderJumpback();

  let total = 0;
  if (libHidesArchived()) { for (const g of GAMES) if (g && !g.archived) total++; } else total = GAMES.length;
  countEl.textContent = list.length === total
    ? NUM.count(total, 'game')
    : NUM.int(list.length) + ' of ' + NUM.int(total);
  updateStats();

  // A new question (other filter, sort, search or view) starts at the top.
  const sig = [filterVal, sortVal, statusFilter, engineFilter, collectionFilter, viewMode, libNeedle()].join('\u0001');
  const fromTop = libRendered && sig !== libListSig;
  libListSig = sig;

  const motion = settings.motion !== false && !document.body.classList.contains('reduce-motion');
  libDrawGrid(shown, !libEntered && motion, fromTop);
  libRendered = true;
  if (shown.length) libEntered = true;
  if (kbActive && shown.length) setSel(Math.min(selIndex, shown.length - 1), false);
}

// Start-up: the saved filter and sort take effect with the first render.
function applyFilterSort() {
  libSyncSortDd();
  render();
  savePrefs();
}

function setFilter(v) {
  filterVal = FILTER_TABS.some(t => t[0] === v) ? v : 'all';
  PREFS.filter = filterVal;
  savePrefs();
  render();
}

function setSort(v) {
  sortVal = SORT_KEYS.some(s => s[0] === v) ? v : 'name';
  PREFS.sort = sortVal;
  savePrefs();
  libSyncSortDd();
  render();
}

// ---- Greeting, stats line ----------------------------------------------------------

function renderGreeting() {
  const h = new Date().getHours();
  let text = h >= 5 && h < 12 ? 'Good morning' : h >= 12 && h < 18 ? 'Good afternoon' : 'Good evening';
  const social = typeof SOCIAL === 'object' && SOCIAL ? SOCIAL : null;
  if (social && social.signedIn) {
    const who = String(social.displayName || social.username || '').trim();
    if (who) text += ', ' + who;
  }
  const el = $('greeting');
  if (el.textContent !== text) el.textContent = text;
}

// Keys seen flagged updated; the first pass over a ready library only learns
// them, later passes announce each newly updated game.
let libUpdatedSeen = null;

function updateStats() {
  let done = 0;
  let favs = 0;
  let play = 0;
  let size = 0;
  const fresh = [];
  for (const g of GAMES) {
    if (!g) continue;
    if (g.completed) done++;
    if (g.fav) favs++;
    play += Number(g.playtime) || 0;
    size += Number(g.size) || 0;
    if (g.updated && libUpdatedSeen && !libUpdatedSeen.has(g.key)) fresh.push(g);
  }
  const parts = [
    '<b>' + NUM.int(GAMES.length) + '</b> games',
    '<b>' + NUM.int(done) + '</b> finished',
    '<b>' + NUM.int(favs) + '</b> favorites',
    '<b>' + esc(NUM.dur(play)) + '</b> played',
  ];
  if (size > 0) parts.push('<b>' + esc(fmtSize(size)) + '</b> on disk');
  const html = parts.join('<span class="sep">·</span>');
  const el = $('stats');
  if (el.innerHTML !== html) el.innerHTML = html;

  if (!LIBREADY) return;
  if (!libUpdatedSeen) {
    libUpdatedSeen = new Set();
    for (const g of GAMES) if (g && g.updated) libUpdatedSeen.add(g.key);
    return;
  }
  for (const g of fresh) {
    libUpdatedSeen.add(g.key);
    hook('nativeNotify', 'Update available', (g.name || 'A game') + ' has a new version');
  }
}

// Hours and minutes of a playtime, for the stats view.
function totalPlay(secs) {
  const s = Math.max(0, Math.floor(Number(secs) || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? h + 'h ' + m + 'm' : m + 'm';
}

// Games whose screenshots may serve as the page background.
function bgArtGames() {
  return GAMES.filter(g => g && !g.archived && (Number(g.shots) || 0) > 0 &&
    !String(g.launchopts || '').split(',').some(o => o.trim().toLowerCase() === 'noscreenshot'));
}

// ---- Start-up -------------------------------------------------------------------

function libPrefString(v, allowed, fallback) {
  return allowed.includes(v) ? v : fallback;
}

function initLibrary() {
  filterVal = libPrefString(PREFS.filter, FILTER_TABS.map(t => t[0]), 'all');
  sortVal = libPrefString(PREFS.sort, SORT_KEYS.map(s => s[0]), 'name');
  statusFilter = typeof PREFS.statusFilter === 'string' && Object.hasOwn(STATUS, PREFS.statusFilter) ? PREFS.statusFilter : '';
  engineFilter = typeof PREFS.engineFilter === 'string' ? PREFS.engineFilter : '';
  const coll = PREFS.collectionFilter;
  collectionFilter = (typeof coll === 'number' && Number.isFinite(coll)) || (typeof coll === 'string' && coll) ? coll : null;
  viewMode = PREFS.view === 'list' ? 'list' : 'grid';

  libInitSize();
  libSyncSortDd();
  libSyncViewBtn();
  if (LIBREADY) buildFacets();

  q.addEventListener('input', scheduleRender);
  $('sizeRange').addEventListener('input', e => {
    const v = Math.round(Number(e.target.value));
    if (Number.isFinite(v)) libApplySize(Math.max(250, Math.min(libSizeMax(), v)));
  });
  $('viewBtn').addEventListener('click', libToggleView);
  $('ftabs').addEventListener('click', libOnTab);
  $('clearFilters').addEventListener('click', libClearFilters);
  for (const id of ['sortDd', 'statusDd', 'engineDd']) $(id).addEventListener('click', libOnDropdownClick);
  document.addEventListener('click', e => {
    if (!(e.target instanceof Element) || !e.target.closest('.dd')) closeDropdowns();
  });
  libInitGrid();
  libInitHome();
}
