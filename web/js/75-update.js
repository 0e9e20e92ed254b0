// Self-update on the page: the check and its result in the Updates pane, the
// dots and the once-per-load pop-up, the download with its progress card, the
// install question and the installing layer; and the first-run welcome.
// Everything the update server sends (versions, notes, errors) is set as text.

let updPopShown = false;
let updPoll = 0;     // the download's progress poll
let updStart = 0;    // when its ETA timer started

const UPD_WAIT = 'Please wait for the current task to finish';
const UPD_NO_START = 'Could not start the download';

// ---- Check ----------------------------------------------------------------------

async function checkUpdate(silent) {
  const body = $('updBody');
  if (!silent && body) {
    body.replaceChildren(updHint('Checking...'));
  }
  let info;
  try {
    const r = await fetch('/update_check');
    if (!r.ok) throw new Error(String(r.status));
    info = await r.json();
    if (!info || typeof info !== 'object' || Array.isArray(info)) throw new Error('bad reply');
  } catch (e) {
    info = { current: APP_VERSION, error: 'Could not check for updates' };
  }
  UPDATE_INFO = info;
  renderUpdate(info);
  applyUpdateBadge();
  if (info.newer === true && !info.error && !updPopShown) {
    updPopShown = true;
    showUpdatePopup(info);
  }
  return info;
}

function updHint(text, cls) {
  const el = document.createElement('div');
  el.className = 'sethint' + (cls ? ' ' + cls : '');
  el.textContent = text;
  return el;
}

// The pane's body for a check result (null: no check yet).
function renderUpdate(info) {
  const body = $('updBody');
  if (!body) return;
  if (!info) {
    body.replaceChildren(updHint('Check to see if a newer build is available.'));
    return;
  }
  if (info.error) {
    body.replaceChildren(updHint(String(info.error), 'upderr'));
    return;
  }
  if (info.newer !== true) {
    body.replaceChildren(updHint('You are on the latest version.'));
    return;
  }
  const card = document.createElement('div');
  card.className = 'updcard';
  const head = document.createElement('div');
  head.className = 'updhead';
  head.textContent = 'Version ' + String(info.latest == null ? '' : info.latest) + ' is available';
  card.append(head);
  if (info.notes) {
    const notes = document.createElement('div');
    notes.className = 'updnotes';
    notes.textContent = String(info.notes);  // white-space keeps the line breaks
    card.append(notes);
  }
  const size = Number(info.size) || 0;
  if (size > 0) {
    const s = document.createElement('div');
    s.className = 'updsize';
    s.textContent = 'Download size ' + fmtSize(size);
    card.append(s);
  }
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.id = 'btnDlUpd';
  btn.className = 'btn primary small';
  btn.textContent = 'Download & install';
  btn.addEventListener('click', () => downloadUpdate(info));
  card.append(btn);
  body.replaceChildren(card);
}

// ---- Dots and pop-up -----------------------------------------------------------

function applyUpdateBadge() {
  // The account chip carries a dot of its own, added once it exists.
  const chip = $('acctBtn');
  if (chip && !chip.querySelector('.updot')) {
    const dot = document.createElement('span');
    dot.className = 'updot';
    dot.title = 'An update is available';
    chip.append(dot);
  }
  const on = !!(UPDATE_INFO && UPDATE_INFO.newer === true && !UPDATE_INFO.error);
  for (const el of document.querySelectorAll('.updot')) el.classList.toggle('on', on);
}

function showUpdatePopup(info) {
  if ($('updPop')) return;
  const pop = document.createElement('div');
  pop.id = 'updPop';
  pop.className = 'updpop';
  pop.innerHTML = '<div class="updpopIco">' + icon('download') + '</div>' +
    '<div class="updpopText"><b>Update available</b><span class="updpopSub"></span></div>' +
    '<button id="updPopInstall" class="btn primary small" type="button">Install</button>' +
    '<button id="updPopClose" class="updpopX" type="button" title="Dismiss">×</button>';
  pop.querySelector('.updpopSub').textContent = 'Version ' + String(info && info.latest != null ? info.latest : '') + ' is ready.';
  document.body.append(pop);
  requestAnimationFrame(() => requestAnimationFrame(() => pop.classList.add('on')));
  $('updPopInstall').addEventListener('click', () => {
    pop.remove();
    openUpdatesPane();
  });
  $('updPopClose').addEventListener('click', () => {
    pop.classList.remove('on');
    setTimeout(() => pop.remove(), 300);
  });
}

// The Updates pane of the settings drawer.
function openUpdatesPane() {
  hook('openSettingsDrawer');
  hook('setPane', 'updates');
}

// ---- Download ------------------------------------------------------------------

function updFollowingJob() {
  return (typeof jobPoll !== 'undefined' && !!jobPoll) || !!updPoll;
}

async function downloadUpdate(info) {
  if (updFollowingJob()) {
    toast(UPD_WAIT);
    return;
  }
  let rep;
  try {
    const r = await fetch('/update_download', { method: 'POST' });
    rep = await r.json();
    if (!rep || typeof rep !== 'object') throw new Error('bad reply');
  } catch (e) {
    toast(UPD_NO_START);
    return;
  }
  if (rep.state !== 'started') {
    if (rep.state === 'uptodate') {
      UPDATE_INFO = Object.assign({}, UPDATE_INFO || info || {}, { newer: false });
      renderUpdate(UPDATE_INFO);
      applyUpdateBadge();
      toast('Already up to date');
    } else if (rep.state === 'busy') {
      toast(UPD_WAIT);
    } else {
      toast(rep.error ? String(rep.error) : UPD_NO_START);
    }
    return;
  }
  const version = info && info.latest ? info.latest : rep.latest;
  updCard('Downloading update', 'VYR Library ' + String(version == null ? '' : version));
  updStart = Date.now();
  updPoll = setInterval(pollDownload, 350);
}

// The progress card: the shared job card's look, in an element of its own.
function updCard(title, name) {
  let el = $('updJob');
  if (!el) {
    el = document.createElement('div');
    el.id = 'updJob';
    el.className = 'jobcard updjob';
    el.innerHTML = '<div class="updjobHead"><b id="updJobTitle"></b><span id="updJobPct"></span></div>' +
      '<div id="updJobName" class="updjobName"></div>' +
      '<div class="updjobBar"><div id="updJobFill" class="updjobFill"></div></div>' +
      '<div id="updJobEta" class="updjobEta"></div>';
    document.body.append(el);
  }
  $('updJobTitle').textContent = title;
  $('updJobName').textContent = name;
  updFill(0, 'Preparing...');
  el.classList.add('on');
}

function updFill(pct, eta) {
  $('updJobFill').style.width = pct + '%';
  $('updJobPct').textContent = pct + '%';
  $('updJobEta').textContent = eta;
}

async function pollDownload() {
  let j;
  try {
    const r = await fetch('/archiveprogress');
    j = await r.json();
  } catch (e) {
    return;
  }
  if (!updPoll || !j) return;
  if (j.state === 'done') {
    clearInterval(updPoll);
    updPoll = 0;
    updFill(100, '');
    const error = j.error ? String(j.error) : '';
    setTimeout(() => {
      const el = $('updJob');
      if (el) el.classList.remove('on');
      if (error) toast(error);
      else installDownloaded();
    }, 350);
    return;
  }
  const total = Number(j.total) || 0;
  if (j.state !== 'downloading' || total <= 0) return;
  const pct = Math.max(0, Math.min(100, Math.round((Number(j.done) || 0) / total * 100)));
  const elapsed = (Date.now() - updStart) / 1000;
  const left = pct > 3 ? Math.max(0, elapsed / (pct / 100) - elapsed) : 0;
  if (j.name) $('updJobName').textContent = String(j.name);
  updFill(pct, left > 1 ? '~' + durfmt(left) + ' left' : '');
}

// ---- Install -------------------------------------------------------------------

async function installDownloaded() {
  const yes = await confirmAsk('The update downloaded. Install it now? VYR Library will close and reopen automatically.',
    'Install & restart');
  if (!yes) {
    toast('Update ready. Click Download & install again when you want it.');
    return;
  }
  let ov = $('updApplyOv');
  if (!ov) {
    ov = document.createElement('div');
    ov.id = 'updApplyOv';
    ov.className = 'updapplyov';
    ov.innerHTML = '<div class="updring"></div><div class="updapplyT">Installing update...</div>' +
      '<div class="updapplyS">VYR Library will close and reopen in a moment.</div>';
    document.body.append(ov);
  }
  // The program ends shortly after it accepts; a refusal keeps it running,
  // so the layer goes and the reason shows.
  let failure = '';
  try {
    const r = await fetch('/update_apply', { method: 'POST' });
    if (!r.ok) {
      let rep = null;
      try { rep = await r.json(); } catch (e) { rep = null; }
      failure = rep && rep.error ? String(rep.error) : 'The update could not be installed';
    }
  } catch (e) {
    return;  // the program is going away with the connection
  }
  if (failure) {
    ov.remove();
    toast(failure);
  }
}

// ---- Welcome ---------------------------------------------------------------------

const ONBOARD_POINTS = [
  ['Add your games', 'Drop game folders into the VYR Library folder, or add extra folders in Settings > Library. They are detected automatically.'],
  ['Make it yours', 'Rename, favourite, tag and group games into seasons. Right-click any game for everything else.'],
  ['Play with friends', 'Optional: sign in from Settings > Account to see when friends are online and what they are playing.'],
];

function showOnboarding() {
  if ($('onboardOv')) return;
  const ov = document.createElement('div');
  ov.id = 'onboardOv';
  ov.className = 'onboardov';
  ov.innerHTML = '<div class="onbCard" role="dialog" aria-modal="true" aria-labelledby="onbTtl">' +
    '<img class="onbIcon" src="/icon.png" alt="">' +
    '<h2 id="onbTtl">Welcome to VYR Library</h2>' +
    '<p class="onbSub">Your whole game library, in one window.</p>' +
    '<ol class="onbList">' + ONBOARD_POINTS.map((p, i) =>
      '<li><span class="onbNum">' + (i + 1) + '</span><div><b>' + esc(p[0]) + '</b><span>' + esc(p[1]) + '</span></div></li>').join('') +
    '</ol><button id="onbGo" class="btn primary onbGo" type="button">Get started</button></div>';
  document.body.append(ov);
  requestAnimationFrame(() => requestAnimationFrame(() => ov.classList.add('on')));
  $('onbGo').addEventListener('click', () => {
    PREFS.onboarded = true;
    savePrefs();
    ov.classList.remove('on');
    setTimeout(() => ov.remove(), 320);
  }, { once: true });
}
