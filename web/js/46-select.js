// Select mode and the bulk bar. Ctrl+click on a card or row starts it; the
// selection is a set of game keys, so it survives redraws and reloads. Each
// bulk action is one request naming the games by key, answered with the
// games it really changed, which is what the page then shows and counts.

let selectMode = false;
const selected = new Set();

// Buttons of the bulk bar, in order.
const BULK_ACTIONS = [
  ['fav', 'Favorite', 'star', bulkFavorite],
  ['status', 'Status', 'dot', bulkStatusMenu],
  ['coll', 'Add to…', 'plus', bulkCollectionMenu],
  ['tag', 'Tag', 'pencil', bulkTag],
  ['archive', 'Archive', 'box', bulkArchive],
  ['season', 'Group as season', 'layers', bulkGroupSeason],
  ['all', 'Select all', 'check', selectAll],
  ['clear', 'Clear', 'close', () => toggleSelectMode(false)],
  ['done', 'Done', '', () => toggleSelectMode(false)],
];

const plural = (n, word) => NUM.count(n, word);

// ---- Selecting -----------------------------------------------------------------------

// Ctrl+click (without Shift, which opens the web page): selects the game,
// starting select mode, or toggles it in select mode. True when handled.
function ctrlSelect(e, g, el) {
  if (!e || !(e.ctrlKey || e.metaKey) || e.shiftKey || !g || g.isSeries) return false;
  e.preventDefault();
  if (!selectMode) {
    selected.add(g.key);
    toggleSelectMode(true);
  } else {
    toggleSelect(g, el);
  }
  return true;
}

function toggleSelect(g, el) {
  if (!g || g.isSeries) return;
  if (selected.has(g.key)) selected.delete(g.key);
  else selected.add(g.key);
  if (!selected.size) {
    toggleSelectMode(false);
    return;
  }
  markSelected(el, g);
  renderBulkbar();
}

function markSelected(el, g) {
  if (el) el.classList.toggle('selected', selected.has(g.key));
}

// On, off, or (without an argument) the other way. Leaving clears the selection.
function toggleSelectMode(on) {
  on = on === undefined ? !selectMode : !!on;
  if (on === selectMode) return;
  selectMode = on;
  if (!on) selected.clear();
  document.body.classList.toggle('select-mode', on);
  closeMenu();
  renderBulkbar();
  render();
}

// The selected games, in library order.
function selectedGames() {
  if (!selected.size) return [];
  return GAMES.filter(g => g && selected.has(g.key));
}

// Every game of the library's current filtered and sorted list, seasons unfolded.
function selectAll() {
  for (const g of currentList()) selected.add(g.key);
  for (const el of grid.querySelectorAll('[data-k]')) {
    const it = libItemOf(el);
    if (it && !it.isSeries) markSelected(el, it);
  }
  renderBulkbar();
}

// ---- The bar ------------------------------------------------------------------------------

function buildBulkbar() {
  const bar = $('bulkbar');
  let h = '<span class="bcount" id="bulkCount"></span>';
  for (const [code, label, ic] of BULK_ACTIONS) {
    h += '<button type="button" class="bbtn' + (code === 'done' ? ' primary' : '') + '" data-act="' + code + '">' +
      (ic ? icon(ic) : '') + '<span>' + esc(label) + '</span></button>';
  }
  bar.innerHTML = h;
  bar.addEventListener('click', e => {
    const b = e.target instanceof Element ? e.target.closest('.bbtn') : null;
    if (!b || b.classList.contains('off')) return;
    const act = BULK_ACTIONS.find(a => a[0] === b.dataset.act);
    if (act) act[3](b);
  });
}

function renderBulkbar() {
  const bar = $('bulkbar');
  bar.classList.toggle('on', selectMode);
  bar.setAttribute('aria-hidden', String(!selectMode));
  $('bulkCount').textContent = NUM.int(selectedGames().length) + ' selected';
  // Archiving needs the jobs view; until it is there the button does nothing.
  const arch = bar.querySelector('[data-act="archive"]');
  const canArchive = typeof enqueueArchive === 'function';
  arch.classList.toggle('off', !canArchive);
  arch.title = canArchive ? '' : 'Not available yet';
  hook('renderCollbar');
}

// ---- Sending -------------------------------------------------------------------------------------

// One bulk request for the selection: the reply counts the games changed and
// lists those no longer in the library. Afterwards every game still there holds the
// new value, whatever the page thought before: `apply` gives it to each.
async function bulkSend(path, params, games, apply) {
  const keys = games.map(g => g.key);
  let url = path;
  const q = Object.entries(params).map(([k, v]) => k + '=' + encodeURIComponent(v)).join('&');
  if (q) url += '?' + q;
  const res = await apiPostJson(url, JSON.stringify(keys));
  if (!res || typeof res.changed !== 'number') throw new Error('');
  const missing = new Set(Array.isArray(res.missing) ? res.missing : []);
  for (const g of games) if (!missing.has(g.key)) apply(g);
  return { changed: res.changed, missing: missing.size };
}

function missingNote(n) {
  return n ? ' (' + plural(n, 'game') + ' no longer in the library)' : '';
}

function nothingSelected(games) {
  if (games.length) return false;
  toast('Nothing selected');
  return true;
}

// ---- Actions -------------------------------------------------------------------------------------

async function bulkFavorite() {
  const games = selectedGames();
  if (nothingSelected(games)) return;
  const v = games.some(g => !g.fav);
  try {
    const r = await bulkSend('/bulk_fav', { v: v ? '1' : '0' }, games, g => { g.fav = v; });
    toast(plural(r.changed, 'game') + ' ' + (v ? 'favorited' : 'unfavorited') + missingNote(r.missing));
  } catch (e) {
    failToast('Could not change favorites', e);
  }
  render();
}

function bulkStatusMenu(btn) {
  if (nothingSelected(selectedGames())) return;
  const items = STATUS_ORDER.map(code => ({ label: STATUS[code].label, dot: STATUS[code].color, run: () => bulkStatus(code) }));
  items.push(null, { label: 'Clear status', icon: 'close', run: () => bulkStatus('') });
  showMenu(null, items, { anchor: btn });
}

async function bulkStatus(code) {
  const games = selectedGames();
  if (nothingSelected(games)) return;
  try {
    const r = await bulkSend('/bulk_status', { v: code }, games, g => { g.status = code; });
    toast('Set status for ' + plural(r.changed, 'game') + missingNote(r.missing));
  } catch (e) {
    failToast('Could not set the status', e);
  }
  render();
  if (detailGame) {
    hook('renderDetailStatus', detailGame);
    updateDetailMeta(detailGame);
  }
}

function bulkCollectionMenu(btn) {
  if (nothingSelected(selectedGames())) return;
  const items = collList().map(c => ({ label: String(c.name), icon: 'library', run: () => bulkAddTo(c) }));
  if (items.length) items.push(null);
  items.push({ label: 'New collection…', icon: 'plus', run: bulkNewCollection });
  showMenu(null, items, { anchor: btn });
}

// Adds the selection to the collection; games already in it stay as they are.
async function bulkAddTo(c) {
  const games = selectedGames();
  if (nothingSelected(games)) return;
  try {
    const r = await bulkSend('/bulk_coll', { id: c.id }, games, g => {
      const ids = Array.isArray(g.collections) ? g.collections : [];
      if (!ids.some(x => sameId(x, c.id))) g.collections = ids.concat([c.id]);
    });
    toast('Added ' + plural(r.changed, 'game') + ' to "' + c.name + '"' + missingNote(r.missing));
  } catch (e) {
    failToast('Could not add to "' + c.name + '"', e);
  }
  render();
  if (detailGame) renderColls(detailGame);
}

async function bulkNewCollection() {
  const name = await askText('New collection', '', 80);
  if (!name) return;
  const made = await createCollection(name);
  if (made) await bulkAddTo(made);
}

// The tags a game gains: each one it lacks (ignoring case), up to 20 tags,
// as the program adds them.
function withTags(have, add) {
  const out = Array.isArray(have) ? have.slice() : [];
  for (const t of add) {
    if (out.length >= 20) break;
    if (!out.some(x => String(x).toLowerCase() === t.toLowerCase())) out.push(t);
  }
  return out;
}

async function bulkTag() {
  const games = selectedGames();
  if (nothingSelected(games)) return;
  const tag = await askText('Add tag to selected games', '', 80);
  if (!tag) return;
  const add = [];
  for (const piece of tag.split(',')) {
    const t = Array.from(piece.trim()).slice(0, 24).join('').trim();
    if (t && !add.some(x => x.toLowerCase() === t.toLowerCase())) add.push(t);
  }
  try {
    const r = await bulkSend('/bulk_tag', { v: tag }, games, g => { g.tags = withTags(g.tags, add); });
    toast('Tagged ' + plural(r.changed, 'game') + ' "' + add.join(', ') + '"' + missingNote(r.missing));
  } catch (e) {
    failToast('Could not add the tag', e);
  }
  render();
  if (detailGame) hook('renderDetailTags', detailGame);
}

async function bulkArchive() {
  const games = selectedGames().filter(g => !g.archived);
  if (!games.length) {
    toast('Nothing to archive');
    return;
  }
  if (typeof enqueueArchive !== 'function') return;
  const yes = await confirmAsk('Archive ' + plural(games.length, 'game') +
    '? They stay in your library and can be restored anytime.', 'Archive');
  if (!yes) return;
  toggleSelectMode(false);
  enqueueArchive('/archivebulk', JSON.stringify(games.map(g => g.i)));
}

// A season name from a game's name: everything from a season marker on
// ("S2", "Season 2", "Ep. 3", "Episode 3", "Chapter 1", "Part 2", "Book 4")
// goes. A marker starts a word, so "Heroes2" keeps its name.
function suggestSeasonName(name) {
  const full = String(name == null ? '' : name);
  const cut = full.replace(/\s*\b(?:s\d+|(?:season|ep\.?|episode|chapter|part|book)\s*\d+).*$/i, '').trim();
  return cut || full;
}

async function bulkGroupSeason() {
  const games = selectedGames();
  if (games.length < 2) {
    toast('Select at least 2 games to group as a season');
    return;
  }
  const name = await askText('Season name', suggestSeasonName(games[0].name), 60);
  if (!name) return;
  try {
    const list = await apiPostJson('/series_create', JSON.stringify({ name, keys: games.map(g => g.key) }));
    if (!Array.isArray(list)) throw new Error('');
    SERIES = list;
  } catch (e) {
    toast('Could not create season (need a name + 2 games)');
    return;
  }
  toggleSelectMode(false);
  toast('Season created');
}

buildBulkbar();
