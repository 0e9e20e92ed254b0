// Library view: a plain grid of the games with their art or a generated
// placeholder, the count, the greeting, the stats line and the search box.
// Cards carry data-i (their position in GAMES) and a .sub line, which the
// live state poll updates in place.

let renderTimer = 0;
let firstRenderDone = false;

function scheduleRender() {
  clearTimeout(renderTimer);
  renderTimer = setTimeout(render, 110);
}

// The shown list: archived games only when the setting allows, the search
// text matched against name, tags, engine and version; favourites first.
function currentList() {
  const needle = q.value.trim().toLowerCase();
  const coll = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
  return GAMES.filter(g => {
    if (settings.showArchived === false && g.archived) return false;
    if (!needle) return true;
    const hay = [g.name, g.engine, g.version, ...(g.tags || [])];
    return hay.some(s => String(s || '').toLowerCase().includes(needle));
  }).sort((a, b) => (b.fav ? 1 : 0) - (a.fav ? 1 : 0) || coll.compare(a.name, b.name));
}

function makeCard(g, pos) {
  const card = document.createElement('div');
  card.className = 'card' + (g.running ? ' playing' : '') + (g.archived ? ' archived' : '');
  card.dataset.i = g.i;
  card.style.animationDelay = (Math.min(pos, 24) * 0.03) + 's';

  const ph = document.createElement('div');
  ph.className = 'ph';
  genStyle(ph, g.name);
  ph.innerHTML = '<span class="ini">' + esc(initials(g.name)) + '</span>';
  card.appendChild(ph);

  if (g.art) {
    const img = new Image();
    img.className = 'art';
    img.alt = '';
    img.decoding = 'async';
    img.onload = () => img.classList.add('loaded');
    img.onerror = () => img.remove();
    img.src = '/art?i=' + g.i + '&role=logo&v=' + (g.artv || 0);
    card.appendChild(img);
  }

  card.insertAdjacentHTML('beforeend',
    '<div class="shade"></div><div class="meta"><div class="name">' + esc(g.name) +
    '</div><div class="sub">' + esc(subText(g)) + '</div></div>');
  return card;
}

function emptyState() {
  const searching = q.value.trim();
  const el = document.createElement('div');
  el.className = 'empty';
  el.innerHTML = icon('library') +
    (searching
      ? '<h3>No matches</h3><div>Nothing matches "' + esc(searching) + '".</div>'
      : '<h3>No games found</h3><div>Try a different search or filter.</div>');
  return el;
}

function renderGreeting() {
  const h = new Date().getHours();
  $('greeting').textContent = h >= 5 && h < 12 ? 'Good morning' : h >= 12 && h < 18 ? 'Good afternoon' : 'Good evening';
}

function updateStats() {
  let done = 0;
  let favs = 0;
  let play = 0;
  let size = 0;
  for (const g of GAMES) {
    if (g.completed) done++;
    if (g.fav) favs++;
    play += Number(g.playtime) || 0;
    size += Number(g.size) || 0;
  }
  const parts = [
    '<b>' + NUM.int(GAMES.length) + '</b> games',
    '<b>' + NUM.int(done) + '</b> finished',
    '<b>' + NUM.int(favs) + '</b> favorites',
    '<b>' + esc(NUM.dur(play)) + '</b> played',
  ];
  if (size > 0) parts.push('<b>' + esc(fmtSize(size)) + '</b> on disk');
  $('stats').innerHTML = GAMES.length ? parts.join('<span class="sep">·</span>') : '';
}

function render() {
  const list = currentList();
  const total = GAMES.filter(g => settings.showArchived !== false || !g.archived).length;
  countEl.textContent = list.length === GAMES.length
    ? NUM.count(GAMES.length, 'game')
    : NUM.int(list.length) + ' of ' + NUM.int(total);
  renderGreeting();
  updateStats();

  grid.classList.toggle('settled', firstRenderDone);
  const frag = document.createDocumentFragment();
  if (!list.length) frag.appendChild(emptyState());
  list.forEach((g, pos) => frag.appendChild(makeCard(g, pos)));
  grid.replaceChildren(frag);
  firstRenderDone = true;
}

function initLibrary() {
  q.addEventListener('input', scheduleRender);
}
