// The shared pop-up menu (`menu`) and the game context menu that opens on a
// right-click on any game: cards, list rows, the home shortcuts, the detail
// view's title and the season window's cards. The quick edits behind its
// entries live in 41-quickedit.js.

Object.assign(ICON_PATHS, {
  pencil: '<path d="M15.5 5.5l3 3M5 19l1-4 10-10 3 3-10 10z"/>',
  sliders: '<path d="M5 7h8M17 7h2M5 17h2M11 17h8"/><circle cx="15" cy="7" r="2"/><circle cx="9" cy="17" r="2"/>',
  eyeOff: '<path d="M4 4l16 16"/><path d="M9.9 5.2A9.6 9.6 0 0 1 12 5c5 0 8.5 4.5 9.5 7-.4 1-1.3 2.5-2.7 3.8M6.4 6.9C4.6 8.1 3.2 9.9 2.5 12c1 2.5 4.5 7 9.5 7 1.6 0 3-.4 4.3-1.1"/><path d="M9.9 10a3 3 0 0 0 4.1 4.2"/>',
  eye: '<path d="M2.5 12c1-2.5 4.5-7 9.5-7s8.5 4.5 9.5 7c-1 2.5-4.5 7-9.5 7s-8.5-4.5-9.5-7z"/><circle cx="12" cy="12" r="3"/>',
  layers: '<path d="M12 4l8.5 4.5L12 13 3.5 8.5z"/><path d="M3.5 12.5L12 17l8.5-4.5M3.5 16.5L12 21l8.5-4.5"/>',
  file: '<path d="M7 3.5h7l4.5 4.5v12.5H7z"/><path d="M14 3.5V8h4.5"/>',
  wrench: '<path d="M14.5 6.5a4 4 0 0 0 5 5L12 19a2.1 2.1 0 0 1-3-3l7.5-7.5a4 4 0 0 1-2-2z"/>',
  puzzle: '<path d="M5 8h3.5a2 2 0 1 1 4 0H16v3.5a2 2 0 1 1 0 4V19H5z"/>',
  broom: '<path d="M14 4l-4.5 8M7 12h6l2.5 8h-11z"/><path d="M8 16.5v3.5M11.5 16.5v3.5"/>',
  external: '<path d="M13.5 4.5h6v6M19.5 4.5l-8 8M17 13.5v5a1.5 1.5 0 0 1-1.5 1.5h-10A1.5 1.5 0 0 1 4 18.5v-10A1.5 1.5 0 0 1 5.5 7h5"/>',
  dot: '<circle cx="12" cy="12" r="2"/>',
});

// ---- The pop-up menu ------------------------------------------------------------

let menuCtl = null;
// Where the menu last opened: a menu refilled after its entry was chosen
// (the executable list, the season list) shows at the same place.
let menuAt = { clientX: 0, clientY: 0 };

// Fills the menu with an optional header line and entries, shows it at the
// pointer (or above `anchor`, an element) and keeps it inside the window.
// Entries are { label, icon, run } objects (`dot` draws a coloured dot
// instead of the icon, `off` marks an entry whose feature is not available,
// `on` the current choice) and null for a separator bar. Labels go in as
// text, never as markup.
function showMenu(at, items, { header = '', cls = '', w = 210, h = 440, anchor = null } = {}) {
  closeMenu();
  menuAt = { clientX: Number(at && at.clientX) || 0, clientY: Number(at && at.clientY) || 0 };
  const parts = [];
  if (header) {
    const head = document.createElement('div');
    head.className = 'mhead';
    head.textContent = header;
    parts.push(head);
  }
  items.forEach((it, k) => {
    if (!it) {
      const bar = document.createElement('div');
      bar.className = 'mbar';
      bar.setAttribute('role', 'separator');
      parts.push(bar);
      return;
    }
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'mi' + (it.off ? ' off' : '') + (it.on ? ' on' : '');
    b.dataset.k = String(k);
    b.setAttribute('role', 'menuitem');
    if (it.dot) {
      const dot = document.createElement('span');
      dot.className = 'sdot';
      dot.style.setProperty('--sc', it.dot);
      b.append(dot);
    } else {
      b.innerHTML = icon(it.icon || 'dot');
    }
    const label = document.createElement('span');
    label.textContent = it.label;
    b.append(label);
    if (it.off) {
      b.setAttribute('aria-disabled', 'true');
      b.title = it.offTip || 'Not available yet';
    }
    parts.push(b);
  });
  menu.replaceChildren(...parts);
  menu.className = 'menu on' + (cls ? ' ' + cls : '');
  if (anchor) {
    placeAbove(menu, anchor);
  } else {
    const mw = menu.offsetWidth || w;
    const mh = menu.offsetHeight || h;
    placeMenu(menu, menuAt, mw + 8, mh + 8);
  }

  const ctl = new AbortController();
  const { signal } = ctl;
  menuCtl = ctl;
  menu.addEventListener('click', e => {
    const b = e.target instanceof Element ? e.target.closest('.mi') : null;
    if (!b) return;
    const it = items[Number(b.dataset.k)];
    if (!it || it.off) return;
    closeMenu();
    it.run();
  }, { signal });
  // Any press or click elsewhere, any scroll, Escape or leaving the window
  // closes it. Presses are caught before the page sees them, so the click
  // that closes the menu may also do its own work.
  const outside = e => { if (!(e.target instanceof Node) || !menu.contains(e.target)) closeMenu(); };
  document.addEventListener('mousedown', outside, { capture: true, signal });
  document.addEventListener('click', outside, { capture: true, signal });
  // Scroll events of a scroll made before the menu opened (bringing the
  // game into view, say) arrive with the next frame; only later ones count.
  requestAnimationFrame(() => {
    if (!signal.aborted) document.addEventListener('scroll', outside, { capture: true, passive: true, signal });
  });
  window.addEventListener('blur', closeMenu, { signal });
  window.addEventListener('resize', closeMenu, { signal });
  window.addEventListener('keydown', e => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    closeMenu();
  }, { capture: true, signal });
}

// A menu that opens upwards from a button near the bottom of the window:
// its left edge at the button's, its bottom 8 px above the button's top.
function placeAbove(el, anchor) {
  const z = uz();
  const r = anchor.getBoundingClientRect();
  const mh = Math.min(260, el.offsetHeight || 200);
  const left = Math.min(r.left / z, window.innerWidth / z - 210);
  const top = Math.max(8, r.top / z - 8 - mh);
  el.style.left = Math.max(8, left) + 'px';
  el.style.top = top + 'px';
  menuAt = { clientX: left * z, clientY: top * z };
}

function closeMenu() {
  if (!menuCtl) return;
  menuCtl.abort();
  menuCtl = null;
  menu.className = 'menu';
  menu.textContent = '';
}

// ---- The game context menu -----------------------------------------------------------

// Entries whose work is done by another view's function; without it (that
// view is not part of this build yet) the entry shows, greyed out, and does
// nothing.
const MENU_NEEDS = Object.freeze({
  restoreplay: 'restoreGame',
  restore: 'restoreGame',
  addseries: 'seriesPicker',
  update: 'updateGame',
  unren: 'unren',
  urm: 'urm',
  junk: 'cleanJunk',
  archive: 'archiveGame',
});

function menuAvailable(code) {
  const fn = MENU_NEEDS[code];
  return !fn || typeof globalThis[fn] === 'function';
}

// The entries of a game's menu, in order; null is a separator bar.
function gameMenuEntries(g) {
  if (g.archived) {
    return [
      ['restoreplay', 'Restore & play', 'play'],
      ['restore', 'Restore', 'refresh'],
      ['open', 'Open page', 'external'],
      null,
      ['rename', 'Rename', 'pencil'],
    ];
  }
  const hidden = gameOpts(g).has('noscreenshot');
  return [
    ['complete', g.completed ? 'Mark not finished' : 'Mark finished', 'check'],
    ['rename', 'Rename', 'pencil'],
    ['setplaytime', 'Set playtime', 'clock'],
    ['launchopts', 'Launch options', 'sliders'],
    ['bgart', hidden ? 'Show in background art' : 'Hide from background art', hidden ? 'eye' : 'eyeOff'],
    ['addseries', 'Add to season', 'layers'],
    null,
    ['update', 'Update…', 'download'],
    ['exe', 'Choose executable', 'file'],
    ['unren', 'UnRen', 'wrench'],
    ['urm', 'URM', 'puzzle'],
    null,
    ['junk', 'Clean junk', 'broom'],
    ['archive', 'Archive', 'box'],
  ];
}

function openMenu(e, g) {
  if (!g || g.isSeries) return;
  if (e && typeof e.preventDefault === 'function') e.preventDefault();
  hook('closeDropdowns');
  const items = gameMenuEntries(g).map(en => en && {
    label: en[1],
    icon: en[2],
    off: !menuAvailable(en[0]),
    run: () => menuAction(en[0], g),
  });
  showMenu(e, items, { header: String(g.name == null ? '' : g.name), cls: 'gmenu' });
}

function menuAction(code, g) {
  // Positions change with every scan: act on the game's current entry.
  g = detailFresh(g);
  switch (code) {
    case 'restoreplay': return hook('restoreGame', g, true);
    case 'restore': return hook('restoreGame', g, false);
    case 'open': return hook('openDetail', g);
    case 'rename': return openRename(g);
    case 'complete': return toggleCompleted(g);
    case 'setplaytime': return editPlaytime(g);
    case 'launchopts': return openLaunchOpts(g);
    case 'bgart': return toggleBgArt(g);
    case 'addseries': return hook('seriesPicker', g);
    case 'update': return hook('updateGame', g);
    case 'exe': return chooseExe(g);
    case 'unren': return hook('unren', g);
    case 'urm': return hook('urm', g);
    case 'junk': return hook('cleanJunk', g);
    case 'archive': return hook('archiveGame', g);
    default: return undefined;
  }
}
