// Settings rows that reach the disk: the extra library folders, the archive
// folder, the library-wide junk sweep, and the backup export and import.

// ---- Choosing a folder ------------------------------------------------------------

// The native chooser where the window has one, else a typed path. A typed
// path (and a chosen one) is checked by the program, which can see the disk.
async function askFolder(title, askWhenCancelled) {
  let p = '';
  const bridge = window.hostApi;
  if (bridge && typeof bridge.pick_folder === 'function') {
    try {
      p = String((await bridge.pick_folder()) || '').trim();
    } catch (e) {
      p = '';
    }
    if (!p && !askWhenCancelled) return '';
  }
  if (!p) p = (await askText(title, '', 400)) || '';
  return p.trim();
}

// '' when the folder may be used, else the reason to show.
async function checkFolder(path, use) {
  try {
    const r = await fetch('/checkfolder?for=' + use + '&path=' + encodeURIComponent(path), { cache: 'no-store' });
    if (r.ok) return '';
    const why = (await r.text()).trim();
    return r.status !== 404 && why ? why : 'Could not check the folder';
  } catch (e) {
    return 'Could not check the folder';
  }
}

// A folder asked for and accepted by the program for `use`, or '' (the
// user gave none, or the refusal was shown).
async function askCheckedFolder(title, askWhenCancelled, use) {
  const p = await askFolder(title, askWhenCancelled);
  if (!p) return '';
  const why = await checkFolder(p, use);
  if (why) toast(why);
  return why ? '' : p;
}

// ---- Library folders ----------------------------------------------------------------

function libFolders() {
  return Array.isArray(PREFS.libraries) ? PREFS.libraries : [];
}

// Long paths keep their start and their end, the part that names the folder.
function shortPath(p, max = 54) {
  const s = String(p);
  if (s.length <= max) return s;
  const tail = Math.ceil(max * 0.6);
  return s.slice(0, max - tail - 1) + '…' + s.slice(s.length - tail);
}

function renderLibs() {
  const el = $('libList');
  if (!el) return;
  el.innerHTML = '<div class="librow app">App folder (always scanned)</div>' +
    libFolders().map((p, k) => '<div class="librow"><span class="libpath" title="' + esc(p) + '">' + esc(shortPath(p)) +
      '</span><button class="libdel" type="button" data-k="' + k + '" title="Remove">' + icon('close') + '</button></div>').join('');
}

// Stores the new list and rescans, so discovery uses it at once. A list the
// program did not take is put back and said so.
async function commitLibs(next) {
  const had = PREFS.libraries;
  PREFS.libraries = next;
  const r = await savePrefs();
  if (!r || !r.ok) {
    if (had === undefined) delete PREFS.libraries;
    else PREFS.libraries = had;
    renderLibs();
    toast('Could not save the library folders');
    return false;
  }
  renderLibs();
  await refreshLibrary();
  return true;
}

async function addLibrary() {
  const p = await askCheckedFolder('Folder path', true, 'library');
  if (!p) return;
  if (await commitLibs(libFolders().concat(p))) toast('Library added');
}

async function removeLibrary(k) {
  const libs = libFolders();
  if (!(k >= 0 && k < libs.length)) return;
  if (await commitLibs(libs.filter((_, j) => j !== k))) toast('Library removed');
}

// ---- Archive folder ---------------------------------------------------------------------

function renderArchDir() {
  const dir = typeof PREFS.archiveDir === 'string' ? PREFS.archiveDir : '';
  $('archDirHint').textContent = dir ? 'New archives are moved to: ' + dir
    : 'Archives are saved next to each game. Set a folder (e.g. on an HDD) to move them off your game drive.';
  $('btnArchDirClear').hidden = !dir;
}

async function setArchDir(dir, done) {
  const had = PREFS.archiveDir;
  PREFS.archiveDir = dir;
  const r = await savePrefs();
  if (!r || !r.ok) {
    PREFS.archiveDir = had;
    toast('Could not save the archive location');
  } else {
    toast(done);
  }
  renderArchDir();
}

async function changeArchDir() {
  const p = await askCheckedFolder('Archive folder path', false, 'archive');
  if (!p) return;
  await setArchDir(p, 'Archive location set');
}

// ---- Junk sweep ------------------------------------------------------------------------

// The games of the last scan, and a number that tells a reply from an
// earlier opening of the drawer from the current one.
let junkGames = [];
let junkToken = 0;

function junkRow(text, button, busy = false) {
  $('junkState').textContent = text;
  const btn = $('btnScanJunk');
  btn.hidden = !button;
  if (button) btn.textContent = button;
  btn.disabled = busy;
  $('junkRow').classList.toggle('busy', busy);
}

function resetJunkRow() {
  junkToken++;
  junkGames = [];
  junkRow('Find removable junk across your games', 'Scan');
}

async function scanJunk() {
  const token = ++junkToken;
  junkGames = [];
  junkRow('Scanning…', 'Scan', true);
  try {
    const r = await fetch('/junkscanall', { cache: 'no-store' });
    if (!r.ok) throw new Error('junkscanall ' + r.status);
    const j = await r.json();
    if (!j || !Array.isArray(j.games)) throw new Error('junkscanall: no game list');
    if (token !== junkToken) return;
    const games = j.games.filter(g => g && Number.isInteger(g.i));
    const total = Number(j.total) || 0;
    if (total <= 0 || !games.length) {
      junkGames = [];
      junkRow("No junk found, you're clean", '');
      return;
    }
    junkGames = games;
    junkRow(fmtSize(total) + ' in ' + NUM.count(games.length, 'game'), 'Clean all');
  } catch (e) {
    if (token === junkToken) junkRow('Scan failed', 'Scan');
  }
}

// One game after the other: each clean walks a whole game folder.
async function cleanAllJunk() {
  const games = junkGames;
  const n = games.length;
  if (!n) return;
  const sure = await confirmAsk('Delete all removable junk from ' + n + ' game' + (n === 1 ? '' : 's') +
    '? Saves and game data are never touched.');
  if (!sure) return;
  const token = ++junkToken;
  junkRow('Cleaning…', '', true);
  let freed = 0;
  let failed = 0;
  for (const g of games) {
    try {
      const r = await fetch('/junkclean?i=' + encodeURIComponent(g.i), { method: 'POST' });
      if (!r.ok) throw new Error('junkclean ' + r.status);
      freed += Number((await r.json()).freed) || 0;
    } catch (e) {
      failed++;
    }
  }
  junkGames = [];
  const text = 'Freed ' + (fmtSize(freed) || '0 B') +
    (failed ? ' · ' + NUM.count(failed, 'game') + ' could not be cleaned' : '');
  if (token === junkToken) junkRow(text, '');
  else toast(text);
  refreshLibrary();
}

function onJunkClick() {
  if (junkGames.length) cleanAllJunk();
  else scanJunk();
}

// ---- Backup --------------------------------------------------------------------------------

async function exportBackup() {
  try {
    const r = await fetch('/export', { cache: 'no-store' });
    const path = await r.text();
    toast(r.status === 200 ? 'Backup saved: ' + path : 'Export failed');
  } catch (e) {
    toast('Export failed');
  }
}

const AFTER_RELOAD_KEY = 'vyr.afterReload';

// The import replaced the program's preferences, collections and season
// groups as well as the games: the page starts over from them, and its own
// copy is never saved back over them.
function restartAfterImport() {
  prefsStale = true;
  clearTimeout(prefsTimer);
  try {
    sessionStorage.setItem(AFTER_RELOAD_KEY, 'Library data imported');
  } catch (e) { /* the toast is only a courtesy */ }
  location.reload();
}

async function onImportFile(e) {
  const input = e.target;
  const file = input.files && input.files[0];
  input.value = '';
  if (!file) return;
  try {
    const text = await file.text();
    const r = await fetch('/import', { method: 'POST', body: text });
    if (r.status !== 200) throw new Error('import ' + r.status);
    const list = await r.json();
    if (!Array.isArray(list)) throw new Error('import: not a list');
    replaceGames(list);
    hook('render');
    restartAfterImport();
  } catch (err) {
    toast('Import failed: invalid file');
  }
}

function toastAfterReload() {
  let text = null;
  try {
    text = sessionStorage.getItem(AFTER_RELOAD_KEY);
    sessionStorage.removeItem(AFTER_RELOAD_KEY);
  } catch (e) {
    text = null;
  }
  // After the boot animation, which covers the toast.
  if (text) setTimeout(() => toast(text), 900);
}

// ---- Wiring -----------------------------------------------------------------------------

function wireSetStorage() {
  $('btnRefreshLib').addEventListener('click', () => refreshLibrary());
  $('btnAddLib').addEventListener('click', addLibrary);
  $('libList').addEventListener('click', e => {
    const b = e.target instanceof Element ? e.target.closest('.libdel') : null;
    if (b) removeLibrary(Number(b.dataset.k));
  });
  $('btnArchDir').addEventListener('click', changeArchDir);
  $('btnArchDirClear').addEventListener('click', () => setArchDir('', 'Archives will be saved next to each game'));
  $('btnScanJunk').addEventListener('click', onJunkClick);
  $('btnExport').addEventListener('click', exportBackup);
  $('btnImport').addEventListener('click', () => $('importFile').click());
  $('importFile').addEventListener('change', onImportFile);
  toastAfterReload();
}
