// Page shell: the helpers, formatting functions, preferences and the small
// dialogs that every view uses. The template data (GAMES, PREFS, ...) are
// declared just before this file in index.html.

// ---- Elements and shared page state -------------------------------------

function $(id) { return document.getElementById(id); }

const grid = $('grid');
const q = $('q');
const countEl = $('count');
const menu = $('menu');

// The game whose detail view is open, else null (the detail view sets it).
let detailGame = null;

// Calls a page function by name when the script that defines it is present.
// Views register nothing: every top-level function declaration is global.
function hook(name, ...args) {
  const f = globalThis[name];
  return typeof f === 'function' ? f(...args) : undefined;
}

// ---- Settings -------------------------------------------------------------

const SETTINGS_DEFAULTS = Object.freeze({
  bg: true,
  blur: 6,
  motion: true,
  showArchived: true,
  tray: false,
  bgCycle: false,
  friendToasts: false,
  desktopNotify: false,
  bgCycleSecs: 60,
  uiScale: 100,
  detailStyle: 'cinematic',
  overlay: false,
  overlayHotkey: 'alt+w',
  idlePause: true,
  autoUpdate: false,
});

// The front-end settings: the defaults with the stored members laid over them.
const settings = Object.assign({}, SETTINGS_DEFAULTS,
  PREFS.settings && typeof PREFS.settings === 'object' && !Array.isArray(PREFS.settings) ? PREFS.settings : {});

function applyMotion() {
  document.body.classList.toggle('reduce-motion', settings.motion === false);
}

function applyScale() {
  const pct = Number(settings.uiScale) || 100;
  document.documentElement.style.zoom = pct === 100 ? '' : String(pct / 100);
}

function applyDetailStyle() {
  document.body.classList.toggle('dv-cinematic', settings.detailStyle !== 'classic');
}

// ---- Saving preferences ----------------------------------------------------

let prefsTimer = 0;

// Set when the program's stored data replaced the page's (an imported
// backup): the page is about to reload and its old preferences must not be
// written back over the new ones.
let prefsStale = false;

// Resolves to the reply, or null when the request failed; never rejects.
function postPrefs() {
  if (prefsStale) return Promise.resolve(null);
  return fetch('/setprefs', { method: 'POST', body: JSON.stringify(PREFS) }).catch(() => null);
}

// Discrete choices are saved at once, so closing the window right after
// a click loses nothing. Callers that must act only once the program has
// the new preferences wait for the returned reply (null on failure).
function savePrefs() {
  clearTimeout(prefsTimer);
  prefsTimer = 0;
  return postPrefs();
}

// Sliders move continuously: one save after 400 ms of rest.
function savePrefsSoon() {
  clearTimeout(prefsTimer);
  prefsTimer = setTimeout(savePrefs, 400);
}

window.addEventListener('pagehide', () => {
  if (prefsStale) return;
  try {
    navigator.sendBeacon('/setprefs', JSON.stringify(PREFS));
  } catch (e) { /* the page is going away; nothing to report to */ }
});

// ---- Formatting -------------------------------------------------------------

function nowSecs() { return Date.now() / 1000; }

function ago(t) {
  if (!t) return 'Never played';
  const d = nowSecs() - t;
  if (d < 3600) return 'Played recently';
  if (d < 86400) return 'Played today';
  if (d < 172800) return 'Played yesterday';
  return 'Played ' + Math.floor(d / 86400) + ' days ago';
}

function playfmt(secs) {
  const s = Math.floor(Number(secs) || 0);
  if (s < 60) return s > 0 ? 'Under a minute played' : 'Not played yet';
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return h + 'h ' + (m > 0 ? m + 'm ' : '') + 'played';
  return m + 'm ' + 'played';
}

function subText(g) {
  if (g.running) return 'Playing now';
  if ((Number(g.playtime) || 0) >= 60) return playfmt(g.playtime);
  if (g.played) return ago(g.played);
  return 'Never played';
}

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

function fmtSize(bytes) {
  let v = Number(bytes) || 0;
  if (v <= 0) return '';
  let u = 0;
  while (v >= 1024 && u < SIZE_UNITS.length - 1) {
    v /= 1024;
    u++;
  }
  const shown = v < 10 && u >= 2 ? v.toFixed(1) : String(Math.round(v));
  return shown + ' ' + SIZE_UNITS[u];
}

function durfmt(secs) {
  const s = Math.round(Number(secs) || 0);
  if (s < 60) return s + 's';
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? h + 'h ' + m + 'm' : m + 'm';
}

// The first number format a page makes loads the locale's number data, a
// good part of the page's start: whole numbers of the usual size are grouped
// here instead, the same way, and only others go through a format.
let INT_FORMAT = null;
function groupedInt(r) {
  if (!Number.isSafeInteger(r) || Object.is(r, -0)) {
    INT_FORMAT = INT_FORMAT || new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
    return INT_FORMAT.format(r);
  }
  const s = String(Math.abs(r));
  let out = s.length > 3 ? s.slice(0, (s.length - 1) % 3 + 1) : s;
  for (let i = out.length; i < s.length; i += 3) out += ',' + s.slice(i, i + 3);
  return r < 0 ? '-' + out : out;
}

const NUM = {
  int(n) { return groupedInt(Math.round(Number(n) || 0)); },
  count(n, singular, plural) {
    const word = Math.round(Number(n) || 0) === 1 ? singular : (plural || singular + 's');
    return NUM.int(n) + ' ' + word;
  },
  size: fmtSize,
  dur(secs) {
    const s = Math.max(0, Math.floor(Number(secs) || 0));
    if (s < 60) return s + 's';
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    if (h >= 100) return NUM.int(h) + ' hrs';
    if (h > 0) return h + 'h' + (m > 0 ? ' ' + m + 'm' : '');
    return m + 'm';
  },
};

// ---- Small functions ----------------------------------------------------------

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

function esc(s) {
  return String(s == null ? '' : s).replace(/[&<>"]/g, c => ESC_MAP[c]);
}

// A stable 32-bit number from a text: games without art get a colour from it.
function hue(s) {
  s = String(s == null ? '' : s);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) >>> 0;
  return h;
}

function initials(name) {
  name = String(name == null ? '' : name);
  const words = name.replace(/[^A-Za-z0-9 ]/g, '').split(/\s+/).filter(Boolean);
  if (!words.length) return Array.from(name).slice(0, 2).join('').toUpperCase();
  return (words[0][0] + (words.length > 1 ? words[1][0] : '')).toUpperCase();
}

// Placeholder art for a game without pictures: a gradient from its name.
function genStyle(el, name) {
  const h = hue(name);
  el.style.background = 'linear-gradient(150deg, hsl(' + (h % 360) + ', 55%, 20%), hsl(' + ((2 * h) % 360) + ', 50%, 10%))';
  el.style.setProperty('--c1', 'hsl(' + (h % 360) + ', 80%, 60%)');
  el.style.setProperty('--c2', 'hsl(' + ((h + 140) % 360) + ', 80%, 60%)');
}

// The interface zoom set on the root element by the interface-size setting.
function uz() {
  return parseFloat(document.documentElement.style.zoom) || 1;
}

// Places a pop-up of size w x h at the pointer, inside the window.
function placeMenu(el, e, w, h) {
  const z = uz();
  const maxX = window.innerWidth / z - w - 8;
  const maxY = window.innerHeight / z - h - 8;
  const x = Math.max(8, Math.min(e.clientX / z, maxX));
  const y = Math.max(8, Math.min(e.clientY / z, maxY));
  el.style.left = x + 'px';
  el.style.top = y + 'px';
}

// Development status vocabulary: label and colour (red, green, blue).
const STATUS = Object.freeze({
  ongoing: Object.freeze({ label: 'Ongoing', color: '91,156,255' }),
  completed: Object.freeze({ label: 'Completed', color: '67,208,137' }),
  abandoned: Object.freeze({ label: 'Abandoned', color: '255,95,109' }),
  onhold: Object.freeze({ label: 'On-hold', color: '255,176,32' }),
});
const STATUS_ORDER = Object.freeze(['ongoing', 'completed', 'abandoned', 'onhold']);

function statusLabel(code) {
  return typeof code === 'string' && Object.hasOwn(STATUS, code) ? STATUS[code].label : 'Any status';
}

// ---- Toggles --------------------------------------------------------------------

// Shows a switch (`.tgl`) on or off, for the eye and for screen readers.
function setToggle(id, on) {
  const el = $(id);
  if (!el) return;
  el.classList.toggle('on', !!on);
  el.setAttribute('aria-checked', on ? 'true' : 'false');
}

// ---- Toast --------------------------------------------------------------------

let toastTimer = 0;

function toast(text) {
  const el = $('toast');
  el.textContent = String(text);
  el.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('on'), 2600);
}

// A desktop notification through the program, when the user wants them.
function nativeNotify(title, body) {
  if (settings.desktopNotify !== true) return;
  fetch('/notify', { method: 'POST', body: JSON.stringify({ title: String(title || 'VYR Library'), body: String(body || '') }) })
    .catch(() => {});
}

// ---- Confirm and prompt dialogs -----------------------------------------------

// A backdrop click closes a dialog only when the press also began on the
// backdrop, so a text selection dragged out of the dialog keeps it open.
function backdropCloser(ov, signal, onClose) {
  let downOnBackdrop = false;
  ov.addEventListener('mousedown', e => { downOnBackdrop = e.target === ov; }, { signal });
  ov.addEventListener('click', e => {
    if (e.target === ov && downOnBackdrop) onClose();
    downOnBackdrop = false;
  }, { signal });
}

let confirmEnd = null;

function confirmAsk(message, okLabel = 'Delete') {
  if (confirmEnd) confirmEnd(false);
  const ov = $('confirmOv');
  $('confirmMsg').textContent = String(message);
  $('confirmOk').textContent = okLabel;
  return new Promise(resolve => {
    const ctl = new AbortController();
    const { signal } = ctl;
    const end = value => {
      ctl.abort();
      confirmEnd = null;
      ov.classList.remove('on');
      resolve(value);
    };
    confirmEnd = end;
    $('confirmOk').addEventListener('click', () => end(true), { signal });
    $('confirmCancel').addEventListener('click', () => end(false), { signal });
    backdropCloser(ov, signal, () => end(false));
    window.addEventListener('keydown', e => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      end(false);
    }, { signal, capture: true });
    ov.classList.add('on');
    $('confirmCancel').focus({ preventScroll: true });
  });
}

let promptEnd = null;

function askText(title, initial = '', maxLen = 80, allowEmpty = false) {
  if (promptEnd) promptEnd(null);
  const ov = $('promptOv');
  const input = $('promptInput');
  $('promptTtl').textContent = String(title);
  input.maxLength = maxLen;
  input.value = String(initial == null ? '' : initial).slice(0, maxLen);
  return new Promise(resolve => {
    const ctl = new AbortController();
    const { signal } = ctl;
    let focusTimer = 0;
    const end = value => {
      ctl.abort();
      clearTimeout(focusTimer);
      promptEnd = null;
      ov.classList.remove('on');
      input.blur();
      resolve(value);
    };
    const accept = () => {
      const text = input.value.trim();
      end(text || allowEmpty ? text : null);
    };
    promptEnd = end;
    $('promptOk').addEventListener('click', accept, { signal });
    $('promptCancel').addEventListener('click', () => end(null), { signal });
    backdropCloser(ov, signal, () => end(null));
    // Typing in the prompt never reaches the page's shortcuts.
    input.addEventListener('keydown', e => {
      e.stopPropagation();
      if (e.key === 'Enter') { e.preventDefault(); accept(); }
    }, { signal });
    window.addEventListener('keydown', e => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      end(null);
    }, { signal, capture: true });
    ov.classList.add('on');
    focusTimer = setTimeout(() => { input.focus(); input.select(); }, 30);
  });
}

// ---- Line icons -----------------------------------------------------------------

const ICON_PATHS = {
  search: '<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>',
  play: '<path d="M8 5.5v13l10.5-6.5z"/>',
  stop: '<rect x="6.5" y="6.5" width="11" height="11" rx="1.5"/>',
  back: '<path d="M15 5l-7 7 7 7"/>',
  chevron: '<path d="M6 9l6 6 6-6"/>',
  close: '<path d="M6 6l12 12M18 6L6 18"/>',
  check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  star: '<path d="M12 3.5l2.6 5.4 5.9.8-4.3 4.1 1 5.8L12 16.8l-5.2 2.8 1-5.8-4.3-4.1 5.9-.8z"/>',
  folder: '<path d="M3.5 7.5a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>',
  grid: '<rect x="4" y="4" width="7" height="7" rx="1.5"/><rect x="13" y="4" width="7" height="7" rx="1.5"/><rect x="4" y="13" width="7" height="7" rx="1.5"/><rect x="13" y="13" width="7" height="7" rx="1.5"/>',
  list: '<path d="M9 6.5h11M9 12h11M9 17.5h11"/><circle cx="4.8" cy="6.5" r=".9"/><circle cx="4.8" cy="12" r=".9"/><circle cx="4.8" cy="17.5" r=".9"/>',
  sort: '<path d="M7 4.5v15M3.5 16l3.5 3.5 3.5-3.5M17 19.5v-15M13.5 8L17 4.5 20.5 8"/>',
  refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4"/>',
  gear: '<circle cx="12" cy="12" r="3"/><path d="M12 3v2.5M12 18.5V21M21 12h-2.5M5.5 12H3M18.4 5.6l-1.8 1.8M7.4 16.6l-1.8 1.8M18.4 18.4l-1.8-1.8M7.4 7.4L5.6 5.6"/>',
  box: '<path d="M4 7.5l8-4 8 4v9l-8 4-8-4z"/><path d="M4 7.5l8 4 8-4M12 11.5v9"/>',
  clock: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  library: '<rect x="4" y="4" width="4" height="16" rx="1"/><rect x="10" y="4" width="4" height="16" rx="1"/><path d="M16.5 5.2l3.4-.9 3 14.8-3.4.9z"/>',
  user: '<circle cx="12" cy="8.5" r="3.8"/><path d="M4.5 20c1.3-3.6 4.2-5.5 7.5-5.5s6.2 1.9 7.5 5.5"/>',
  lock: '<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8.5 10.5V8a3.5 3.5 0 0 1 7 0v2.5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  trash: '<path d="M4.5 7h15M10 11v6M14 11v6M6 7l1 12.5a1.5 1.5 0 0 0 1.5 1.5h7a1.5 1.5 0 0 0 1.5-1.5L18 7M9 7V4.5h6V7"/>',
  download: '<path d="M12 4v11M7 10.5l5 5 5-5M5 19.5h14"/>',
  shuffle: '<path d="M4 7h3.5c4.5 0 4.5 10 9 10H20M4 17h3.5c1.7 0 2.7-1.4 3.6-3M14 9.6C14.8 8.2 15.7 7 17.5 7H20M17.5 4.5L20 7l-2.5 2.5M17.5 14.5L20 17l-2.5 2.5"/>',
  image: '<rect x="3.5" y="5" width="17" height="14" rx="2"/><circle cx="9" cy="10" r="1.6"/><path d="M20.5 15.5l-5-5-8 8.5"/>',
};

// An inline SVG line icon by name, as markup.
function icon(name, cls = '') {
  return '<svg class="ico' + (cls ? ' ' + cls : '') + '" viewBox="0 0 24 24" aria-hidden="true">' +
    (ICON_PATHS[name] || '') + '</svg>';
}
