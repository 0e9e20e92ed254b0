// Library header controls: the filter tabs, the sort, status and engine
// drop-downs, the "Clear" button, the view button and the card-size slider.
// The view state they change lives in 20-library.js.

let libEngineSig = null;

// ---- Filter tabs -----------------------------------------------------------------

function libUpdatedCount() {
  const hideArchived = libHidesArchived();
  let n = 0;
  for (const g of GAMES) if (g && g.updated && !(hideArchived && g.archived)) n++;
  return n;
}

function libRenderTabs(updatedCount) {
  let h = '';
  for (const [v, label] of FILTER_TABS) {
    if (v === 'updated' && !updatedCount) continue;
    const text = v === 'updated' ? label + ' · ' + NUM.int(updatedCount) : label;
    h += '<button class="ftab' + (v === filterVal ? ' on' : '') + (v === 'updated' ? ' upd' : '') +
      '" type="button" role="tab" aria-selected="' + (v === filterVal) + '" data-f="' + v + '">' + esc(text) + '</button>';
  }
  const el = $('ftabs');
  if (el.innerHTML !== h) el.innerHTML = h;
}

function libOnTab(e) {
  const b = e.target.closest('.ftab');
  if (!b) return;
  const v = b.dataset.f;
  setFilter(v === filterVal ? 'all' : v);
}

// ---- Drop-downs: sort, status, engine (and the account chip of the social view)

// Opening one closes the others; the open one carries the class `open`.
function toggleDropdown(id) {
  const el = $(id);
  if (!el) return;
  const open = !el.classList.contains('open');
  closeDropdowns();
  if (open) el.classList.add('open');
}

function closeDropdowns() {
  for (const el of document.querySelectorAll('.dd.open')) el.classList.remove('open');
}

function libDdHtml(kind, iconName, label, value, set, items) {
  return '<button class="ddBtn' + (set ? ' set' : '') + '" type="button" aria-haspopup="menu" data-dd="' + kind + '">' +
    (iconName ? icon(iconName) : '') + '<span class="ddK">' + esc(label) + '</span><span class="ddV">' + esc(value) + '</span>' +
    icon('chevron', 'ddChev') + '</button><div class="ddMenu" role="menu">' + items + '</div>';
}

function libDdItem(v, label, on, dot) {
  return '<button class="ddItem' + (on ? ' on' : '') + '" type="button" role="menuitemradio" aria-checked="' + on +
    '" data-v="' + esc(v) + '">' + (dot ? '<span class="sdot" style="--sc:' + dot + '"></span>' : '') +
    '<span class="ddL">' + esc(label) + '</span>' + icon('check', 'ddTick') + '</button>';
}

function libSyncSortDd() {
  const cur = SORT_KEYS.find(s => s[0] === sortVal) || SORT_KEYS[0];
  const items = SORT_KEYS.map(([v, label]) => libDdItem(v, label, v === sortVal)).join('');
  const el = $('sortDd');
  const open = el.classList.contains('open');
  el.innerHTML = libDdHtml('sort', 'sort', 'Sort', cur[1], false, items);
  el.classList.toggle('open', open);
}

function libEngines() {
  const seen = new Set();
  for (const g of GAMES) if (g && g.engine) seen.add(String(g.engine));
  return [...seen].sort(NAME_COLLATOR.compare);
}

// Rebuilds the status and engine menus; an engine facet whose engine is gone
// goes back to any.
function buildFacets() {
  const engines = libEngines();
  libEngineSig = engines.join('\u0001');
  if (engineFilter && !engines.includes(engineFilter)) {
    engineFilter = '';
    PREFS.engineFilter = '';
  }

  const st = $('statusDd');
  const stOpen = st.classList.contains('open');
  let items = libDdItem('', 'Any status', !statusFilter);
  for (const code of STATUS_ORDER) items += libDdItem(code, STATUS[code].label, code === statusFilter, STATUS[code].color);
  st.innerHTML = libDdHtml('status', '', 'Status', statusFilter ? statusLabel(statusFilter) : 'Any', !!statusFilter, items);
  st.classList.toggle('open', stOpen);

  const en = $('engineDd');
  const enOpen = en.classList.contains('open');
  items = libDdItem('', 'Any engine', !engineFilter);
  for (const name of engines) items += libDdItem(name, name, name === engineFilter);
  en.innerHTML = libDdHtml('engine', '', 'Engine', engineFilter || 'Any', !!engineFilter, items);
  en.hidden = !engines.length;
  en.classList.toggle('open', enOpen && engines.length > 0);
}

// Engines come and go with reloads: rebuild the menus only when they changed.
function libRefreshFacetsIfNeeded() {
  if (libEngines().join('\u0001') !== libEngineSig) buildFacets();
}

function libOnDropdownClick(e) {
  const btn = e.target.closest('.ddBtn');
  if (btn) {
    toggleDropdown(btn.parentElement.id);
    return;
  }
  const item = e.target.closest('.ddItem');
  if (!item) return;
  closeDropdowns();
  const v = item.dataset.v;
  const id = e.currentTarget.id;
  if (id === 'sortDd') {
    setSort(v);
  } else if (id === 'statusDd') {
    statusFilter = Object.hasOwn(STATUS, v) ? v : '';
    PREFS.statusFilter = statusFilter;
    savePrefs();
    buildFacets();
    render();
  } else if (id === 'engineDd') {
    engineFilter = v;
    PREFS.engineFilter = engineFilter;
    savePrefs();
    buildFacets();
    render();
  }
}

// "Clear": facets, collection and search go, and the tab returns to All.
// One save (by setFilter) carries it all: two posts in a row could reach the
// program in the other order and leave the older state saved.
function libClearFilters() {
  statusFilter = '';
  engineFilter = '';
  collectionFilter = null;
  PREFS.statusFilter = '';
  PREFS.engineFilter = '';
  PREFS.collectionFilter = null;
  q.value = '';
  buildFacets();
  hook('renderCollbar');
  setFilter('all');
}

// ---- View mode and card size ----------------------------------------------------

function libSyncViewBtn() {
  const b = $('viewBtn');
  b.innerHTML = icon(viewMode === 'list' ? 'grid' : 'list');
  b.setAttribute('aria-label', viewMode === 'list' ? 'Show as grid' : 'Show as list');
  $('sizeRange').disabled = viewMode === 'list';
}

function libToggleView() {
  viewMode = viewMode === 'list' ? 'grid' : 'list';
  PREFS.view = viewMode;
  savePrefs();
  libSyncViewBtn();
  render();
}

let cardSize = 320;

// Before the first draw nothing in the scroll container overflows, so it is
// as wide as the window: reading the window's width then spares a layout of
// the whole page before the first cards exist.
function libAvailWidth() {
  const w = (libRendered ? $('scroll').clientWidth : window.innerWidth / uz()) || window.innerWidth;
  return w - 88;
}

// The grid's columns as its CSS makes them (as many columns of at least the
// card size, gaps between, as its width holds) and a card's height, from the
// width the grid will have and its CSS gaps: nothing is styled or laid out.
// libMeasure reads the real ones once cards exist.
function libGuessGeo(list) {
  const gap = list ? 8 : 30;
  const w = Math.max(1, libAvailWidth());
  const cols = list ? 1 : Math.max(1, Math.floor((w + gap) / (Math.min(cardSize, w) + gap)));
  libGeo.cols = cols;
  libGeo.gap = gap;
  libGeo.rowH = libRowGuess(list, w, cols, gap);
  libGeo.measured = false;
}

// The largest card width that still fills the window with three columns.
function libSizeMax() {
  const W = libAvailWidth();
  return Math.max(320, Math.min(780, Math.floor((W - 60) / 3)));
}

// The slider once stopped at four columns: old saves near that end mean
// "as large as it goes".
function libFormerFourMax() {
  const W = libAvailWidth();
  return Math.max(340, Math.min(700, Math.floor((W - 90) / 4)));
}

function libApplySize(px) {
  cardSize = px;
  grid.style.setProperty('--card-min', px + 'px');
  const r = $('sizeRange');
  r.value = String(px);
  PREFS.size = px;
  savePrefsSoon();
  libRelayout();
}

function libInitSize() {
  const r = $('sizeRange');
  const max = libSizeMax();
  r.min = '250';
  r.max = String(max);
  r.step = '1';
  const saved = Number(PREFS.size) || 320;
  let size = Math.max(250, Math.min(max, Math.round(saved)));
  if (saved >= 480 || saved >= libFormerFourMax() - 6) size = max;
  libApplySize(size);
}

// On resize only a size above the new maximum moves (down to it).
function libOnResize() {
  const r = $('sizeRange');
  const max = libSizeMax();
  r.max = String(max);
  if (cardSize > max) libApplySize(max);
  else libRelayout();
}
