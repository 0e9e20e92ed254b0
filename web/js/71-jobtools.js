// Per-game storage tools started from the game menu and the detail view:
// moving a game to its new version, the junk clean, and the two Ren'Py
// tools (UnRen and URM).

// The game whose update dialog is open.
let updGame = null;

// ---- Update to a new version ------------------------------------------------------------------

(function buildUpdateDialog() {
  const ov = $('updOv');
  ov.setAttribute('role', 'dialog');
  ov.setAttribute('aria-modal', 'true');
  ov.setAttribute('aria-labelledby', 'updTtl');
  ov.innerHTML =
    '<div class="dlg upddlg">' +
    '<h3 id="updTtl" class="dlgTitle">Update game</h3>' +
    '<div id="updName" class="updname"></div>' +
    '<p class="dlgMsg">Point at the new version\'s folder, or a .zip to extract. Your name, playtime, tags and settings ' +
    'carry over, the old folder is deleted, and your saves (in AppData) are left untouched.</p>' +
    '<div class="dlgBtns">' +
    '<button id="updCancel" class="btn ghost" type="button">Cancel</button>' +
    '<button id="updZip" class="btn" type="button">Choose .zip</button>' +
    '<button id="updFolder" class="btn primary" type="button">Choose folder</button>' +
    '</div></div>';
  $('updCancel').addEventListener('click', closeUpdateDialog);
  $('updZip').addEventListener('click', () => pickUpdate(true));
  $('updFolder').addEventListener('click', () => pickUpdate(false));
  backdropCloser(ov, new AbortController().signal, closeUpdateDialog);
  window.addEventListener('keydown', e => {
    if (e.key !== 'Escape' || !ov.classList.contains('on')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    closeUpdateDialog();
  }, { capture: true });
})();

function updateGame(g) {
  if (!g) return;
  updGame = g;
  $('updName').textContent = String(g.name == null ? '' : g.name);
  $('updOv').classList.add('on');
  $('updFolder').focus({ preventScroll: true });
}

function closeUpdateDialog() {
  $('updOv').classList.remove('on');
}

// The path of the new version: from the desktop window's file pickers, or,
// in a plain browser that has none, typed by the user.
async function askUpdatePath(isZip) {
  const host = globalThis.hostApi;
  if (!host) {
    const typed = await askText(isZip ? 'Path of the new version\'s .zip' : 'Path of the new version\'s folder', '', 4096);
    return typed ? typed.trim() : '';
  }
  const pick = host[isZip ? 'pick_zip' : 'pick_folder'];
  if (typeof pick !== 'function') return '';
  try {
    const path = await pick.call(host);
    return typeof path === 'string' ? path.trim() : '';
  } catch (e) {
    return '';
  }
}

async function pickUpdate(isZip) {
  closeUpdateDialog();
  const g = updGame;
  updGame = null;
  if (!g) return;
  const path = await askUpdatePath(isZip);
  if (!path) return;
  const name = String(g.name == null ? '' : g.name);
  const yes = await confirmAsk('Replace "' + name + '" with the new version? The current folder will be deleted once ' +
    'the new one is in place. Save folders inside the game are copied into the new version, and saves in AppData are ' +
    'not touched.', 'Update');
  if (!yes) return;
  startJob('/update_game?i=' + encodeURIComponent(detailFresh(g).i), JSON.stringify({ source: path, zip: !!isZip }),
    'Updating', () => toast(name + ' updated'));
}

// ---- Junk clean ---------------------------------------------------------------------------------

async function cleanJunk(g) {
  if (!g) return;
  const name = String(g.name == null ? '' : g.name);
  toast('Scanning ' + name + '…');
  try {
    const scan = await getJson('/junkscan?i=' + encodeURIComponent(detailFresh(g).i));
    const total = Number(scan && scan.total) || 0;
    const count = Number(scan && scan.count) || 0;
    if (total <= 0) {
      toast('No junk found in ' + name);
      return;
    }
    const yes = await confirmAsk('Delete ' + NUM.int(count) + ' junk item' + (count === 1 ? '' : 's') + ' (' +
      fmtSize(total) + ') from "' + name + '"? Saves and game data are never touched.');
    if (!yes) return;
    const res = await apiPostJson('/junkclean?i=' + encodeURIComponent(detailFresh(g).i));
    const freed = Number(res && res.freed);
    if (!Number.isFinite(freed)) throw new Error('');
    toast('Freed ' + (fmtSize(freed) || '0 B'));
    // Quietly: the sizes change, and the message above must stay readable.
    refreshLibrary(true);
  } catch (e) {
    toast('Clean failed');
  }
}

// ---- Ren'Py tools -------------------------------------------------------------------------------

// Posts a tool route for g; on success marks g with `flag` and redraws its
// chips. Resolves the failure's text, or null on success.
async function installTool(path, g, flag) {
  const fresh = detailFresh(g);
  try {
    await apiPost(path + '?i=' + encodeURIComponent(fresh.i));
  } catch (e) {
    return (e && e.message) || 'the program did not answer';
  }
  fresh[flag] = true;
  if (g !== fresh) g[flag] = true;
  hook('updateDetailMeta', fresh);
  return null;
}

async function unren(g) {
  if (!g) return;
  toast('UnRen: copying and launching…');
  const why = await installTool('/unren', g, 'unren');
  toast(why == null ? 'UnRen is running in a new window' : 'UnRen failed: ' + why);
}

async function urm(g) {
  if (!g) return;
  const why = await installTool('/urm', g, 'urm');
  toast(why == null ? "Modded: '" + String(g.name == null ? '' : g.name) + "'" : 'URM failed: ' + why);
}
