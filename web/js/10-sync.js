// Keeping the page in step with the program: library reloads, the live state
// poll, the heartbeat, recovery after sleep and the wait for a late scan.

// Replaces the content of GAMES, keeping the array every view holds.
function replaceGames(list) {
  GAMES.length = 0;
  if (Array.isArray(list)) for (const g of list) GAMES.push(g);
}

// Re-points an open detail view at the fresh entry of its game, or closes it.
function repointDetail() {
  if (!detailGame) return;
  const fresh = GAMES.find(g => g.key === detailGame.key);
  if (!fresh) {
    hook('closeDetail');
    detailGame = null;
    return;
  }
  const shotsChanged = fresh.shots !== detailGame.shots;
  detailGame = fresh;
  hook('updateDetailMeta', fresh);
  if (shotsChanged) hook('renderShots', fresh);
}

// ---- Reloading the library ---------------------------------------------------

let refreshBusy = false;

async function refreshLibrary(silent) {
  if (silent && refreshBusy) return;
  refreshBusy = true;
  const spin = silent ? null : $('btnRefreshLib');
  if (spin) spin.classList.add('spin');
  try {
    const r = await fetch('/refresh', { method: 'POST' });
    if (!r.ok) throw new Error('refresh ' + r.status);
    const list = await r.json();
    if (!Array.isArray(list)) throw new Error('refresh: not a list');
    replaceGames(list);
    hook('render');
    repointDetail();
    if (!silent) toast('Library refreshed, ' + NUM.int(GAMES.length) + ' games');
  } catch (e) {
    if (!silent) toast('Refresh failed');
  } finally {
    refreshBusy = false;
    if (spin) setTimeout(() => spin.classList.remove('spin'), 600);
  }
}

// Folders that appeared or vanished while the user was elsewhere show up when
// the window comes back; a burst of focus events causes one reload.
let focusRefreshAt = -Infinity;

function focusRefresh() {
  if (document.body.classList.contains('lib-loading')) return;
  const now = performance.now();
  if (now - focusRefreshAt < 4000) return;
  focusRefreshAt = now;
  refreshLibrary(true);
}

// ---- Live state -------------------------------------------------------------

let stateTimer = 0;
let libverSeen = null;
let sessionSeen = null;

async function getJson(url) {
  const r = await fetch(url, { cache: 'no-store' });
  if (!r.ok) throw new Error(url + ' ' + r.status);
  return r.json();
}

// Sub-lines and running marks of the drawn cards and rows, changed in place.
function refreshLiveBits(runningChanged) {
  for (const el of grid.querySelectorAll('[data-i]')) {
    if (el.dataset.series !== undefined) continue;
    const g = GAMES[Number(el.dataset.i)];
    if (!g) continue;
    const sub = el.querySelector('.sub');
    if (sub) sub.textContent = subText(g);
    el.classList.toggle('playing', !!g.running);
  }
  hook('updateStats');
  if (runningChanged) hook('renderJumpback');
  if (detailGame) hook('updateDetailMeta', detailGame);
}

async function pollState() {
  try {
    const lv = await getJson('/libver');
    if (libverSeen === null) {
      libverSeen = lv.v;
    } else if (lv.v !== libverSeen) {
      libverSeen = lv.v;
      refreshLibrary(true);
      return;
    }

    const state = await getJson('/state');
    let updatedChanged = false;
    let runningChanged = false;
    let stopped = false;
    for (const s of Array.isArray(state) ? state : []) {
      const g = GAMES[s.i];
      if (!g) continue;
      const wasRunning = !!g.running;
      if (!!g.updated !== !!s.updated) updatedChanged = true;
      if (wasRunning !== !!s.running) runningChanged = true;
      if (wasRunning && !s.running) stopped = true;
      g.playtime = s.playtime;
      g.played = s.played;
      g.size = s.size;
      g.updated = s.updated;
      g.running = s.running;
    }
    // A finished game changes playtime and order: reload quietly.
    if (stopped) refreshLibrary(true);
    if (updatedChanged) {
      hook('render');
      return;
    }
    refreshLiveBits(runningChanged);

    const sess = await getJson('/session');
    const id = (sess && Number(sess.id)) || 0;
    if (sessionSeen === null) {
      sessionSeen = id;
    } else if (id && id !== sessionSeen) {
      sessionSeen = id;
      toast('You played ' + sess.name + ' for ' + durfmt(sess.dur));
    }
  } catch (e) {
    // The next pass tries again.
  }
}

// Every 3 s while a game runs, else every 15 s.
function scheduleState() {
  clearTimeout(stateTimer);
  const delay = GAMES.some(g => g && g.running) ? 3000 : 15000;
  stateTimer = setTimeout(async () => {
    stateTimer = 0;
    await pollState();
    if (!stateTimer) scheduleState();
  }, delay);
}

// ---- Heartbeat ------------------------------------------------------------------

// The program's watchdogs keep it alive only while the page pings.
function ping() {
  fetch('/ping', { method: 'POST' }).catch(() => {});
}

function startHeartbeat() {
  ping();
  setInterval(ping, 2000);
}

// ---- Recovery after sleep -------------------------------------------------------

let wakeCheckAt = Date.now();
let wakeReloading = false;

// A gap far beyond the 60 s that a hidden page's timers are throttled to
// means the machine slept: start over from a fresh page.
function wakeCheck() {
  const now = Date.now();
  const gap = now - wakeCheckAt;
  wakeCheckAt = now;
  if (gap > 90000 && !wakeReloading) {
    wakeReloading = true;
    location.reload();
  }
}

// Brings back a render surface that went blank while the window was away.
function repaint() {
  document.body.style.opacity = '0.999';
  requestAnimationFrame(() => { document.body.style.opacity = ''; });
}

function onComeBack() {
  wakeCheck();
  repaint();
  focusRefresh();
}

function startWakeWatch() {
  setInterval(wakeCheck, 15000);
  window.addEventListener('focus', onComeBack);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') onComeBack();
  });
}

// ---- Late library scan ---------------------------------------------------------

// The page was served before the first scan finished: cover it with the
// loading screen and draw the library as soon as the list is ready.
function waitForLibrary() {
  document.body.classList.add('lib-loading');
  const poll = async () => {
    let delay = 350;
    try {
      const j = await getJson('/list');
      if (j && j.ready) {
        replaceGames(j.games);
        LIBREADY = true;
        document.body.classList.remove('lib-loading');
        hook('buildFacets');
        hook('render');
        hook('renderJumpback');
        hook('updateStats');
        hook('renderCollbar');
        return;
      }
    } catch (e) {
      delay = 600;
    }
    setTimeout(poll, delay);
  };
  poll();
}
