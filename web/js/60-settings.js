// The settings drawer: a rail of panes on the left, the pane on the right.
// Every control writes one member of `settings` (or of PREFS), applies it at
// once and saves, so closing the drawer needs no save. The library folders,
// storage and backup rows live in 62-setstorage.js, the PIN rows and the
// lock screen in 63-lock.js; the Account pane is drawn by the social views
// through renderAccountPane(container) and the Updates body by renderUpdate.

Object.assign(ICON_PATHS, {
  layers: '<path d="M12 4l8.5 4.5L12 13 3.5 8.5z"/><path d="M3.5 12.5L12 17l8.5-4.5M3.5 16.5L12 21l8.5-4.5"/>',
  drive: '<rect x="3.5" y="13" width="17" height="6.5" rx="1.8"/><path d="M5.5 13l2.2-7.2a1.5 1.5 0 0 1 1.4-1h5.8a1.5 1.5 0 0 1 1.4 1L18.5 13"/><circle cx="16.5" cy="16.3" r=".9"/>',
  shield: '<path d="M12 3.5l7 2.8v5.2c0 4.3-2.9 7.6-7 9-4.1-1.4-7-4.7-7-9V6.3z"/>',
  palette: '<path d="M12 3.5a8.5 8.5 0 1 0 0 17c1.2 0 1.8-.8 1.8-1.7 0-1.2-.9-1.6-.9-2.6 0-1 .8-1.7 1.8-1.7h2.1a3.7 3.7 0 0 0 3.7-3.7c0-4.1-3.8-7.3-8.5-7.3z"/><circle cx="7.8" cy="11" r="1"/><circle cx="10.5" cy="7.4" r="1"/><circle cx="15" cy="7.8" r="1"/>',
});

// name, title, rail icon
const SET_PANES = Object.freeze([
  ['general', 'General', 'gear'],
  ['appearance', 'Appearance', 'palette'],
  ['overlay', 'Overlay', 'layers'],
  ['library', 'Library', 'library'],
  ['account', 'Account', 'user'],
  ['security', 'Security', 'shield'],
  ['storage', 'Storage', 'drive'],
  ['backup', 'Backup', 'download'],
  ['updates', 'Updates', 'refresh'],
]);

// ---- Markup ---------------------------------------------------------------------

function setTgl(id) {
  return '<button id="' + id + '" class="tgl" type="button" role="switch" aria-checked="false"></button>';
}

function setSlider(id, min, max, step) {
  return '<input id="' + id + '" class="setrange" type="range" min="' + min + '" max="' + max + '" step="' + step + '">';
}

function setBtn(id, label, cls = 'ghost') {
  return '<button id="' + id + '" class="btn sm ' + cls + '" type="button">' + label + '</button>';
}

// A row: its text (label, an optional value label, the hint) on the left and
// its control on the right. The hint belongs to the row, so a search for a
// word of the hint finds the row.
function setRow(label, control, hint = '', { id = '', valueId = '', hintId = '' } = {}) {
  return '<div class="setrow"' + (id ? ' id="' + id + '"' : '') + '><div class="setrowT"><div class="setrowL">' +
    label + (valueId ? ' <span id="' + valueId + '" class="setval"></span>' : '') + '</div>' +
    (hint || hintId ? '<div class="sethint"' + (hintId ? ' id="' + hintId + '"' : '') + '>' + hint + '</div>' : '') +
    '</div><div class="setrowC">' + control + '</div></div>';
}

function setGrp(content, label = '') {
  return '<div class="setgrp">' + (label ? '<div class="setlbl">' + label + '</div>' : '') + content + '</div>';
}

function setPaneHtml() {
  return {
    general: setGrp(
      setRow('Minimize to tray when closed', setTgl('tglTray'),
        'Closing the window keeps the app running in the system tray. Double-click the tray icon to reopen, or right-click it to quit.') +
      setRow('Desktop notifications', setTgl('tglDesktopNotify'),
        'Show native Windows notifications for a friend coming online and for game updates, even when the window is minimized. Adds a tray icon.') +
      setRow('Pause playtime while idle', setTgl('tglIdlePause'),
        "Stop counting playtime after 3 minutes with no keyboard or mouse input, so time spent away from the keyboard doesn't inflate your hours.")),
    appearance: setGrp(
      setRow('Background', setTgl('tglBg')) +
      setRow('Cycle background', setTgl('tglBgCycle')) +
      setRow('Cycle every', setSlider('setCycle', 60, 600, 60), 'Switch to a new random background on this interval.', { valueId: 'cycleLbl' }) +
      setRow('Background blur', setSlider('setBlur', 1, 16, 1))) +
      setGrp(
        setRow('Interface size', setSlider('setScale', 85, 125, 5), '', { valueId: 'scaleLbl' }) +
        setRow('Animations', setTgl('tglMotion'), 'Tilt, drifting hero and hover effects.') +
        setRow('Cinematic detail page', setTgl('tglCinematic'),
          "A game's page shows its key art full-bleed, with the title and buttons laid over it. Turn off for the classic layout.")),
    overlay: setGrp(
      setRow('Enable game overlay', setTgl('tglOverlay'),
        'A full-screen overlay you summon over a game with a hotkey: clock, current date, play-session timer, plus Notes, a route tracker and an attachable walkthrough PDF.') +
      setRow('Hotkey', '<button id="overlayHotkey" class="btn sm ghost hotkey" type="button">Alt + W</button>',
        'Click, then press the key combination you want. Note: a hotkey using only Shift (like Shift+W) is captured system-wide, so you will not be able to type that letter elsewhere while the overlay is on. Add Ctrl or Alt to avoid that.')),
    library: setGrp(
      setRow('Rescan for new, updated or removed games', setBtn('btnRefreshLib', icon('refresh') + '<span>Refresh</span>'),
        'The library also refreshes on its own when files change or a game closes.') +
      setRow('Show archived games', setTgl('tglArchived'),
        'Archived games stay visible as greyed-out cards. Turn off to hide them.')) +
      setGrp('<div id="libList" class="liblist"></div>' +
        setRow('Add a library folder', setBtn('btnAddLib', icon('plus') + '<span>Add folder</span>'),
          "Extra folders scanned for games. The app's own folder is always included."), 'GAME LIBRARIES'),
    account: '<div id="acctPane" class="acctpane"></div>',
    security: setGrp(
      setRow('<span id="lockState">No PIN set</span>',
        setBtn('btnClearPin', 'Remove') + setBtn('btnSetPin', 'Set PIN'),
        'A 4-digit PIN is asked once each time you start your PC.'), 'APP LOCK'),
    storage: setGrp(
      setRow('<span id="junkState">Find removable junk across your games</span>',
        setBtn('btnScanJunk', 'Scan'),
        'Logs, crash dumps, caches and leftover installer files. Saves and game data are never touched.', { id: 'junkRow' }) +
      setRow('Archive location', setBtn('btnArchDirClear', 'Default') + setBtn('btnArchDir', 'Change'), '', { hintId: 'archDirHint' })),
    backup: setGrp(
      setRow('Backup &amp; restore', setBtn('btnExport', 'Export') + setBtn('btnImport', 'Import') +
        '<input id="importFile" type="file" accept="application/json,.json" hidden>',
        'Export saves your names, tags, notes, ratings and playtime to your Desktop.')),
    updates: setGrp(
      setRow('Automatically check on startup', setTgl('tglAutoUpdate'),
        'Quietly checks for a newer build when the app starts and shows a dot here when one is available. No update is ever installed without you clicking Download &amp; install.') +
      setRow('Current version <span id="updCur" class="setval"></span>', setBtn('btnCheckUpd', 'Check for updates')) +
      '<div id="updBody" class="updbody"></div>'),
  };
}

function setDrawerHtml() {
  const panes = setPaneHtml();
  const rail = SET_PANES.map(([name, title, ico]) =>
    '<button class="setnav" type="button" data-pane="' + name + '"' + (name === 'account' ? ' id="navAccount" hidden' : '') + '>' +
    icon(ico) + '<span>' + title + '</span>' + (name === 'updates' ? '<span class="updot" title="An update is available"></span>' : '') +
    '</button>').join('');
  const body = SET_PANES.map(([name]) =>
    '<section class="setpane" data-pane="' + name + '"' + (name === 'account' ? ' hidden' : '') + '>' + panes[name] + '</section>').join('');
  return '<nav class="setrail"><div class="setrailH">Settings</div>' + rail + '</nav>' +
    '<div class="setmain"><header class="sethead"><h2 id="setPaneTitle" class="setpanetitle">General</h2>' +
    '<label class="setsearch">' + icon('search') +
    '<input id="setSearch" type="search" placeholder="Search settings" autocomplete="off" spellcheck="false"></label>' +
    '<button id="setClose" class="iconbtn" type="button" title="Close">' + icon('close') + '</button></header>' +
    '<div id="setBody" class="setbody">' + body + '</div></div>';
}

// ---- Saving -----------------------------------------------------------------------

function stashSettings() {
  PREFS.settings = Object.assign({}, settings);
}

// Resolves to the reply of the save (null when it failed).
function saveSettings() {
  stashSettings();
  return savePrefs();
}

function saveSettingsSoon() {
  stashSettings();
  savePrefsSoon();
}

// The program re-reads its overlay switch and hotkey only once the save has
// reached it; a program without the overlay simply answers 404.
function saveOverlaySettings() {
  return saveSettings().then(() => fetch('/overlay_config', { method: 'POST' }).catch(() => null));
}

// ---- Toggles ------------------------------------------------------------------------

// Members that count as on unless stored exactly false; the others count
// as on only when truthy.
const SET_LOOSE = new Set(['overlay', 'showArchived', 'tray', 'idlePause', 'autoUpdate']);

function settingOn(key) {
  return SET_LOOSE.has(key) ? settings[key] !== false : !!settings[key];
}

// toggle id, settings member, what a change does after it is stored
const SET_TOGGLES = [
  ['tglTray', 'tray', () => { saveSettings(); syncTray(); }],
  // The program shows a notification only while its stored setting is on:
  // the first one waits for the save.
  ['tglDesktopNotify', 'desktopNotify', on => saveSettings().then(() => {
    syncTray();
    if (on) nativeNotify('Desktop notifications on', 'You will see friend and update alerts here.');
  })],
  ['tglIdlePause', 'idlePause', () => saveSettings()],
  ['tglBg', 'bg', () => { loadBackground(); updateBgCycle(); saveSettings(); }],
  ['tglBgCycle', 'bgCycle', () => {
    updateBgCycle();
    if (settings.bg && settings.bgCycle) loadBackground();
    saveSettings();
  }],
  ['tglMotion', 'motion', () => { applyMotion(); saveSettings(); }],
  ['tglCinematic', 'detailStyle', () => { applyDetailStyle(); saveSettings(); }],
  ['tglOverlay', 'overlay', () => saveOverlaySettings()],
  ['tglArchived', 'showArchived', () => { saveSettings(); hook('render'); }],
  ['tglAutoUpdate', 'autoUpdate', () => saveSettings()],
];

function tglValue(key) {
  return key === 'detailStyle' ? settings.detailStyle !== 'classic' : settingOn(key);
}

function onToggle(id, key, after) {
  const on = !tglValue(key);
  settings[key] = key === 'detailStyle' ? (on ? 'cinematic' : 'classic') : on;
  setToggle(id, on);
  after(on);
}

// ---- Sliders and labels ---------------------------------------------------------------

function clampStep(v, min, max, step, fallback) {
  const n = Number(v);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n / step) * step));
}

function cycleLabel(secs) {
  const v = Math.max(5, Math.round(Number(secs) || 60));
  if (v < 60) return v + 's';
  const m = Math.floor(v / 60);
  const s = v % 60;
  return m + 'm' + (s ? ' ' + s + 's' : '');
}

function hotkeyLabel(hk) {
  return String(hk || 'alt+w').split('+').map(p => p.trim()).filter(Boolean)
    .map(p => p.length === 1 ? p.toUpperCase() : p[0].toUpperCase() + p.slice(1)).join(' + ');
}

function wireSliders() {
  $('setCycle').addEventListener('input', e => {
    settings.bgCycleSecs = clampStep(e.target.value, 60, 600, 60, 60);
    $('cycleLbl').textContent = cycleLabel(settings.bgCycleSecs);
    saveSettingsSoon();
    updateBgCycle();
  });
  $('setBlur').addEventListener('input', e => {
    settings.blur = clampStep(e.target.value, 1, 16, 1, 6);
    saveSettingsSoon();
  });
  // The blur is redrawn once the slider is let go: each draw reads a picture.
  $('setBlur').addEventListener('change', () => { if (settings.bg) loadBackground(true); });
  $('setScale').addEventListener('input', e => {
    settings.uiScale = clampStep(e.target.value, 85, 125, 5, 100);
    $('scaleLbl').textContent = settings.uiScale + '%';
    saveSettingsSoon();
  });
  // Zooming while the thumb is held would move the slider under the pointer.
  $('setScale').addEventListener('change', applyScale);
}

// ---- Hotkey capture -----------------------------------------------------------------------

let hkCapture = null;

const HK_KEYS = /^([a-z0-9]|f([1-9]|1[0-2])|space|tab)$/;

function hkKeyName(e) {
  const name = e.key === ' ' ? 'space' : String(e.key || '').toLowerCase();
  if (HK_KEYS.test(name)) return name;
  // Shift turns digits into symbols on most layouts; the key itself is meant.
  const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code || '');
  return m ? (m[1] || m[2]).toLowerCase() : '';
}

function endHotkeyCapture() {
  if (!hkCapture) return;
  hkCapture.abort();
  hkCapture = null;
  const btn = $('overlayHotkey');
  btn.classList.remove('cap');
  btn.textContent = hotkeyLabel(settings.overlayHotkey);
}

function onHotkeyPress(e) {
  e.preventDefault();
  e.stopImmediatePropagation();
  if (e.key === 'Escape') {
    endHotkeyCapture();
    return;
  }
  if (['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) return;
  const key = hkKeyName(e);
  if (!key) return;
  const mods = [];
  if (e.ctrlKey) mods.push('ctrl');
  if (e.altKey) mods.push('alt');
  if (e.shiftKey) mods.push('shift');
  settings.overlayHotkey = mods.concat(key).join('+');
  endHotkeyCapture();
  saveOverlaySettings();
}

function onHotkeyClick() {
  if (hkCapture) {
    endHotkeyCapture();
    return;
  }
  hkCapture = new AbortController();
  const btn = $('overlayHotkey');
  btn.classList.add('cap');
  btn.textContent = 'Press keys...';
  window.addEventListener('keydown', onHotkeyPress, { capture: true, signal: hkCapture.signal });
}

// ---- Filling the controls --------------------------------------------------------------

function buildSettings() {
  for (const [id, key] of SET_TOGGLES) setToggle(id, tglValue(key));
  $('overlayHotkey').textContent = hotkeyLabel(settings.overlayHotkey);
  $('updCur').textContent = APP_VERSION;
  hook('renderUpdate', UPDATE_INFO);

  settings.blur = clampStep(settings.blur, 1, 16, 1, 6);
  settings.uiScale = clampStep(settings.uiScale, 85, 125, 5, 100);
  $('setBlur').value = settings.blur;
  $('setScale').value = settings.uiScale;
  $('scaleLbl').textContent = settings.uiScale + '%';

  // The cycle runs in whole minutes; an odd stored value is put right and kept.
  const cycle = clampStep(settings.bgCycleSecs == null ? 60 : settings.bgCycleSecs, 60, 600, 60, 60);
  const changed = cycle !== settings.bgCycleSecs;
  settings.bgCycleSecs = cycle;
  $('setCycle').value = cycle;
  $('cycleLbl').textContent = cycleLabel(cycle);
  if (changed) {
    saveSettings();
    updateBgCycle();
  }
}

// ---- Panes, opening and closing ---------------------------------------------------------

function setPane(name) {
  const known = SET_PANES.find(p => p[0] === name);
  for (const b of document.querySelectorAll('.setnav')) b.classList.toggle('on', b.dataset.pane === name);
  for (const p of document.querySelectorAll('.setpane')) p.classList.toggle('on', p.dataset.pane === name);
  $('setPaneTitle').textContent = known ? known[1] : 'Settings';
  $('setBody').scrollTop = 0;
}

// The Account pane is there only while signed in. The account chip calls
// this again whenever the sign-in changes.
function syncAccountNav() {
  const nav = $('navAccount');
  if (!nav) return;
  const on = typeof socialOn === 'function' && socialOn();
  nav.hidden = !on;
  document.querySelector('.setpane[data-pane="account"]').hidden = !on;
  if (!on && nav.classList.contains('on')) setPane('general');
}

function settingsOpen() {
  return $('setOv').classList.contains('on');
}

function openSettingsDrawer() {
  closeDropdowns();
  $('setSearch').value = '';
  onSetSearch();
  setPane('general');
  buildSettings();
  renderLibs();
  renderArchDir();
  updateLockState();
  resetJunkRow();
  // Built with the drawer, so that the search finds the account's rows too.
  hook('renderAccountPane', $('acctPane'));
  syncAccountNav();
  // The sign-in checked with the service, then the privacy switches.
  Promise.resolve(hook('loadSocial', true)).then(() => hook('loadPrivacy')).catch(() => {});
  $('setOv').classList.add('on');
}

function closeSettings() {
  endHotkeyCapture();
  $('setOv').classList.remove('on');
  if ($('setOv').contains(document.activeElement)) document.activeElement.blur();
}

// ---- Search -----------------------------------------------------------------------------

function onSetSearch() {
  const needle = $('setSearch').value.trim().toLowerCase();
  const body = $('setBody');
  for (const el of body.querySelectorAll('.shide')) el.classList.remove('shide');
  document.body.classList.toggle('set-searching', !!needle);
  if (!needle) return;
  for (const row of body.querySelectorAll('.setrow')) {
    if (!row.textContent.toLowerCase().includes(needle)) row.classList.add('shide');
  }
  // Rows may also be hidden by their own pane (signed-out rows, say): a group
  // stays only when one of its rows is actually on screen.
  for (const grp of body.querySelectorAll('.setgrp')) {
    const rows = [...grp.querySelectorAll('.setrow')];
    if (!rows.some(r => r.getClientRects().length > 0)) grp.classList.add('shide');
  }
}

// ---- Keys and wiring -----------------------------------------------------------------------

// Escape closes the drawer unless something above it takes the key.
function onSettingsKey(e) {
  if (e.key !== 'Escape' || e.defaultPrevented || !settingsOpen() || hkCapture) return;
  if (document.querySelector('.ov.on, #lb.on, #lockOv.on, #paletteOv.on, #menu.on')) return;
  e.preventDefault();
  closeSettings();
}

function onRailClick(e) {
  const b = e.target instanceof Element ? e.target.closest('.setnav') : null;
  if (b && !document.body.classList.contains('set-searching')) setPane(b.dataset.pane);
}

function wireSettings() {
  $('setDrawer').innerHTML = setDrawerHtml();
  $('setDrawer').setAttribute('role', 'dialog');
  $('setDrawer').setAttribute('aria-label', 'Settings');
  hook('wireLock');
  for (const [id, key, after] of SET_TOGGLES) $(id).addEventListener('click', () => onToggle(id, key, after));
  wireSliders();
  $('overlayHotkey').addEventListener('click', onHotkeyClick);
  $('setDrawer').querySelector('.setrail').addEventListener('click', onRailClick);
  $('setSearch').addEventListener('input', onSetSearch);
  $('setSearch').addEventListener('keydown', e => { if (e.key !== 'Escape') e.stopPropagation(); });
  $('setClose').addEventListener('click', closeSettings);
  backdropCloser($('setOv'), new AbortController().signal, closeSettings);
  $('btnCheckUpd').addEventListener('click', () => hook('checkUpdate', false));
  $('btnCheckUpd').disabled = typeof checkUpdate !== 'function';
  hook('wireSetStorage');
  window.addEventListener('keydown', onSettingsKey, true);
}
