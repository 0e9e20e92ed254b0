// Collections: the bar of chips under the filter tabs (one per collection,
// with its count, used as a filter), their menu (rename, delete), and the
// picker in the detail view's ABOUT block. COLLECTIONS is replaced whole by
// every reply of the program; the library's filter is `collectionFilter`.

let collNewOpen = false;

function collList() {
  return Array.isArray(COLLECTIONS) ? COLLECTIONS.filter(c => c && typeof c === 'object') : [];
}

function collById(id) {
  return collList().find(c => String(c.id) === String(id)) || null;
}

function sameId(a, b) {
  return a != null && b != null && String(a) === String(b);
}

// Games per collection, in one pass over the library.
function collCounts() {
  const counts = new Map();
  for (const g of GAMES) {
    if (!g || !Array.isArray(g.collections)) continue;
    for (const id of g.collections) counts.set(String(id), (counts.get(String(id)) || 0) + 1);
  }
  return counts;
}

// ---- The bar -------------------------------------------------------------------

function renderCollbar() {
  const bar = $('collbar');
  // A name being typed is not thrown away by a redraw.
  if (collNewOpen && bar.contains(document.activeElement)) return;
  collNewOpen = false;
  const list = collList();
  const selecting = typeof selectMode !== 'undefined' && !!selectMode;
  if (!list.length && !selecting) {
    if (bar.innerHTML) bar.innerHTML = '';
    return;
  }
  const counts = collCounts();
  let h = '';
  for (const c of list) {
    const on = sameId(c.id, collectionFilter);
    h += '<button type="button" class="cchip' + (on ? ' on' : '') + '" data-id="' + esc(c.id) + '" aria-pressed="' + on +
      '"><span class="cname">' + esc(c.name) + '</span><span class="ccount">' + NUM.int(counts.get(String(c.id)) || 0) +
      '</span></button>';
  }
  h += '<button type="button" class="cchip cnew" data-new="1">' + icon('plus') + '<span>New</span></button>';
  if (bar.innerHTML !== h) bar.innerHTML = h;
}

function openCollNew() {
  const bar = $('collbar');
  const chip = bar.querySelector('.cnew');
  if (!chip) return;
  const input = document.createElement('input');
  input.className = 'cinput';
  input.type = 'text';
  input.maxLength = 40;
  input.placeholder = 'Collection name';
  input.autocomplete = 'off';
  input.spellcheck = false;
  chip.replaceWith(input);
  collNewOpen = true;
  let done = false;
  const finish = async create => {
    if (done) return;
    done = true;
    const name = input.value.trim();
    collNewOpen = false;
    input.blur();
    if (create && name) await createCollection(name);
    renderCollbar();
  };
  input.addEventListener('keydown', e => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      finish(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      finish(false);
    }
  });
  input.addEventListener('blur', () => finish(true));
  input.focus();
}

function onCollbarClick(e) {
  const chip = e.target instanceof Element ? e.target.closest('.cchip') : null;
  if (!chip) return;
  if (chip.dataset.new) {
    openCollNew();
    return;
  }
  const c = collById(chip.dataset.id);
  if (c) setCollectionFilter(sameId(c.id, collectionFilter) ? null : c.id);
}

function onCollbarContext(e) {
  const chip = e.target instanceof Element ? e.target.closest('.cchip[data-id]') : null;
  if (!chip) return;
  e.preventDefault();
  const c = collById(chip.dataset.id);
  if (!c) return;
  showMenu(e, [
    { label: 'Rename', icon: 'pencil', run: () => renameCollection(c) },
    { label: 'Delete collection', icon: 'trash', run: () => deleteCollection(c) },
  ], { w: 210, h: 100 });
}

// ---- Filter and redraws ---------------------------------------------------------------

function setCollectionFilter(id) {
  collectionFilter = id == null ? null : id;
  PREFS.collectionFilter = collectionFilter;
  savePrefs();
  renderCollbar();
  render();
}

// After the list changed: a filter whose collection is gone is dropped, and
// the bar and the open detail view's picker are drawn again.
function refreshCollUI() {
  if (collectionFilter != null && !collById(collectionFilter)) setCollectionFilter(null);
  else renderCollbar();
  if (detailGame) renderColls(detailGame);
}

// ---- Create, rename, delete ------------------------------------------------------------

// Returns the new collection, or null.
async function createCollection(name) {
  try {
    const list = await apiPostJson('/coll_create', String(name).trim());
    if (!Array.isArray(list) || !list.length) throw new Error('');
    COLLECTIONS = list;
    refreshCollUI();
    const made = list[list.length - 1];
    toast('Created collection "' + made.name + '"');
    return made;
  } catch (e) {
    failToast('Could not create collection', e);
    return null;
  }
}

async function renameCollection(c) {
  const name = await askText('Rename collection', c.name, 80);
  if (!name) return;
  try {
    const list = await apiPostJson('/coll_rename?id=' + encodeURIComponent(c.id), name);
    if (!Array.isArray(list)) throw new Error('');
    COLLECTIONS = list;
    refreshCollUI();
    // The empty library names the collection it is filtered by.
    if (sameId(c.id, collectionFilter)) render();
  } catch (e) {
    failToast('Could not rename', e);
  }
}

// Deleting takes the collection off every game, so it asks first.
async function deleteCollection(c) {
  const yes = await confirmAsk('Delete the collection "' + c.name + '"? Its games stay in your library.', 'Delete');
  if (!yes) return;
  try {
    const list = await apiPostJson('/coll_delete?id=' + encodeURIComponent(c.id));
    if (!Array.isArray(list)) throw new Error('');
    COLLECTIONS = list;
    for (const g of GAMES) {
      if (g && Array.isArray(g.collections) && g.collections.some(x => sameId(x, c.id))) {
        g.collections = g.collections.filter(x => !sameId(x, c.id));
      }
    }
    refreshCollUI();
    render();
    toast('Deleted "' + c.name + '"');
  } catch (e) {
    failToast('Could not delete', e);
  }
}

// ---- Detail view picker -------------------------------------------------------------------

function renderColls(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const mine = Array.isArray(g.collections) ? g.collections.map(String) : [];
  let h = '<span class="dlabel">COLLECTIONS</span><div class="pills">';
  for (const c of collList()) {
    const on = mine.includes(String(c.id));
    h += '<button type="button" class="spill cpill' + (on ? ' on' : '') + '" data-id="' + esc(c.id) + '" aria-pressed="' + on +
      '">' + esc(c.name) + '</button>';
  }
  h += '<button type="button" class="spill cpill cnew" data-new="1">' + icon('plus') + 'New</button></div>';
  $('dColls').innerHTML = h;
}

async function toggleColl(g, id) {
  g = detailFresh(g);
  try {
    const res = await apiPostJson('/coll_toggle?i=' + encodeURIComponent(g.i) + '&id=' + encodeURIComponent(id));
    if (!res || !Array.isArray(res.collections)) throw new Error('');
    g.collections = res.collections;
  } catch (e) {
    failToast('Could not change the collection', e);
    return;
  }
  renderColls(g);
  redrawGame(g);
}

async function onCollPickClick(e) {
  const b = e.target instanceof Element ? e.target.closest('.cpill') : null;
  const g = detailGame;
  if (!b || !g) return;
  if (!b.dataset.new) {
    toggleColl(g, b.dataset.id);
    return;
  }
  const name = await askText('New collection', '', 80);
  if (!name) return;
  const made = await createCollection(name);
  if (made) toggleColl(g, made.id);
}

function wireCollections() {
  const bar = $('collbar');
  bar.addEventListener('click', onCollbarClick);
  bar.addEventListener('contextmenu', onCollbarContext);
  $('dColls').addEventListener('click', onCollPickClick);
}

wireCollections();
