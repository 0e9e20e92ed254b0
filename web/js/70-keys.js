// The page's keyboard: the command palette on Ctrl+K, Escape backing out of
// whatever is open, and while the library is in front "/" to search, the
// arrow keys, Home, End and Enter over the cards, and type-to-search.
//
// Escape is shared by many listeners. The lightbox, the settings drawer, the
// dialogs and the menus take it in the capture phase while they are open;
// the views (detail, stats, profile, friends) take it on the document and
// mark it handled. This handler listens on the window after all of them, so
// it only sees what nobody above the library took.

// Views are open while the body carries a class ending in "-open"; loading
// covers the library with its own screen.
const KEYS_BUSY_BODY = /-open$|^lib-loading$/;

// Anything shown over the library: layers (lightbox, settings drawer, lock
// screen, palette, launch splash), dialogs and windows, menus, drop-downs.
const KEYS_OVER_LIB = '.layer.on, .ov.on, .menu.on, .dd.open';

// Whether some view, drawer, dialog, window, menu or overlay is open.
function somethingOpen() {
  for (const c of document.body.classList) if (KEYS_BUSY_BODY.test(c)) return true;
  return !!document.querySelector(KEYS_OVER_LIB);
}

// The library is in front when nothing at all is open over it: only then do
// keys act on the cards and the search box.
function libraryInFront() {
  return !somethingOpen();
}

const KEYS_TEXT_TYPES = new Set(['', 'text', 'search', 'email', 'password', 'number', 'url', 'tel']);

// Whether keys pressed on this element are typing into it.
function keysTyping(t) {
  if (!(t instanceof Element)) return false;
  if (t.matches('textarea, [contenteditable]:not([contenteditable="false"])')) return true;
  return t.matches('input') && KEYS_TEXT_TYPES.has((t.getAttribute('type') || '').toLowerCase());
}

// Controls that use arrow keys (sliders, selects) or Enter (buttons, links)
// themselves.
function keysOwnsArrows(t) {
  return t instanceof Element && t.matches('input, select, [role="slider"]');
}

function keysOwnsEnter(t) {
  return t instanceof Element && t.matches('input, select, button, a[href], [role="button"], [role="menuitem"]');
}

// One character typed, without Ctrl, Cmd or Alt (AltGr gives characters).
function keysPrintable(e) {
  if (e.metaKey || ((e.ctrlKey || e.altKey) && !e.getModifierState('AltGraph'))) return false;
  return [...e.key].length === 1 && e.key !== ' ';
}

// ---- Escape's last steps ---------------------------------------------------------------

// Drop-downs close before any view: they take Escape ahead of the views'
// listeners, unless a dialog, layer or menu sits above them.
function keysDropdownEscape(e) {
  if (e.key !== 'Escape' || e.defaultPrevented || !document.querySelector('.dd.open')) return;
  if (document.querySelector('.layer.on, .ov.on, .menu.on')) return;
  closeDropdowns();
  e.preventDefault();
  e.stopImmediatePropagation();
}

// What is left for Escape when nothing above the library took it: the
// palette when it is focused elsewhere, else the text of the search box.
function keysEscape(e) {
  if (e.defaultPrevented) return;
  if (typeof paletteOpen === 'function' && paletteOpen()) {
    closePalette();
    e.preventDefault();
    return;
  }
  if (!libraryInFront() || !q.value) return;
  q.value = '';
  render();
  e.preventDefault();
}

// ---- Selection over the cards ------------------------------------------------------------

// The first card wholly inside the scroll container, where the keyboard
// selection starts when the keys were not used yet.
function keysFirstVisible() {
  const top = $('scroll').getBoundingClientRect().top;
  for (const el of grid.children) {
    const k = Number(el.dataset.k);
    if (Number.isInteger(k) && el.getBoundingClientRect().top >= top - 1) return k;
  }
  return 0;
}

// The shown position an arrow key, Home or End moves to from `i`, or -1.
function keysTarget(key, i, n, cols) {
  switch (key) {
    case 'ArrowRight': return Math.min(n - 1, i + 1);
    case 'ArrowLeft': return Math.max(0, i - 1);
    // Down from the row above the last goes to the last card; from the last
    // row and up from the first, the selection stays.
    case 'ArrowDown': return Math.floor(i / cols) < Math.floor((n - 1) / cols) ? Math.min(n - 1, i + cols) : i;
    case 'ArrowUp': return i >= cols ? i - cols : i;
    case 'Home': return 0;
    case 'End': return n - 1;
    default: return -1;
  }
}

// Arrows, Home and End over the shown list (the data, not the drawn cards:
// far positions get drawn by setSel). The first arrow only shows where the
// selection is.
function keysMove(e) {
  const n = libItems.length;
  if (!n) return false;
  let i = Math.min(selIndex, n - 1);
  if (!kbActive && e.key.startsWith('Arrow')) {
    i = keysFirstVisible();
  } else if (e.key === 'Home') {
    // The top of the library, with the rows above the grid, as a page's Home.
    $('scroll').scrollTop = 0;
    i = 0;
  } else {
    i = keysTarget(e.key, i, n, gridCols());
    if (i < 0) return false;
  }
  setSel(i);
  return true;
}

// Enter opens the selected card: a game's detail view, a season group's window.
function keysOpen() {
  const g = kbActive ? selGame() : null;
  if (!g) return false;
  if (g.isSeries) hook('openSeries', g.seriesId);
  else hook('openDetail', g);
  return true;
}

// ---- The handler ---------------------------------------------------------------------

const KEYS_NAV = new Set(['ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp', 'Home', 'End']);

function onPageKey(e) {
  if (e.isComposing) return;
  if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'k' || e.key === 'K')) {
    e.preventDefault();
    if (!e.repeat) togglePalette();
    return;
  }
  if (e.key === 'Escape') {
    keysEscape(e);
    return;
  }
  if (e.defaultPrevented || !libraryInFront()) return;
  const t = e.target;
  const typing = keysTyping(t);
  if (e.key === '/' && !typing && !e.ctrlKey && !e.metaKey && !e.altKey) {
    e.preventDefault();
    q.focus();
    q.select();
    return;
  }
  if (typing) return;
  if (KEYS_NAV.has(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) {
    if (!keysOwnsArrows(t) && keysMove(e)) e.preventDefault();
    return;
  }
  if (e.key === 'Enter') {
    if (!keysOwnsEnter(t) && !e.ctrlKey && !e.metaKey && !e.altKey && keysOpen()) e.preventDefault();
    return;
  }
  if (keysPrintable(e)) {
    e.preventDefault();
    q.focus();
    q.value += e.key;
    const end = q.value.length;
    q.setSelectionRange(end, end);
    scheduleRender();
  }
}

function wireKeys() {
  window.addEventListener('keydown', keysDropdownEscape, true);
  window.addEventListener('keydown', onPageKey);
}

wireKeys();
