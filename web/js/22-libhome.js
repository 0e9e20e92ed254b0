// Library home: the two home cards (Continue and Tonight's pick) and the
// "Recently played" row above the grid.

const JUMPBACK_MAX = 8;

// Games the "Recently played" row holds: the latest played first.
function libRecent() {
  const hideArchived = libHidesArchived();
  const top = [];
  for (const g of GAMES) {
    if (!g || !(Number(g.played) > 0) || (hideArchived && g.archived)) continue;
    const t = Number(g.played);
    if (top.length === JUMPBACK_MAX && t <= Number(top[top.length - 1].played)) continue;
    let at = top.length;
    while (at > 0 && Number(top[at - 1].played) < t) at--;
    top.splice(at, 0, g);
    if (top.length > JUMPBACK_MAX) top.pop();
  }
  return top;
}

function libThumbSrcOrNull(g) {
  return g.art ? libArtSrc(g, libArtKey(g)) : null;
}

let libJumpGames = [];

// Rebuilds the "Recently played" row (and the home cards above it).
function renderJumpback() {
  const el = $('jumpback');
  const show = filterVal === 'all' && !q.value.trim() && viewMode === 'grid';
  const games = show ? libRecent() : [];
  libJumpGames = games;
  let h = '';
  if (games.length) {
    h = '<h2 class="secTitle">Recently played</h2><div class="jbRow">';
    games.forEach((g, k) => {
      const src = libThumbSrcOrNull(g);
      h += '<div class="jb' + (g.archived ? ' archived' : '') + (g.running ? ' playing' : '') + '" data-jb="' + k + '"' +
        (libGlowStyle(libArtKey(g)) ? ' style="' + libGlowStyle(libArtKey(g)) + '"' : '') + '>' +
        (src ? '<img class="art" alt="" decoding="async" src="' + esc(src) + '">' : libPh(g.name)) +
        '<div class="shade"></div>' +
        (g.archived ? '<span class="tag arch">Archived</span>' : '') +
        '<div class="jbName">' + esc(g.name) + '</div>' +
        '<span class="jbPlay" aria-hidden="true">' + icon('play') + '</span></div>';
    });
    h += '</div>';
  }
  if (el.innerHTML !== h) {
    const row = el.querySelector('.jbRow');
    const left = row ? row.scrollLeft : 0;
    el.innerHTML = h;
    const fresh = el.querySelector('.jbRow');
    if (fresh && left) fresh.scrollLeft = left;
  }
  $('gridHeading').hidden = !games.length;
  renderCine();
}

function libJumpOf(e) {
  const el = e.target instanceof Element ? e.target.closest('.jb') : null;
  return el ? libJumpGames[Number(el.dataset.jb)] || null : null;
}

// ---- Home cards ------------------------------------------------------------------

function libCineEligible() {
  return GAMES.filter(g => g && !g.archived);
}

function libCineShown() {
  const selecting = typeof selectMode !== 'undefined' && !!selectMode;
  return GAMES.length > 0 && filterVal === 'all' && !q.value.trim() && viewMode === 'grid' &&
    collectionFilter == null && !selecting;
}

let libCine = { cont: null, pick: null };

// Keeps Tonight's pick across renders and reloads (by key); draws a new one
// when there is none, when it became the Continue game or left the library.
function libCinePick(eligible, cont) {
  const cur = cinePickGame ? eligible.find(g => g.key === cinePickGame.key) : null;
  if (cur && cur !== cont) {
    cinePickGame = cur;
    return cur;
  }
  return libCineDraw(eligible, cont);
}

function libCineDraw(eligible, cont) {
  const others = eligible.filter(g => g !== cont);
  const pool = others.length ? others : eligible;
  cinePickGame = pool.length ? pool[Math.floor(Math.random() * pool.length)] : null;
  return cinePickGame;
}

function libCineCard(kind, g, kicker, sub) {
  const src = libThumbSrcOrNull(g);
  return '<div class="cineCard" data-cine="' + kind + '">' +
    (src ? '<div class="cineBg" style="background-image:url(&quot;' + esc(src) + '&quot;)"></div>' : '') +
    '<div class="cineThumb" data-act="details">' +
    (src ? '<img class="art" alt="" decoding="async" src="' + esc(src) + '">' : libPh(g.name)) + '</div>' +
    '<div class="cineBody"><div class="cineKick">' + esc(kicker) + '</div>' +
    '<div class="cineName" data-act="details">' + esc(g.name) + '</div>' +
    '<div class="cineSub">' + esc(sub) + '</div>' +
    '<div class="cineBtns"><button class="btn primary sm" type="button" data-act="play">' + icon('play') + 'Play</button>' +
    '<button class="btn ghost sm" type="button" data-act="details">Details</button></div></div>' +
    (kind === 'pick' ? '<button class="iconbtn cineShuffle" type="button" title="Shuffle" data-act="shuffle">' + icon('shuffle') + '</button>' : '') +
    '</div>';
}

function renderCine() {
  const el = $('cine');
  let cont = null;
  let pick = null;
  if (libCineShown()) {
    const eligible = libCineEligible();
    for (const g of eligible) {
      if (Number(g.played) > 0 && (!cont || Number(g.played) > Number(cont.played))) cont = g;
    }
    if (eligible.length) pick = libCinePick(eligible, cont);
  }
  libCine = { cont, pick };
  let h = '';
  if (cont) h += libCineCard('cont', cont, 'Continue', cont.running ? 'Playing now' : ago(cont.played));
  if (pick) h += libCineCard('pick', pick, "Tonight's pick", pick.running ? 'Playing now' : subText(pick));
  if (el.innerHTML !== h) el.innerHTML = h;
  el.classList.toggle('single', !!h && !(cont && pick));
}

function libOnCineClick(e) {
  const actEl = e.target instanceof Element ? e.target.closest('[data-act]') : null;
  const card = e.target instanceof Element ? e.target.closest('.cineCard') : null;
  if (!actEl || !card) return;
  const g = libCine[card.dataset.cine];
  if (!g) return;
  const act = actEl.dataset.act;
  if (act === 'shuffle') {
    const eligible = libCineEligible();
    const before = cinePickGame;
    const others = eligible.filter(x => x !== libCine.cont && x !== before);
    if (others.length) cinePickGame = others[Math.floor(Math.random() * others.length)];
    else libCineDraw(eligible, libCine.cont);
    renderCine();
  } else if (act === 'play') {
    hook('launch', g);
  } else if (act === 'details') {
    hook('openDetail', g);
  }
}

function libOnCineContext(e) {
  const card = e.target instanceof Element ? e.target.closest('.cineCard') : null;
  const g = card ? libCine[card.dataset.cine] : null;
  if (!g) return;
  e.preventDefault();
  hook('openMenu', e, g);
}

// ---- Start-up ------------------------------------------------------------------------

function libInitHome() {
  const jb = $('jumpback');
  jb.addEventListener('click', e => {
    const g = libJumpOf(e);
    if (!g) return;
    if (typeof extGesture === 'function' && extGesture(e, g)) return;
    hook('launch', g);
  });
  jb.addEventListener('contextmenu', e => {
    const g = libJumpOf(e);
    if (!g) return;
    e.preventDefault();
    if (typeof linkGesture === 'function' && linkGesture(e, g)) return;
    hook('openMenu', e, g);
  });
  // A row wider than its view turns the wheel sideways.
  jb.addEventListener('wheel', e => {
    const row = e.target instanceof Element ? e.target.closest('.jbRow') : null;
    if (!row || row.scrollWidth <= row.clientWidth || e.ctrlKey) return;
    if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
    e.preventDefault();
    row.scrollLeft += e.deltaY;
  }, { passive: false });
  const cine = $('cine');
  cine.addEventListener('click', libOnCineClick);
  cine.addEventListener('contextmenu', libOnCineContext);
}
