// Seasons: the window that lists the games of one series (with its "Add
// season" picker, rename and ungroup), the menu of a series card, and "Add to
// season" in the game menu. SERIES is replaced whole by every reply of the
// program.

// The series whose window is open, else null.
let seriesCur = null;
let seriesCtl = null;
// The "Add season" picker: games in no series, by name, and the search.
let seasonPickGames = null;

// The picker draws this many chips at most; the search narrows the rest.
const SEASON_PICK_MAX = 60;

function seriesList() {
  return Array.isArray(SERIES) ? SERIES.filter(s => s && typeof s === 'object') : [];
}

function seriesById(id) {
  return seriesList().find(s => String(s.id) === String(id)) || null;
}

function seriesKeys(s) {
  return s && Array.isArray(s.keys) ? s.keys.filter(k => typeof k === 'string') : [];
}

function gamesByKey() {
  const m = new Map();
  for (const g of GAMES) if (g) m.set(g.key, g);
  return m;
}

// ---- The window -----------------------------------------------------------------------

function buildSeriesDialog() {
  fillDialog('seriesOv', 'seriesTitle', '<div class="dlg seriesdlg">' +
    '<div class="serieshead"><h3 id="seriesTitle" class="dlgTitle"></h3><div class="seriesbtns">' +
    '<button id="seriesAdd" class="btn ghost sm" type="button">' + icon('plus') + '<span>Add season</span></button>' +
    '<button id="seriesRename" class="btn ghost sm" type="button">' + icon('pencil') + '<span>Rename</span></button>' +
    '<button id="seriesUngroup" class="btn ghost sm" type="button">' + icon('layers') + '<span>Ungroup</span></button>' +
    '</div></div>' +
    '<div id="seasonList" class="seasonlist"></div>' +
    '<div id="seasonPick" class="seasonpick" hidden>' +
    '<input id="seasonSearch" class="field sm" type="search" placeholder="Search games" autocomplete="off" spellcheck="false">' +
    '<div id="seasonChips" class="seasonchips"></div></div></div>');
}

function openSeries(id) {
  const s = seriesById(id);
  if (!s) return;
  closeMenu();
  if (seriesCtl) seriesCtl.abort();
  seriesCur = s.id;
  const ov = $('seriesOv');
  const ctl = new AbortController();
  const { signal } = ctl;
  seriesCtl = ctl;
  backdropCloser(ov, signal, closeSeries);
  // Escape closes the picker's search first, then the window; dialogs and
  // menus over the window take it for themselves.
  window.addEventListener('keydown', e => {
    if (e.key !== 'Escape' || document.querySelector('#promptOv.on, #confirmOv.on, #renameOv.on, #menu.on')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (document.activeElement === $('seasonSearch')) hideSeasonPick();
    else closeSeries();
  }, { capture: true, signal });
  hideSeasonPick();
  renderSeries();
  ov.classList.add('on');
}

function closeSeries() {
  if (seriesCtl) seriesCtl.abort();
  seriesCtl = null;
  seriesCur = null;
  seasonPickGames = null;
  $('seriesOv').classList.remove('on');
}

// Keeps an open window in step with the library: called by every redraw.
function refreshSeries() {
  if (seriesCur == null) return;
  if (!seriesById(seriesCur)) closeSeries();
  else renderSeries();
}

function seasonArt(g) {
  if (!g.archived && g.header) {
    return '<div class="sart" style="background-image:url(&quot;' + esc(detailArtUrl(g, 'header')) + '&quot;)"></div>';
  }
  if (!g.archived && g.art) return '<div class="sart logo"><img alt="" src="' + esc(detailArtUrl(g, 'logo')) + '"></div>';
  return libPh(g.name, 'sart ph');
}

function seasonLine(g) {
  const parts = [];
  if (g.version) parts.push(String(g.version));
  if (knownStatus(g.status)) parts.push(statusLabel(g.status));
  parts.push((Number(g.playtime) || 0) >= 60 ? playfmt(g.playtime) : ago(g.played));
  return parts.join(' · ');
}

function renderSeries() {
  const s = seriesById(seriesCur);
  if (!s) return;
  $('seriesTitle').textContent = String(s.name == null ? '' : s.name);
  const byKey = gamesByKey();
  const games = seriesKeys(s).map(k => byKey.get(k)).filter(Boolean);
  if (!games.length) {
    $('seasonList').innerHTML = '<div class="seasonempty">No seasons found.</div>';
    return;
  }
  $('seasonList').innerHTML = games.map(g =>
    '<div class="scard' + (g.archived ? ' archived' : '') + '" data-key="' + esc(g.key) + '">' + seasonArt(g) +
    '<button type="button" class="star' + (g.fav ? ' on' : '') + '" title="Favorite" aria-label="Favorite"><i class="mi mi-star"></i></button>' +
    '<button type="button" class="sx" title="Remove from series" aria-label="Remove from series">×</button>' +
    '<div class="sbody"><div class="sname">' + esc(g.name) + (g.archived ? '<span class="tag arch">Archived</span>' : '') +
    '</div><div class="ssub">' + esc(seasonLine(g)) + '</div>' +
    '<button type="button" class="btn sm ' + (g.archived ? 'ghost' : 'primary') + ' splay">' +
    icon(g.archived ? 'refresh' : 'play') + '<span>' + (g.archived ? 'Restore' : 'Play') + '</span></button></div></div>',
  ).join('');
}

function seasonGameOf(e) {
  const el = e.target instanceof Element ? e.target.closest('.scard') : null;
  const g = el ? GAMES.find(x => x && x.key === el.dataset.key) : null;
  return g ? { el, g } : null;
}

async function onSeasonClick(e) {
  const hit = seasonGameOf(e);
  if (!hit) return;
  const { g } = hit;
  const t = e.target;
  if (t.closest('.star')) {
    toggleFav(g, t.closest('.star'));
  } else if (t.closest('.sx')) {
    removeFromSeries(g);
  } else if (t.closest('.splay')) {
    closeSeries();
    launch(g);
  } else if (t.closest('.sart')) {
    closeSeries();
    openDetail(g);
  }
}

function onSeasonContext(e) {
  const hit = seasonGameOf(e);
  if (!hit) return;
  e.preventDefault();
  if (!linkGesture(e, hit.g)) openMenu(e, hit.g);
}

// Runs a change of the series list; the reply replaces SERIES. False (after
// telling why) when the program refused.
async function seriesChange(url, body, what) {
  try {
    const list = await apiPostJson(url, body);
    if (!Array.isArray(list)) throw new Error('');
    SERIES = list;
    return true;
  } catch (e) {
    failToast(what, e);
    return false;
  }
}

async function removeFromSeries(g) {
  const id = seriesCur;
  if (!await seriesChange('/series_remove?id=' + encodeURIComponent(id), g.key, 'Could not remove it from the season')) return;
  render();
  refreshSeries();
}

async function renameSeries() {
  const s = seriesById(seriesCur);
  if (!s) return;
  const name = await askText('Rename season', s.name, 60);
  if (!name) return;
  if (!await seriesChange('/series_rename?id=' + encodeURIComponent(s.id), name, 'Could not rename')) return;
  render();
  refreshSeries();
}

async function ungroupSeries(id) {
  const yes = await confirmAsk('Ungroup this season? Its games become separate again.', 'Ungroup');
  if (!yes) return;
  if (!await seriesChange('/series_delete?id=' + encodeURIComponent(id), undefined, 'Could not ungroup')) return;
  if (String(seriesCur) === String(id)) closeSeries();
  render();
  toast('Season ungrouped');
}

// ---- "Add season" picker ------------------------------------------------------------------------

function hideSeasonPick() {
  seasonPickGames = null;
  $('seasonPick').hidden = true;
  $('seasonSearch').value = '';
}

function toggleSeasonPick() {
  if (!$('seasonPick').hidden) {
    hideSeasonPick();
    return;
  }
  // Only games in no season at all can join.
  const grouped = new Set();
  for (const s of seriesList()) for (const k of seriesKeys(s)) grouped.add(k);
  // The library keeps every game's place in name order: sort by that.
  libPrep();
  seasonPickGames = GAMES.filter(g => g && !grouped.has(g.key))
    .map(g => ({ g, low: String(g.name == null ? '' : g.name).toLowerCase(), rank: g[LIBX].rank }))
    .sort((a, b) => a.rank - b.rank);
  $('seasonPick').hidden = false;
  renderSeasonPick();
  $('seasonSearch').focus();
}

function renderSeasonPick() {
  const box = $('seasonChips');
  if (!seasonPickGames) return;
  if (!seasonPickGames.length) {
    box.innerHTML = '<div class="seasonempty">No ungrouped games to add.</div>';
    return;
  }
  const needle = $('seasonSearch').value.trim().toLowerCase();
  const hits = needle ? seasonPickGames.filter(x => x.low.includes(needle)) : seasonPickGames;
  let h = hits.slice(0, SEASON_PICK_MAX).map(x =>
    '<button type="button" class="schip" data-key="' + esc(x.g.key) + '">' + esc(x.g.name) + '</button>').join('');
  if (!hits.length) h = '<div class="seasonempty">No game matches.</div>';
  else if (hits.length > SEASON_PICK_MAX) {
    h += '<div class="seasonmore">' + NUM.int(hits.length - SEASON_PICK_MAX) + ' more: type to narrow the list</div>';
  }
  box.innerHTML = h;
}

async function onSeasonPickClick(e) {
  const chip = e.target instanceof Element ? e.target.closest('.schip') : null;
  if (!chip || seriesCur == null) return;
  if (!await seriesChange('/series_add?id=' + encodeURIComponent(seriesCur), chip.dataset.key, 'Could not add it to the season')) return;
  hideSeasonPick();
  render();
  refreshSeries();
}

// ---- Series card menu and "Add to season" ------------------------------------------------------

function openSeriesMenu(e, id) {
  const s = seriesById(id);
  if (!s) return;
  showMenu(e, [
    { label: 'Open seasons', icon: 'library', run: () => openSeries(id) },
    { label: 'Rename season', icon: 'pencil', run: () => { openSeries(id); renameSeries(); } },
    { label: 'Ungroup', icon: 'layers', run: () => ungroupSeries(id) },
  ], { header: String(s.name == null ? '' : s.name), w: 210, h: 160 });
}

// The game menu's "Add to season": the series to choose from, in the menu.
function seriesPicker(g) {
  const list = seriesList();
  if (!list.length) {
    toast('Group 2+ games into a season first using multi-select');
    return;
  }
  showMenu(menuAt, list.map(s => ({
    label: String(s.name == null ? '' : s.name),
    icon: 'list',
    on: seriesKeys(s).includes(g.key),
    run: () => addToSeries(s, g),
  })), { header: 'Add to season', cls: 'gmenu' });
}

async function addToSeries(s, g) {
  g = detailFresh(g);
  if (!await seriesChange('/series_add?id=' + encodeURIComponent(s.id), g.key, 'Could not add it to the season')) return;
  render();
  refreshSeries();
  toast('Added to "' + s.name + '"');
}

function wireSeasons() {
  buildSeriesDialog();
  $('seasonList').addEventListener('click', onSeasonClick);
  $('seasonList').addEventListener('contextmenu', onSeasonContext);
  $('seriesAdd').addEventListener('click', toggleSeasonPick);
  $('seriesRename').addEventListener('click', renameSeries);
  $('seriesUngroup').addEventListener('click', () => { if (seriesCur != null) ungroupSeries(seriesCur); });
  $('seasonChips').addEventListener('click', onSeasonPickClick);
  const search = $('seasonSearch');
  search.addEventListener('input', renderSeasonPick);
  // Typing a search never reaches the page's shortcuts.
  search.addEventListener('keydown', e => e.stopPropagation());
}

wireSeasons();
