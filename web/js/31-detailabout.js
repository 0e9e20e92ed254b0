// Detail view, ABOUT block and below: development status, tags with
// suggestions, notes, the route and ending tracker with the hero's completion
// bar, and the game's recent play sessions.

let detailTagSugTimer = 0;
let detailNotesTimer = 0;
let detailNotesPending = null;
let detailSessSeq = 0;
let detailSessTimers = [];

const MAX_TAGS = 20;

// ---- Status ---------------------------------------------------------------------

function renderDetailStatus(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const cur = knownStatus(g.status);
  $('dStatus').innerHTML = '<span class="dlabel">STATUS</span><div class="pills">' +
    STATUS_ORDER.map(c => '<button type="button" class="spill' + (c === cur ? ' on' : '') + '" data-s="' + c +
      '" style="--sc:' + STATUS[c].color + '" aria-pressed="' + (c === cur) + '"><i class="dsdot"></i>' +
      esc(STATUS[c].label) + '</button>').join('') + '</div>';
}

function onStatusClick(e) {
  const b = e.target instanceof Element ? e.target.closest('.spill') : null;
  const g = detailGame;
  if (!b || !g) return;
  const v = knownStatus(g.status) === b.dataset.s ? '' : b.dataset.s;
  g.status = v;
  detailPost('/setstatus?i=' + encodeURIComponent(g.i) + '&v=' + encodeURIComponent(v)).catch(() => {});
  renderDetailStatus(g);
  updateDetailMeta(g);
  hook('render');
}

// ---- Tags -------------------------------------------------------------------------

function detailTags(g) {
  return Array.isArray(g.tags) ? g.tags.filter(t => typeof t === 'string') : [];
}

function renderDetailTags(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const tags = detailTags(g);
  $('dTags').innerHTML = '<span class="dlabel">TAGS</span><div class="tagrow">' +
    tags.map((t, k) => '<span class="dtag"><button type="button" class="tagtxt" data-k="' + k +
      '" title="Filter by &quot;' + esc(t) + '&quot;">' + esc(t) + '</button><button type="button" class="tagx" data-k="' +
      k + '" title="Remove tag" aria-label="Remove tag">×</button></span>').join('') +
    '<input id="dTagInput" class="taginput" type="text" maxlength="24" placeholder="+ tag" autocomplete="off" spellcheck="false">' +
    '</div>';
}

function saveTags(g) {
  detailPost('/settags?i=' + encodeURIComponent(g.i), detailTags(g).join(',')).catch(() => {});
}

// Adds the typed text as tags (a comma separates tags, as the program reads
// them). Returns whether anything was added.
function addDetailTags(g, text) {
  const tags = detailTags(g);
  let added = false;
  for (const piece of String(text).split(',')) {
    const t = piece.trim().slice(0, 24).trim();
    if (!t || tags.some(x => x.toLowerCase() === t.toLowerCase())) continue;
    if (tags.length >= MAX_TAGS) {
      toast('A game can have at most ' + MAX_TAGS + ' tags');
      break;
    }
    tags.push(t);
    added = true;
  }
  if (!added) return false;
  g.tags = tags;
  saveTags(g);
  renderDetailTags(g);
  const input = $('dTagInput');
  input.focus();
  showTagSuggestions();
  return true;
}

function removeDetailTag(g, k) {
  const tags = detailTags(g);
  if (k < 0 || k >= tags.length) return;
  tags.splice(k, 1);
  g.tags = tags;
  saveTags(g);
  renderDetailTags(g);
}

// Clicking a tag lists the games that carry it.
function filterByTag(t) {
  closeDetail();
  q.value = t;
  if (typeof setFilter === 'function') setFilter('all');
  else hook('render');
  const sc = $('scroll');
  if (sc) sc.scrollTop = 0;
}

function tagSuggestions(g) {
  const own = new Set(detailTags(g).map(t => t.toLowerCase()));
  const seen = new Set();
  const out = [];
  for (const x of GAMES) {
    for (const t of (x && Array.isArray(x.tags) ? x.tags : [])) {
      if (typeof t !== 'string' || !t.trim()) continue;
      const low = t.toLowerCase();
      if (own.has(low) || seen.has(low)) continue;
      seen.add(low);
      out.push(t);
    }
  }
  out.sort((a, b) => a.localeCompare(b));
  return out.slice(0, 16);
}

function showTagSuggestions() {
  clearTimeout(detailTagSugTimer);
  const g = detailGame;
  const row = $('tagsug');
  if (!g) return;
  const list = tagSuggestions(g);
  if (!list.length) {
    row.hidden = true;
    return;
  }
  row.innerHTML = '<span class="sugLabel">Suggested:</span>' +
    list.map(t => '<button type="button" class="sug" data-t="' + esc(t) + '">' + esc(t) + '</button>').join('');
  row.hidden = false;
}

function hideTagSuggestions() {
  clearTimeout(detailTagSugTimer);
  $('tagsug').hidden = true;
}

function onTagsClick(e) {
  const g = detailGame;
  const t = e.target instanceof Element ? e.target : null;
  if (!g || !t) return;
  const x = t.closest('.tagx');
  if (x) {
    removeDetailTag(g, Number(x.dataset.k));
    return;
  }
  const txt = t.closest('.tagtxt');
  if (txt) {
    const tag = detailTags(g)[Number(txt.dataset.k)];
    if (tag) filterByTag(tag);
  }
}

function onTagKey(e) {
  if (!(e.target instanceof Element) || e.target.id !== 'dTagInput' || e.key !== 'Enter') return;
  e.preventDefault();
  const g = detailGame;
  if (!g) return;
  addDetailTags(g, e.target.value);
}

// ---- Notes ---------------------------------------------------------------------------

function renderDetailNotes(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const text = typeof g.notes === 'string' ? g.notes : '';
  const has = !!text.trim();
  $('dNotes').value = text;
  $('dNoteWrap').hidden = !has;
  $('dNoteAdd').hidden = has;
}

// Notes are saved when the field is left, and also a moment after typing
// stops, so closing the window in mid-sentence loses nothing.
function queueNotesSave(g, text, delay) {
  detailNotesPending = { key: g.key, game: g, text: text.trim() };
  g.notes = detailNotesPending.text;
  clearTimeout(detailNotesTimer);
  detailNotesTimer = delay ? setTimeout(detailFlushNotes, delay) : 0;
  if (!delay) detailFlushNotes();
}

function detailFlushNotes() {
  clearTimeout(detailNotesTimer);
  detailNotesTimer = 0;
  const p = detailNotesPending;
  detailNotesPending = null;
  if (!p) return;
  const g = detailFresh(p.game);
  g.notes = p.text;
  fetch('/setnotes?i=' + encodeURIComponent(g.i), { method: 'POST', body: p.text, keepalive: true }).catch(() => {});
}

// ---- Route and ending tracker ------------------------------------------------------------

function detailRoutes(g) {
  return Array.isArray(g.routes) ? g.routes.filter(r => r && typeof r === 'object') : [];
}

function routeCounts(g) {
  const routes = detailRoutes(g);
  const done = routes.filter(r => r.d).length;
  const total = routes.length;
  return { done, total, pct: total ? Math.round(done / total * 100) : 0 };
}

function renderTracker(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const sec = $('trackSection');
  const el = $('dTracker');
  if (g.archived) {
    sec.hidden = true;
    updateHeroProg(g);
    return;
  }
  sec.hidden = false;
  if (!g.tracker) {
    el.innerHTML = '<button id="dTrackOn" type="button" class="btn ghost sm trackon">' + icon('check') +
      '<span>Track routes / endings</span></button>';
    updateHeroProg(g);
    return;
  }
  const { done, total, pct } = routeCounts(g);
  el.innerHTML =
    '<div class="trackhead"><h2 class="dsecH">ROUTES &amp; ENDINGS</h2>' +
    '<button id="dTrackOff" type="button" class="linkbtn">Remove tracker</button></div>' +
    '<div class="trackprog"><div class="bar"><i style="width:' + pct + '%"></i></div><span class="tracktxt">' +
    done + ' of ' + total + ' · ' + pct + '%</span></div>' +
    '<div class="droutes">' + detailRoutes(g).map((r, k) =>
      '<div class="droute' + (r.d ? ' done' : '') + '"><label class="rcheck"><input type="checkbox" data-k="' + k + '"' +
      (r.d ? ' checked' : '') + '><span class="rbox">' + icon('check') + '</span><span class="drname">' +
      esc(r.n) + '</span></label><button type="button" class="rx" data-k="' + k +
      '" title="Remove route" aria-label="Remove route">×</button></div>').join('') + '</div>' +
    '<input id="dRouteInput" class="drouteinput" type="text" maxlength="60" placeholder="+ add a route or ending" autocomplete="off" spellcheck="false">';
  updateHeroProg(g);
}

function saveRoutes(g) {
  const body = { tracker: !!g.tracker, routes: detailRoutes(g).map(r => ({ n: String(r.n), d: !!r.d })) };
  detailPost('/setroutes?i=' + encodeURIComponent(g.i), JSON.stringify(body)).catch(() => {});
}

function updateHeroProg(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const el = $('dHeroProg');
  const { done, total, pct } = routeCounts(g);
  if (!g.tracker || g.archived || !total) {
    el.hidden = true;
    el.textContent = '';
    return;
  }
  el.innerHTML = '<div class="hptop"><span class="hplabel">Completion</span><span class="hptxt">' +
    done + ' / ' + total + ' · ' + pct + '%</span></div><div class="hpbar"><i style="width:' + pct + '%"></i></div>';
  el.hidden = false;
}

async function onTrackerClick(e) {
  const g = detailGame;
  const t = e.target instanceof Element ? e.target : null;
  if (!g || !t) return;
  if (t.closest('#dTrackOn')) {
    g.tracker = true;
    g.routes = detailRoutes(g);
    saveRoutes(g);
    renderTracker(g);
    const input = $('dRouteInput');
    if (input) input.focus();
    return;
  }
  if (t.closest('#dTrackOff')) {
    const yes = await confirmAsk('Remove the route tracker for this game? Your ticked routes will be forgotten.', 'Remove');
    if (!yes || !detailShows(g)) return;
    g.tracker = false;
    g.routes = [];
    saveRoutes(g);
    renderTracker(g);
    return;
  }
  const x = t.closest('.rx');
  if (x) {
    const routes = detailRoutes(g);
    routes.splice(Number(x.dataset.k), 1);
    g.routes = routes;
    saveRoutes(g);
    renderTracker(g);
  }
}

function onTrackerChange(e) {
  const g = detailGame;
  const box = e.target instanceof HTMLInputElement && e.target.type === 'checkbox' ? e.target : null;
  if (!g || !box) return;
  const routes = detailRoutes(g);
  const r = routes[Number(box.dataset.k)];
  if (!r) return;
  r.d = box.checked;
  g.routes = routes;
  saveRoutes(g);
  renderTracker(g);
}

function onRouteKey(e) {
  if (!(e.target instanceof Element) || e.target.id !== 'dRouteInput' || e.key !== 'Enter') return;
  e.preventDefault();
  const g = detailGame;
  const n = e.target.value.trim().slice(0, 60).trim();
  if (!g || !n) return;
  g.routes = [...detailRoutes(g), { n, d: false }];
  saveRoutes(g);
  renderTracker(g);
  $('dRouteInput').focus();
}

// ---- Recent sessions --------------------------------------------------------------------

const SESS_DATE = { year: 'numeric', month: 'short', day: 'numeric' };
const SESS_TIME = { hour: '2-digit', minute: '2-digit' };

async function loadGameSessions(g, hideFirst) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const sec = $('histSection');
  if (hideFirst) sec.hidden = true;
  const seq = ++detailSessSeq;
  try {
    const r = await fetch('/gamesessions?i=' + encodeURIComponent(g.i), { cache: 'no-store' });
    if (!r.ok) return;
    const list = await r.json();
    // A reply for a game that is no longer shown is dropped.
    if (seq !== detailSessSeq || !detailShows(g)) return;
    if (!Array.isArray(list) || !list.length) {
      sec.hidden = true;
      return;
    }
    const longest = Math.max(1, ...list.map(s => Number(s && s.d) || 0));
    $('sessList').innerHTML = list.map(s => {
      const when = new Date((Number(s && s.t) || 0) * 1000);
      const d = Number(s && s.d) || 0;
      return '<div class="sess"><span class="sesswhen">' + esc(when.toLocaleDateString(undefined, SESS_DATE)) +
        ' · ' + esc(when.toLocaleTimeString(undefined, SESS_TIME)) + '</span><span class="sessbar"><i style="width:' +
        Math.max(2, Math.round(d / longest * 100)) + '%"></i></span><span class="sesslen">' + esc(totalPlay(d)) +
        '</span></div>';
    }).join('');
    sec.hidden = false;
  } catch (e) {
    // The section stays as it was.
  }
}

// A game that just closed logs its session a moment later.
function reloadSessionsSoon(g) {
  clearSessionReloads();
  detailSessTimers = [1200, 4000].map(ms => setTimeout(() => loadGameSessions(detailFresh(g), false), ms));
}

function clearSessionReloads() {
  for (const t of detailSessTimers) clearTimeout(t);
  detailSessTimers = [];
}

// ---- Wiring -------------------------------------------------------------------------------

function wireDetailAbout() {
  $('dStatus').addEventListener('click', onStatusClick);

  const tags = $('dTags');
  tags.addEventListener('click', onTagsClick);
  tags.addEventListener('keydown', onTagKey);
  tags.addEventListener('focusin', e => { if (e.target.id === 'dTagInput') showTagSuggestions(); });
  tags.addEventListener('focusout', e => {
    if (e.target.id !== 'dTagInput') return;
    clearTimeout(detailTagSugTimer);
    detailTagSugTimer = setTimeout(() => {
      const a = document.activeElement;
      if (!a || a.id !== 'dTagInput') $('tagsug').hidden = true;
    }, 150);
  });
  const sug = $('tagsug');
  // Pressing a suggestion must not take the focus from the input.
  sug.addEventListener('mousedown', e => e.preventDefault());
  sug.addEventListener('click', e => {
    const b = e.target instanceof Element ? e.target.closest('.sug') : null;
    if (b && detailGame) addDetailTags(detailGame, b.dataset.t);
  });

  $('dNoteAdd').addEventListener('click', () => {
    $('dNoteWrap').hidden = false;
    $('dNoteAdd').hidden = true;
    $('dNotes').focus();
  });
  const notes = $('dNotes');
  notes.addEventListener('input', () => { if (detailGame) queueNotesSave(detailGame, notes.value, 1000); });
  notes.addEventListener('change', () => { if (detailGame) queueNotesSave(detailGame, notes.value, 0); });
  notes.addEventListener('blur', () => {
    detailFlushNotes();
    if (detailGame && !notes.value.trim()) renderDetailNotes(detailGame);
  });
  window.addEventListener('pagehide', detailFlushNotes);

  const tr = $('dTracker');
  tr.addEventListener('click', onTrackerClick);
  tr.addEventListener('change', onTrackerChange);
  tr.addEventListener('keydown', onRouteKey);
}

wireDetailAbout();
