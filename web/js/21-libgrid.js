// Library grid: the cards (grid mode) and rows (list mode) of the shown list,
// their clicks, and the keyboard selection over them.
//
// The grid keeps only the cards near the visible part of the scroll container
// in the page: padding above and below stands in for the rows that are not
// drawn, so the scroll bar has the length of the whole list, and scrolling
// adds and drops whole rows at the edges; a jump far away re-fills the cards
// already drawn with the new games (libRefillGrid). Card markup is built as
// one string per batch; the only layout reads are a few per render or scroll
// step, never one per card.
//
// Every card and row carries data-i (its game's position in GAMES) and a .sub
// line, which the live state poll updates in place, and data-k, its position
// in the shown list. Series cards also carry data-series.

let libItems = [];
let libWin = { a: 0, b: 0, cols: 0 };
let libGeo = { cols: 1, rowH: 1, gap: 0, list: false, measured: false };
let libSyncQueued = false;
let libPreviewCard = null;
const libThumbAsked = new Set();
const libGlowAsked = new Set();

// Keyboard selection: the selected position in the shown list and whether the
// keyboard has been used to select at all.
let selIndex = 0;
let kbActive = false;

// A list this short is drawn whole.
const LIB_DRAW_ALL = 60;

// ---- Empty state -------------------------------------------------------------------

function libEmptyHtml() {
  const needle = q.value.trim();
  let title;
  let sub;
  if (collectionFilter != null) {
    const c = Array.isArray(COLLECTIONS) ? COLLECTIONS.find(x => x && String(x.id) === String(collectionFilter)) : null;
    title = c ? '"' + String(c.name) + '" is empty' : 'Empty collection';
    sub = 'Add games from their detail page, or with select mode.';
  } else if (needle) {
    title = 'No matches';
    sub = 'Nothing matches "' + needle + '".';
  } else if (statusFilter || engineFilter || filterVal !== 'all') {
    title = 'Nothing here';
    sub = 'No games match the active filters.';
  } else {
    title = 'No games found';
    sub = 'Try a different search or filter.';
  }
  return '<div class="empty">' + icon(needle ? 'search' : 'library') + '<h3>' + esc(title) + '</h3><div class="emptySub">' +
    esc(sub) + '</div></div>';
}

// ---- Drawing and windowing --------------------------------------------------------

// Draws the shown list: the whole grid is replaced, but only the cards near
// the visible part are built. `fromTop` starts the list at the top of the
// scroll container. The grid's geometry of the last draw is reused, so the
// page is laid out once per draw, after the new cards are in.
function libDrawGrid(items, enter, fromTop) {
  libItems = items;
  const list = viewMode === 'list';
  grid.classList.toggle('list', list);
  libGeo.list = list;
  libWin = { a: 0, b: 0, cols: 0 };
  const sc = $('scroll');
  if (!items.length) {
    grid.style.paddingTop = '';
    grid.style.paddingBottom = '';
    grid.innerHTML = libEmptyHtml();
    if (fromTop) sc.scrollTop = 0;
    return;
  }
  // The page's first draw guesses where the grid is (at the top, with the
  // window's height in view) and its columns, rather than have the whole page
  // laid out once without any card just to read them.
  const first = !libRendered && !libGeo.measured;
  if (first) libGuessGeo(list);
  else if (!libGeoFor(list)) libMeasure();
  // The first frame gets the visible cards and a row more; the margin of a
  // screen on both sides follows right after it is painted.
  libSync('rebuild', enter, fromTop || first, LIB_FIRST_MARGIN);
  if (fromTop) sc.scrollTop = 0;
  // Correct the guesses (geometry, place of the grid) with the real cards.
  libMeasure();
  libSync('update', false, false, LIB_FIRST_MARGIN);
  libFillSoon();
}

const LIB_FIRST_MARGIN = 0.2;
let libFillToken = 0;

function libFillSoon() {
  const token = ++libFillToken;
  requestAnimationFrame(() => setTimeout(() => {
    if (token === libFillToken) libSync('update', false);
  }, 0));
}

// Whether the geometry in hand was measured on drawn items of this mode.
function libGeoFor(list) {
  return libGeo.measured && libGeo.list === list && libGeo.cols > 0;
}

// A row's height before any card is drawn: a card is 16:9 of its column, a
// list row its CSS height.
function libRowGuess(list, w, cols, gap) {
  return list ? 78 : ((w - gap * (cols - 1)) / cols) * 9 / 16 + gap;
}

// Reads the grid's column count and row pitch; true when they changed.
function libMeasure() {
  const before = libGeo.cols + ':' + libGeo.rowH;
  const cs = getComputedStyle(grid);
  const gap = parseFloat(cs.rowGap) || 0;
  let cols = 1;
  if (!libGeo.list) {
    const t = cs.gridTemplateColumns;
    cols = t && t !== 'none' ? t.trim().split(/\s+/).length : 1;
    if (!(cols >= 1)) cols = 1;
  }
  const first = grid.firstElementChild;
  let rowH = 0;
  if (first && first.classList.contains(libGeo.list ? 'row' : 'card')) {
    // Rectangles keep the fractions that offsets round away; they are in
    // zoomed pixels, scroll positions are not.
    const below = libWin.b - libWin.a > cols ? grid.children[cols] : null;
    const top = first.getBoundingClientRect();
    rowH = (below ? below.getBoundingClientRect().top - top.top : top.height + gap * uz()) / uz();
  }
  libGeo.measured = rowH > 0;
  if (!(rowH > 0)) rowH = libRowGuess(libGeo.list, grid.clientWidth || 1, cols, gap);
  libGeo.cols = cols;
  libGeo.rowH = rowH;
  libGeo.gap = gap;
  return before !== cols + ':' + rowH;
}

// Where the grid sits in the scroll container, as last read.
let libPlace = { top: 0, viewH: 0, gridTop: 0 };

// The items to draw for the scroll position, with `margin` screens of rows
// on both sides (at least a row, unless the margin is 0). With `fromTop` the position is the top and the grid's place
// is the last one read, so nothing needs laying out first.
function libWantedRange(margin, fromTop) {
  const n = libItems.length;
  if (n <= LIB_DRAW_ALL) return [0, n];
  if (!fromTop) {
    const sc = $('scroll');
    libPlace = { top: sc.scrollTop, viewH: sc.clientHeight || window.innerHeight, gridTop: grid.offsetTop };
  }
  const { cols, rowH } = libGeo;
  const rows = Math.ceil(n / cols);
  const viewH = libPlace.viewH || window.innerHeight;
  const top = (fromTop ? 0 : libPlace.top) - libPlace.gridTop;
  const first = Math.floor(top / rowH);
  const last = Math.floor((top + viewH) / rowH);
  const pad = margin > 0 ? Math.max(margin >= 1 ? 2 : 1, Math.ceil(viewH / rowH * margin)) : 0;
  const r0 = Math.max(0, Math.min(rows - 1, first - pad));
  const r1 = Math.max(r0 + 1, Math.min(rows, last + 1 + pad));
  return [r0 * cols, Math.min(n, r1 * cols)];
}

// Brings the drawn cards in line with the scroll position: "rebuild" draws
// them anew (a new list), "update" keeps the cards that stay and adds or drops
// the others (new geometry), "scroll" does the same but only once the drawn
// cards no longer cover the view with some margin.
function libSync(mode, enter, fromTop, margin = 1) {
  const n = libItems.length;
  if (!n) return;
  const cols = libGeo.cols;
  let fill = false;
  if (mode === 'scroll') {
    const [na, nb] = libWantedRange(0.25);
    if (na >= libWin.a && nb <= libWin.b && na % cols === libWin.a % cols) return;
    // A jump away from the drawn cards (the scroll bar dragged, a key that
    // moves by pages): the frame gets only the rows in view, their margin
    // follows once it is painted.
    if (nb <= libWin.a || na >= libWin.b) {
      margin = 0;
      fill = true;
    }
  }
  const [a, b] = libWantedRange(margin, fromTop);
  const old = libWin;
  let fresh;
  if (mode === 'scroll' && (b <= old.a || a >= old.b) && !libGeo.list) {
    libRefillGrid(a, b);
    fresh = [[a, b]];
  } else if (mode === 'rebuild' || b <= old.a || a >= old.b) {
    grid.innerHTML = libItemsHtml(a, b, enter);
    fresh = [[a, b]];
  } else {
    // Drop what scrolled away, add what scrolls in.
    for (let k = old.a; k < a; k++) grid.firstElementChild.remove();
    for (let k = b; k < old.b; k++) grid.lastElementChild.remove();
    if (a < old.a) grid.insertAdjacentHTML('afterbegin', libItemsHtml(a, old.a, false));
    if (b > old.b) grid.insertAdjacentHTML('beforeend', libItemsHtml(old.b, b, false));
    fresh = [[a, Math.min(old.a, b)], [Math.max(old.b, a), b]];
  }
  libWin = { a, b, cols };
  const rows = Math.ceil(n / cols);
  const drawnRows = Math.ceil((b - a) / cols);
  const above = a / cols;
  grid.style.paddingTop = above ? (above * libGeo.rowH) + 'px' : '';
  const below = rows - above - drawnRows;
  grid.style.paddingBottom = below > 0 ? (below * libGeo.rowH) + 'px' : '';
  for (const [from, to] of fresh) for (let k = from; k < to; k++) libWire(k);
  if (fill) libFillSoon();
}

// Hands a freshly drawn card to the card-art script: a thumbnail to make, a
// glow colour to find (each asked once per art version and page).
function libWire(k) {
  const el = libElAt(k);
  const g = libItems[k];
  if (!el || !g) return;
  const card = !libGeo.list;
  if (card) libHover(el);
  const key = libArtKey(g);
  if (!key) return;
  // A card handed over is not re-filled for another game until its picture
  // or colour has come (see libRefillCard).
  if (card && g.art && !g.archived && !libThumbs()[key] && !libThumbAsked.has(key) && typeof makeThumb === 'function') {
    libThumbAsked.add(key);
    el._libThumbWait = key;
    try { makeThumb(g, key, el.querySelector('.art'), el); } catch (e) { /* the card keeps /art */ }
  }
  if (!libGlows()[key] && typeof applyGlow === 'function') {
    if (g.art && libGlowAsked.has(key)) return;
    libGlowAsked.add(key);
    el._libGlowWait = key;
    try { applyGlow(el, g); } catch (e) { /* the default glow stays */ }
  }
}

// The drawn element of shown position k, or null when it is not drawn.
function libElAt(k) {
  if (k < libWin.a || k >= libWin.b) return null;
  const el = grid.children[k - libWin.a];
  return el && Number(el.dataset.k) === k ? el : null;
}

function libItemOf(el) {
  const k = Number(el.dataset.k);
  return Number.isInteger(k) ? libItems[k] || null : null;
}

function libQueueSync() {
  if (libSyncQueued) return;
  libSyncQueued = true;
  requestAnimationFrame(() => {
    libSyncQueued = false;
    libSync('scroll', false);
  });
}

// The card size or the window changed: same list, new geometry.
function libRelayout() {
  if (!libItems.length || !grid.firstElementChild) return;
  libMeasure();
  libSync('update', false);
  if (libMeasure()) libSync('update', false);
}

// ---- Redrawing one game -----------------------------------------------------------

// After an edit of one game: when the shown list keeps its order and members,
// only the drawn card or row of that game (or the season card holding it) is
// drawn again, with the home rows and the stats line; otherwise the whole
// list is. Either way a library of any size redraws a screenful at most.
function redrawGame(g) {
  if (!g || !libRendered) return;
  const shown = foldSeries(currentList());
  if (!libSameItems(shown)) {
    render();
    return;
  }
  libItems = shown;
  for (let k = libWin.a; k < libWin.b; k++) {
    const it = libItems[k];
    if (it === g || (it && it.isSeries && it.members.includes(g))) libRedrawAt(k);
  }
  updateStats();
  renderJumpback();
  hook('renderCollbar');
  hook('refreshSeries');
}

// Whether a new shown list has the same items in the same places as the drawn one.
function libSameItems(list) {
  if (list.length !== libItems.length) return false;
  for (let k = 0; k < list.length; k++) {
    const a = list[k];
    const b = libItems[k];
    if (a === b) continue;
    if (!a || !b || !a.isSeries || !b.isSeries || a.seriesId !== b.seriesId || a.count !== b.count) return false;
  }
  return true;
}

function libRedrawAt(k) {
  const el = libElAt(k);
  if (!el) return;
  if (libPreviewCard === el) libStopPreview();
  const tpl = document.createElement('template');
  tpl.innerHTML = libGeo.list ? makeRow(libItems[k], k) : makeCard(libItems[k], k, false);
  const fresh = tpl.content.firstElementChild;
  if (!fresh) return;
  el.replaceWith(fresh);
  libWire(k);
}

// ---- Hover: preview and tilt of cards --------------------------------------------

function libStopPreview() {
  if (libPreviewCard && typeof stopPreview === 'function') {
    try { stopPreview(libPreviewCard); } catch (e) { /* nothing to stop */ }
  }
  libPreviewCard = null;
}

// Cards get their own hover listeners, as the card-art handlers expect: the
// preview starts when the pointer enters and stops when it leaves; the tilt
// follows the pointer.
function libHover(card) {
  card.addEventListener('mouseenter', libOnEnter);
  card.addEventListener('mouseleave', libOnLeave);
  if (typeof tiltMove === 'function') card.addEventListener('mousemove', tiltMove);
}

function libOnEnter(e) {
  const card = e.currentTarget;
  const g = libItemOf(card);
  if (!g || typeof startPreview !== 'function') return;
  const pool = g.isSeries ? (g.shotPool || []).length : Number(g.shots) || 0;
  if (pool <= 0) return;
  libPreviewCard = card;
  try { startPreview(card, g); } catch (err) { /* no preview */ }
}

function libOnLeave(e) {
  const card = e.currentTarget;
  if (libPreviewCard === card) libStopPreview();
  if (typeof tiltLeave === 'function') {
    try { tiltLeave(e); } catch (err) { /* no tilt */ }
  }
}

// ---- Clicks ---------------------------------------------------------------------------

function libItemEl(target) {
  const el = target instanceof Element ? target.closest('[data-k]') : null;
  return el && el.parentElement === grid ? el : null;
}

function libOnClick(e) {
  const el = libItemEl(e.target);
  if (!el) return;
  const g = libItemOf(el);
  if (!g) return;
  const star = e.target.closest('.star');
  const play = e.target.closest('.rplay');
  const selecting = typeof selectMode !== 'undefined' && !!selectMode;
  if (g.isSeries) {
    hook('openSeries', g.seriesId);
    return;
  }
  if (typeof extGesture === 'function' && extGesture(e, g)) return;
  if (typeof ctrlSelect === 'function' && ctrlSelect(e, g, el)) return;
  if (selecting) {
    hook('toggleSelect', g, el);
    return;
  }
  if (star) {
    e.stopPropagation();
    hook('toggleFav', g, el);
    return;
  }
  if (play) {
    hook('launch', g);
    return;
  }
  hook('openDetail', g);
}

function libOnContext(e) {
  const el = libItemEl(e.target);
  if (!el) return;
  const g = libItemOf(el);
  if (!g) return;
  e.preventDefault();
  if (g.isSeries) {
    hook('openSeriesMenu', e, g.seriesId);
    return;
  }
  if (typeof linkGesture === 'function' && linkGesture(e, g)) return;
  hook('openMenu', e, g);
}

// ---- Keyboard selection ------------------------------------------------------------

// Columns of the grid as laid out.
function gridCols() {
  if (grid.classList.contains('list')) return 1;
  const t = getComputedStyle(grid).gridTemplateColumns;
  const n = t && t !== 'none' ? t.trim().split(/\s+/).length : 1;
  return Math.max(1, n || 1);
}

// Selects shown position i (clamped), drawing its card first when it lies
// outside the drawn part, and scrolls it into view as little as needed.
function setSel(i, scroll = true) {
  const n = libItems.length;
  if (!n) return;
  kbActive = true;
  selIndex = Math.max(0, Math.min(n - 1, Math.floor(Number(i) || 0)));
  const old = grid.querySelector('.kbsel');
  if (old) old.classList.remove('kbsel');
  if (scroll && !libElAt(selIndex)) {
    // Far away: jump near it first, so that its card gets drawn.
    const sc = $('scroll');
    const y = grid.offsetTop + Math.floor(selIndex / libGeo.cols) * libGeo.rowH;
    sc.scrollTop = y < sc.scrollTop ? y : y + libGeo.rowH - libGeo.gap - sc.clientHeight;
    libSync('scroll', false);
  }
  const el = libElAt(selIndex);
  if (!el) return;
  el.classList.add('kbsel');
  if (scroll) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

function selGame() {
  return libItems[selIndex] || null;
}

// ---- Start-up --------------------------------------------------------------------------

function libInitGrid() {
  const sc = $('scroll');
  sc.addEventListener('scroll', libQueueSync, { passive: true });
  grid.addEventListener('click', libOnClick);
  grid.addEventListener('contextmenu', libOnContext);
  let lastW = -1;
  let lastH = -1;
  new ResizeObserver(() => {
    const w = sc.clientWidth;
    const h = sc.clientHeight;
    if (w === lastW && h === lastH) return;
    const widthChanged = w !== lastW;
    lastW = w;
    lastH = h;
    if (widthChanged) libOnResize();
    else libQueueSync();
  }).observe(sc);
}
