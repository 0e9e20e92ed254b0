// Quick edits of one game, from its context menu and the library's stars:
// rename, playtime, launch options, the background-art opt-out, the
// executable, the finished and favourite marks, and the two Ctrl+Shift
// gestures for the game's web page.
//
// An edit shows at once, and is reported as saved only when the program
// answered 200; any other answer takes the local change back and shows the
// program's own short reason. Each edit redraws only what shows that game.

// The game whose rename dialog is open, else null.
let renameGame = null;
let renameCtl = null;

// Launch options offered as switches beside the text, in this order. Each is
// a code the program or the page reads; one more entry adds a switch.
const LAUNCH_OPTIONS = [
  { code: 'private', label: 'Private', tip: 'Not timed: no playtime, no session, never shown as playing' },
  { code: 'nointro', label: 'No splash', tip: 'A short notice instead of the launch splash' },
  { code: 'follow', label: 'Follow launcher', tip: 'Timed while anything it starts still runs, for games that start through a launcher' },
  { code: 'noscreenshot', label: 'No background art', tip: 'Its screenshots never become the page background' },
];

// ---- Requests -------------------------------------------------------------------

// A refusal's text, when it is the program's own short message.
function replyReason(text) {
  const t = String(text == null ? '' : text).trim();
  return t && t.length <= 160 && !t.includes('<') ? t : '';
}

// Posts to the program: resolves the reply text when it answered 200, else
// rejects with its reason (empty when it gave none or could not be reached).
async function apiPost(url, body) {
  let r;
  try {
    r = await fetch(url, { method: 'POST', body: body == null ? undefined : body });
  } catch (e) {
    throw new Error('');
  }
  const text = await r.text().catch(() => '');
  if (!r.ok) throw new Error(replyReason(text) || 'error ' + r.status);
  return text;
}

// The same for a JSON reply; a reply that is not JSON counts as a failure.
async function apiPostJson(url, body) {
  const text = await apiPost(url, body);
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new Error('');
  }
}

// Posts one edit of game g (its position and the other query values).
function postEdit(path, g, params = {}, body) {
  let url = path + '?i=' + encodeURIComponent(g.i);
  for (const [k, v] of Object.entries(params)) url += '&' + k + '=' + encodeURIComponent(v);
  return apiPost(url, body);
}

function failToast(what, err) {
  const why = err && err.message ? err.message : '';
  toast(why ? what + ': ' + why : what);
}

// Redraws what shows g: its card or row, the home rows and the detail view.
function showEdit(g) {
  if (typeof redrawGame === 'function') redrawGame(g);
  else hook('render');
  if (detailShows(g)) updateDetailMeta(g);
}

// ---- Rename ------------------------------------------------------------------------

// Fills one of the page's dialog layers, labelled by its title element.
function fillDialog(id, titleId, html) {
  const ov = $(id);
  ov.setAttribute('role', 'dialog');
  ov.setAttribute('aria-modal', 'true');
  ov.setAttribute('aria-labelledby', titleId);
  ov.innerHTML = html;
}

function buildRenameDialog() {
  fillDialog('renameOv', 'renameTtl', '<div class="dlg renamedlg">' +
    '<h3 id="renameTtl" class="dlgTitle">Rename game</h3>' +
    '<p class="dlgMsg">This name is remembered across restarts.</p>' +
    '<input id="renameInput" class="field" type="text" autocomplete="off" spellcheck="false" aria-labelledby="renameTtl">' +
    '<button id="renameReset" class="linkbtn" type="button">Reset to original</button>' +
    '<div class="dlgBtns"><button id="renameCancel" class="btn ghost" type="button">Cancel</button>' +
    '<button id="renameSave" class="btn primary" type="button">Save</button></div></div>');
}

function openRename(g) {
  if (!g) return;
  closeRename();
  renameGame = g;
  const ov = $('renameOv');
  const input = $('renameInput');
  input.value = String(g.name == null ? '' : g.name);
  const ctl = new AbortController();
  const { signal } = ctl;
  renameCtl = ctl;
  $('renameSave').addEventListener('click', () => sendRename(input.value), { signal });
  $('renameReset').addEventListener('click', () => sendRename(''), { signal });
  $('renameCancel').addEventListener('click', closeRename, { signal });
  backdropCloser(ov, signal, closeRename);
  // Typing in the field never reaches the page's shortcuts.
  input.addEventListener('keydown', e => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      sendRename(input.value);
    }
  }, { signal });
  window.addEventListener('keydown', e => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    closeRename();
  }, { capture: true, signal });
  ov.classList.add('on');
  const t = setTimeout(() => { input.focus(); input.select(); }, 60);
  signal.addEventListener('abort', () => clearTimeout(t));
}

function closeRename() {
  if (renameCtl) renameCtl.abort();
  renameCtl = null;
  renameGame = null;
  const ov = $('renameOv');
  if (ov) ov.classList.remove('on');
  const input = $('renameInput');
  if (input) input.blur();
}

// An empty name gives the game its automatic name back.
async function sendRename(text) {
  let g = renameGame;
  if (!g || $('renameOv').classList.contains('busy')) return;
  const ov = $('renameOv');
  ov.classList.add('busy');
  g = detailFresh(g);
  try {
    const reply = await postEdit('/rename', g, {}, String(text).trim());
    const name = reply || g.name;
    g.name = name;
    toast('Renamed to ' + name);
  } catch (e) {
    failToast('Rename failed', e);
  } finally {
    ov.classList.remove('busy');
  }
  closeRename();
  showEdit(g);
}

// ---- Playtime --------------------------------------------------------------------------

// Seconds from an answer such as "12.5", "12,5", "12h 30m", "90m" or
// "2 h 15 m"; null when the answer is not wholly understood or negative.
function parsePlaytime(text) {
  const t = String(text == null ? '' : text).trim();
  let secs;
  if (/[hm]/i.test(t)) {
    const m = /^(?:(\d+(?:\.\d+)?)?\s*h)?\s*(?:(\d+(?:\.\d+)?)?\s*m)?$/i.exec(t);
    if (!m || (m[1] === undefined && m[2] === undefined)) return null;
    secs = Math.round(Number(m[1] || 0) * 3600 + Number(m[2] || 0) * 60);
  } else {
    // A comma is a decimal mark only in a plain number of hours.
    const m = /^-?\d+(?:\.\d+)?$/.exec(t.replace(',', '.'));
    if (!m) return null;
    secs = Math.round(Number(m[0]) * 3600);
  }
  return Number.isFinite(secs) && secs >= 0 ? secs : null;
}

async function editPlaytime(g) {
  if (!g) return;
  const hours = Math.round((Number(g.playtime) || 0) / 360) / 10;
  const answer = await askText('Playtime for ' + g.name + ' (hours, e.g. 12.5 or "12h 30m")', String(hours), 20);
  if (answer == null) return;
  const secs = parsePlaytime(answer);
  if (secs == null) {
    toast('Enter hours, e.g. 12.5 or 12h 30m');
    return;
  }
  g = detailFresh(g);
  const before = g.playtime;
  g.playtime = secs;
  showEdit(g);
  try {
    await postEdit('/setplaytime', g, { v: secs });
    toast('Playtime set to ' + durfmt(secs));
  } catch (e) {
    if (g.playtime === secs) g.playtime = before;
    showEdit(g);
    failToast('Could not set playtime', e);
  }
}

// ---- Launch options and background art ----------------------------------------------------

function optionPieces(text) {
  return String(text == null ? '' : text).split(',').map(s => s.trim()).filter(Boolean);
}

// The switches under the prompt's field: each shows whether its code is in
// the text and puts it in or takes it out.
function launchOptSwitches(input) {
  const row = document.createElement('div');
  row.className = 'optrow';
  const sync = () => {
    const have = new Set(optionPieces(input.value).map(s => s.toLowerCase()));
    for (const b of row.children) {
      const on = have.has(b.dataset.code);
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', String(on));
    }
  };
  for (const o of LAUNCH_OPTIONS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'optsw';
    b.dataset.code = o.code;
    b.title = o.tip;
    b.textContent = o.label;
    b.addEventListener('click', () => {
      const pieces = optionPieces(input.value);
      const kept = pieces.filter(p => p.toLowerCase() !== o.code);
      if (kept.length === pieces.length) kept.push(o.code);
      input.value = kept.join(', ').slice(0, input.maxLength > 0 ? input.maxLength : undefined);
      sync();
      input.focus();
    });
    row.append(b);
  }
  input.addEventListener('input', sync);
  sync();
  return { row, stop: () => input.removeEventListener('input', sync) };
}

function bgArtChanged(before, after) {
  const has = s => optionPieces(s).some(p => p.toLowerCase() === 'noscreenshot');
  return has(before) !== has(after);
}

async function saveLaunchOpts(g, text) {
  g = detailFresh(g);
  const before = g.launchopts || '';
  const stored = await postEdit('/setlaunchopts', g, {}, text);
  g.launchopts = stored;
  if (bgArtChanged(before, stored)) hook('loadBackground');
  showEdit(g);
  return stored;
}

async function openLaunchOpts(g) {
  if (!g) return;
  const input = $('promptInput');
  const asked = askText('Launch options', g.launchopts || '', 120, true);
  const sw = launchOptSwitches(input);
  input.after(sw.row);
  let answer;
  try {
    answer = await asked;
  } finally {
    sw.stop();
    sw.row.remove();
  }
  if (answer == null) return;
  try {
    const stored = await saveLaunchOpts(g, answer);
    toast(stored ? 'Launch options saved' : 'Launch options cleared');
  } catch (e) {
    failToast('Could not save launch options', e);
  }
}

async function toggleBgArt(g) {
  if (!g) return;
  const pieces = optionPieces(g.launchopts);
  const kept = pieces.filter(p => p.toLowerCase() !== 'noscreenshot');
  const show = kept.length !== pieces.length;
  if (!show) kept.push('noscreenshot');
  try {
    await saveLaunchOpts(g, kept.join(', '));
    toast('"' + g.name + '"' + (show ? ' can appear in background art again' : ' hidden from background art'));
  } catch (e) {
    failToast('Could not save that', e);
  }
}

// ---- Executable ------------------------------------------------------------------------------

async function chooseExe(g) {
  if (!g) return;
  let names = [];
  try {
    const r = await fetch('/exes?i=' + encodeURIComponent(g.i), { cache: 'no-store' });
    const list = r.ok ? await r.json() : [];
    names = Array.isArray(list) ? list.filter(n => typeof n === 'string' && n) : [];
  } catch (e) {
    names = [];
  }
  if (names.length <= 1) {
    toast('Only one executable in this folder');
    return;
  }
  showMenu(menuAt, names.map(n => ({ label: n, icon: 'file', run: () => setExe(g, n) })),
    { header: 'Choose executable', cls: 'gmenu' });
}

async function setExe(g, name) {
  g = detailFresh(g);
  try {
    await postEdit('/setexe', g, { name });
    toast('Executable set to ' + name);
  } catch (e) {
    failToast('Could not set executable', e);
  }
}

// ---- Finished and favourite marks -------------------------------------------------------------

async function toggleCompleted(g) {
  if (!g) return;
  g = detailFresh(g);
  const v = !g.completed;
  g.completed = v;
  showEdit(g);
  try {
    await postEdit('/setcompleted', g, { v: v ? '1' : '0' });
    toast(v ? 'Marked finished' : 'Marked not finished');
  } catch (e) {
    if (g.completed === v) g.completed = !v;
    showEdit(g);
    failToast('Could not save that', e);
  }
}

// The star of a card, row or season card: flips at once. A season card
// stands for all its games, which all take the new mark.
async function toggleFav(g, el) {
  if (!g) return;
  const games = g.isSeries ? (g.members || []).map(detailFresh) : [detailFresh(g)];
  if (!games.length) return;
  const v = !g.fav;
  const before = games.map(x => !!x.fav);
  g.fav = v;
  for (const x of games) x.fav = v;
  const star = el && el.querySelector ? (el.classList.contains('star') ? el : el.querySelector('.star')) : null;
  if (star) star.classList.toggle('on', v);
  const results = await Promise.allSettled(games.map(x => postEdit('/setfav', x, { v: v ? '1' : '0' })));
  let failed = null;
  results.forEach((res, k) => {
    if (res.status === 'fulfilled') return;
    failed = failed || res.reason;
    if (games[k].fav === v) games[k].fav = before[k];
  });
  if (failed) failToast('Could not save that', failed);
  // One redraw covers a season card too: it holds every member.
  showEdit(games[0]);
}

// ---- The game's web page -------------------------------------------------------------------------

async function openExt(g) {
  try {
    await postEdit('/extopen', detailFresh(g));
  } catch (e) {
    failToast('Could not open the web page', e);
  }
}

// The program keeps the address as it stored it (a scheme added, cut to its
// limit); the entry takes that, not the typed text.
async function setLink(g) {
  const answer = await askText('Link', g.link || '', 600);
  if (!answer) return;
  g = detailFresh(g);
  try {
    g.link = await postEdit('/setlink', g, {}, answer);
    toast('Saved');
  } catch (e) {
    failToast('Could not save the link', e);
  }
}

function ctrlShift(e) {
  if (!e || !e.ctrlKey || !e.shiftKey) return false;
  e.preventDefault();
  e.stopPropagation();
  return true;
}

// Ctrl+Shift+click opens the game's web page and does nothing else.
function extGesture(e, g) {
  if (!g || !ctrlShift(e)) return false;
  openExt(g);
  return true;
}

// Ctrl+Shift+right-click sets the game's web page.
function linkGesture(e, g) {
  if (!g || !ctrlShift(e)) return false;
  setLink(g);
  return true;
}

buildRenameDialog();
