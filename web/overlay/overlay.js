// The overlay over the running game: clock, session time, the game's name,
// and panels for its notes and its route tracker. Everything about the game
// comes from /overlaydata and is written as text, never as markup.

let DATA = null;     // the last overlay data that named a game
let TARGET = -1;     // its index in the library list
let SESS = 0;        // the play session's start, seconds since 1970; 0 without one
let notesTimer = 0;  // pending notes save
let PANEL = '';      // '', 'notes' or 'routes'

const ENGINES = { renpy: "Ren'Py", unity: 'Unity', rpgm: 'RPG Maker', godot: 'Godot', html: 'HTML', flash: 'Flash' };
const two = n => String(n).padStart(2, '0');

// 59:59, 1:02:03: hours only once there is one.
function sessionText(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  return (h ? h + ':' : '') + two(Math.floor(s % 3600 / 60)) + ':' + two(s % 60);
}

function tick() {
  const now = new Date();
  $('clock').textContent = two(now.getHours()) + ':' + two(now.getMinutes()) + ':' + two(now.getSeconds());
  $('date').textContent = now.toLocaleDateString(undefined,
    { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
  $('sessBox').hidden = !SESS;
  if (SESS) $('sess').textContent = sessionText(Date.now() / 1000 - SESS);
}

// Posts a change for the game on show. A rescan may have moved it in the
// list since the last poll: its position is checked against its key first,
// and looked up again when it moved, so the change never lands on another game.
async function postForGame(route, body) {
  const key = DATA && DATA.key;
  if (!key) return false;
  let i = TARGET;
  try {
    const r = await fetch('/overlaydata?i=' + i, { cache: 'no-store' });
    const d = await r.json();
    if (d.key !== key) {
      await load(true);
      if (!DATA || DATA.key !== key) return false;
      i = TARGET;
    }
  } catch (e) {
    return false;
  }
  return post(route + '?i=' + i, body);
}

function routeCounts() {
  const routes = (DATA && Array.isArray(DATA.routes)) ? DATA.routes : [];
  return { done: routes.filter(r => r && r.d).length, total: routes.length };
}

function badges() {
  $('bdGuide').textContent = DATA && DATA.walkthrough ? 'Attached' : 'Add PDF';
  const { done, total } = routeCounts();
  $('bdRoutes').textContent = DATA && DATA.tracker ? done + ' / ' + total : 'Off';
  $('bdNotes').textContent = DATA && String(DATA.notes || '').trim() ? 'Written' : 'Empty';
}

function showGame() {
  $('gName').textContent = DATA.name || '';
  const parts = [];
  if (DATA.running) parts.push('Playing now');
  if (DATA.engine) parts.push(ENGINES[DATA.engine] || DATA.engine);
  if (DATA.version) parts.push(DATA.version);
  $('gLine').textContent = parts.join('  \u00b7  ');
}

function showNoGame() {
  $('gName').textContent = 'No game';
  $('gLine').textContent = 'Launch a game, then press Alt+W';
}

async function load(force) {
  const d = await overlayData();
  if (!d) return;
  if (!(d && d.i >= 0)) {
    showNoGame();
    SESS = 0;
    tick();
    return;
  }
  const same = !!DATA && d.key === DATA.key;
  const switched = force || !same || d.i !== TARGET;
  // Typing not saved yet goes to the game it was typed for, before anything
  // is redrawn.
  if (switched) flushNotes();
  if (same) {
    // What the user edits here stays as they left it: a poll may still
    // carry the value from before their last save.
    if (PANEL === 'notes' || notesTimer) d.notes = DATA.notes;
    if (PANEL === 'routes') {
      d.tracker = DATA.tracker;
      d.routes = DATA.routes;
    }
  }
  DATA = d;
  TARGET = d.i;
  SESS = d.running ? Number(d.session_start) || 0 : 0;
  showGame();
  badges();
  tick();
  if (switched && PANEL) openPanel(PANEL);
}

// Panels.

function openPanel(kind) {
  if (TARGET < 0 || !DATA) return;
  PANEL = kind;
  $('panel').hidden = false;
  $('pTitle').textContent = kind === 'notes' ? 'Notes' : 'Routes & endings';
  if (kind === 'notes') drawNotes();
  else drawRoutes();
}

function closePanel() {
  flushNotes();
  PANEL = '';
  $('panel').hidden = true;
  $('pBody').replaceChildren();
}

function drawNotes() {
  const area = el('textarea', { id: 'notesArea', placeholder: 'Write your notes about this game...' });
  area.value = DATA.notes || '';
  area.addEventListener('input', () => {
    clearTimeout(notesTimer);
    notesTimer = setTimeout(saveNotes, 600);
  });
  $('pBody').replaceChildren(area);
  area.focus();
}

function saveNotes() {
  notesTimer = 0;
  const area = $('notesArea');
  if (!area || !DATA) return;
  DATA.notes = area.value.trim();
  badges();
  postForGame('/setnotes', DATA.notes);
}

function flushNotes() {
  if (!notesTimer) return;
  clearTimeout(notesTimer);
  saveNotes();
}

function drawRoutes() {
  const body = $('pBody');
  if (!DATA.tracker) {
    body.replaceChildren(el('div', { class: 'routesEmpty' }, [
      el('p', { text: 'No route tracker yet for this game.' }),
      el('button', { class: 'ghost', id: 'routesStart', text: 'Start tracking routes & endings',
        onclick: () => changeRoutes(true, []) }),
    ]));
    return;
  }
  const routes = Array.isArray(DATA.routes) ? DATA.routes : [];
  const { done, total } = routeCounts();
  const pct = total ? Math.round(done / total * 100) : 0;
  const bar = el('div', { class: 'routesBar' }, [el('div', { id: 'routesFill' })]);
  bar.firstChild.style.width = pct + '%';
  const list = el('ul', { class: 'routeList' });
  routes.forEach((r, n) => {
    const box = el('input', { type: 'checkbox', checked: !!r.d, onchange: () => {
      changeRoutes(true, routes.map((x, k) => (k === n ? { n: x.n, d: !x.d } : x)));
    } });
    list.append(el('li', { class: 'routeRow' + (r.d ? ' done' : '') }, [
      el('label', {}, [box, el('span', { text: String(r.n ?? '') })]),
      el('button', { class: 'routeDel', title: 'Delete', text: '\u00d7',
        onclick: () => changeRoutes(true, routes.filter((x, k) => k !== n)) }),
    ]));
  });
  const input = el('input', { id: 'routeInput', placeholder: 'Add a route or ending', maxLength: 60 });
  const add = () => {
    const name = input.value.trim();
    if (!name) return;
    changeRoutes(true, routes.concat([{ n: name, d: false }]));
    const again = $('routeInput');
    if (again) again.focus();
  };
  input.addEventListener('keydown', e => { if (e.key === 'Enter') add(); });
  body.replaceChildren(
    el('div', { class: 'routesHead', id: 'routesHead', text: 'Routes & endings - ' + done + ' / ' + total }),
    bar, list,
    el('div', { class: 'routeAdd' }, [input, el('button', { class: 'ghost', id: 'routeAddBtn', text: 'Add', onclick: add })]));
}

function changeRoutes(tracker, routes) {
  DATA.tracker = tracker;
  DATA.routes = routes;
  drawRoutes();
  badges();
  postForGame('/setroutes', JSON.stringify({ tracker, routes }));
}

// Buttons and keys.

$('closeBtn').addEventListener('click', () => post('/overlay_hide'));
$('pBack').addEventListener('click', closePanel);
$('bGuide').addEventListener('click', () => post('/guide_show'));
$('bRoutes').addEventListener('click', () => openPanel('routes'));
$('bNotes').addEventListener('click', () => openPanel('notes'));
document.addEventListener('keydown', e => {
  if (e.key !== 'Escape') return;
  if (PANEL) closePanel();
  else post('/overlay_hide');
});

window.__refresh = () => load(true);
tick();
setInterval(tick, 1000);
load(true);
setInterval(() => load(false), 3000);
