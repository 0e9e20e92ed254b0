// Game detail view: opening and closing, the hero with its header art, the
// fact line, the play button with launch, stop and the launch splash, and
// header repositioning. The ABOUT block, tracker and sessions live in
// 31-detailabout.js, the screenshot strip and lightbox in 32-detailshots.js.

// Header crop being edited: focus point in percent and zoom factor.
let adjusting = false;
let adjPos = [50, 35];
let adjZoom = 1;
let adjDrag = null;

let splashTimer = 0;
let splashResetTimer = 0;

// Whether the shown game was running at the last redraw: a game that stops
// while its page is open brings a new session with it.
let detailWasRunning = false;
// Games whose launch request is still on its way: a double click starts one.
const detailLaunching = new Set();
let detailHeroToken = 0;
let detailGlowObs = null;
let detailMetaHtml = '';

// ---- Small helpers ------------------------------------------------------------

function detailArtUrl(g, role) {
  return '/art?i=' + encodeURIComponent(g.i) + '&role=' + role + '&v=' + (Number(g.artv) || 0);
}

function detailShows(g) {
  return !!(g && detailGame && g.key === detailGame.key);
}

// The entry of the game in the current list: positions change with every scan,
// so anything sent later than the click asks for the entry by key again.
function detailFresh(g) {
  return (g && GAMES.find(x => x && x.key === g.key)) || g;
}

function detailPost(path, body) {
  return fetch(path, { method: 'POST', body: body == null ? undefined : body });
}

function knownStatus(code) {
  return typeof code === 'string' && Object.hasOwn(STATUS, code) ? code : '';
}

function clampNum(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

// The game's launch options as a set of trimmed, lower-case codes.
function gameOpts(g) {
  const out = new Set();
  for (const piece of String((g && g.launchopts) || '').split(',')) {
    const code = piece.trim().toLowerCase();
    if (code) out.add(code);
  }
  return out;
}

// The glow colour of a game without a computed one: from its name's hue.
function detailHueGlow(name) {
  const h = (hue(name) % 360) / 360;
  const s = 0.72;
  const l = 0.62;
  const q2 = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q2;
  const ch = t => {
    t = (t + 1) % 1;
    if (t < 1 / 6) return p + (q2 - p) * 6 * t;
    if (t < 1 / 2) return q2;
    if (t < 2 / 3) return p + (q2 - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [ch(h + 1 / 3), ch(h), ch(h - 1 / 3)].map(v => Math.round(v * 255)).join(',');
}

// ---- Opening and closing ------------------------------------------------------

function openDetail(g) {
  if (!g) return;
  // A folded season card stands for its primary member.
  g = GAMES.find(x => x && x.key === g.key) || g;
  if (typeof detailFlushNotes === 'function') detailFlushNotes();
  if (adjusting) leaveAdjust();
  closeDetailMenu();
  if (typeof closeLightbox === 'function') closeLightbox();

  detailGame = g;
  detailWasRunning = !!g.running;
  detailMetaHtml = '';
  const view = $('detail');
  view.scrollTop = 0;
  onDetailScroll();
  setHero(g);
  updateDetailMeta(g);
  hook('renderDetailNotes', g);
  hook('renderDetailStatus', g);
  hook('renderColls', g);
  hook('renderDetailTags', g);
  hook('renderTracker', g);
  hook('renderGamePrivacy', g);
  hook('renderShots', g);
  hook('loadGameSessions', g, true);
  document.body.classList.add('detail-open');
  view.setAttribute('aria-hidden', 'false');
}

function closeDetail() {
  if (adjusting) leaveAdjust();
  if (typeof detailFlushNotes === 'function') detailFlushNotes();
  closeDetailMenu();
  hook('hideTagSuggestions');
  hook('clearSessionReloads');
  const view = $('detail');
  if (view.contains(document.activeElement)) document.activeElement.blur();
  document.body.classList.remove('detail-open');
  view.setAttribute('aria-hidden', 'true');
  detailGame = null;
}

// ---- Fact line and play button ---------------------------------------------------

function updateDetailMeta(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  $('dTitle').textContent = g.name;

  const chips = [];
  if (g.running) chips.push('<span class="dchip live"><i class="pulse"></i>Playing now</span>');
  if (g.archived) chips.push('<span class="dchip">' + icon('box') + 'Archived</span>');
  const st = knownStatus(g.status);
  if (st) {
    chips.push('<span class="dchip status" style="--sc:' + STATUS[st].color + '"><i class="dsdot"></i>' +
      esc(STATUS[st].label) + '</span>');
  }
  if (g.engine) chips.push('<span class="dpill">' + esc(g.engine) + '</span>');
  if (g.version) chips.push('<span class="dpill">' + esc(g.version) + '</span>');
  if (g.completed === true && st !== 'completed') chips.push('<span class="dchip done">' + icon('check') + 'Finished</span>');
  if (g.urm) chips.push('<span class="dpill mod">URM</span>');
  if (g.unren) chips.push('<span class="dpill mod">UnRen</span>');

  const facts = [ago(g.played), playfmt(g.playtime)];
  const size = fmtSize(g.size);
  if (g.archived) {
    if (size) facts.push(size + ' archived');
  } else {
    const n = Number(g.shots) || 0;
    facts.push(NUM.int(n) + ' screenshot' + (n === 1 ? '' : 's'));
    if (size) facts.push(size);
  }
  const sep = '<i class="msep" aria-hidden="true"></i>';
  // Each fact carries the dot before it, so a wrapped line never ends in one.
  const html = (chips.length ? '<span class="dchips">' + chips.join('') + '</span>' : '') +
    facts.map((f, k) => '<span class="fact">' + (k || chips.length ? sep : '') + esc(f) + '</span>').join('');
  // Redrawn on every state poll: leave the line alone when nothing changed,
  // so the running pulse keeps its rhythm.
  if (html !== detailMetaHtml) {
    $('dMeta').innerHTML = html;
    detailMetaHtml = html;
  }

  if (detailWasRunning && !g.running) hook('reloadSessionsSoon', g);
  detailWasRunning = !!g.running;
  hook('updateHeroProg', g);
  renderPlayBtn(g);
}

function renderPlayBtn(g) {
  g = g || detailGame;
  const b = $('dPlay');
  if (!b || !detailShows(g)) return;
  let cls = 'btn primary';
  let label = 'Play';
  let ic = icon('play', 'fill');
  if (g.archived) {
    label = 'Restore & play';
    ic = icon('refresh');
  } else if (g.running) {
    cls = 'btn stop';
    label = 'Stop';
    ic = icon('stop', 'fill');
  }
  b.className = cls + ' dplay';
  b.innerHTML = ic + '<span>' + esc(label) + '</span>';
}

function onPlayClick() {
  const g = detailGame;
  if (!g) return;
  if (g.running && !g.archived) stopGame(g);
  else launch(g);
}

// ---- Launch and stop -------------------------------------------------------------

async function launch(g) {
  if (!g) return;
  g = detailFresh(g);
  if (g.archived) {
    if (typeof restoreGame === 'function') restoreGame(g, true);
    else toast('Could not restore ' + g.name);
    return;
  }
  if (detailLaunching.has(g.key)) return;
  detailLaunching.add(g.key);
  const opts = gameOpts(g);
  if (opts.has('nointro')) toast('Launching ' + g.name);
  else showSplash(g);
  try {
    let r;
    try {
      r = await detailPost('/launch?i=' + encodeURIComponent(g.i));
    } catch (e) {
      throw new Error('the program did not answer');
    }
    if (!r.ok) throw new Error((await r.text().catch(() => '')) || 'error ' + r.status);
    if (!opts.has('private')) {
      g.played = nowSecs();
      g.running = true;
      scheduleState();
    }
    g.updated = false;
    if (detailShows(g)) updateDetailMeta(g);
    hook('render');
  } catch (e) {
    hideSplash();
    toast('Could not launch: ' + (e && e.message ? e.message : String(e)));
  } finally {
    detailLaunching.delete(g.key);
  }
}

async function stopGame(g) {
  if (!g) return;
  const yes = await confirmAsk('Force close ' + g.name + '? Any unsaved progress will be lost.', 'Force close');
  if (!yes) return;
  g = detailFresh(g);
  let res = null;
  try {
    const r = await detailPost('/stopgame?i=' + encodeURIComponent(g.i));
    res = await r.json().catch(() => null);
    if (res && !r.ok) res.ok = false;
  } catch (e) {
    res = null;
  }
  if (res && res.ok === true) {
    g.running = false;
    if (detailShows(g)) updateDetailMeta(g);
    hook('refreshLiveBits', true);
    toast(g.name + ' stopped');
    scheduleState();
    // The game's timer notices the end within a tick and then publishes the
    // session: look once more shortly after, instead of 15 s later.
    setTimeout(() => hook('pollState'), 2600);
    return;
  }
  toast((res && typeof res.reason === 'string' && res.reason) || 'Could not close the game.');
}

// ---- Launch splash -------------------------------------------------------------------

function showSplash(g) {
  const ov = $('splashOv');
  const logo = $('splashLogo');
  const title = $('splashTitle');
  clearTimeout(splashTimer);
  clearTimeout(splashResetTimer);
  ov.classList.remove('out', 'sweep');
  if (g.art) {
    const u = esc(detailArtUrl(g, 'logo'));
    logo.className = 'splashlogo img';
    logo.innerHTML = '<img class="grey" alt="" src="' + u + '"><img class="col" alt="" src="' + u + '">';
    title.textContent = g.name;
    title.hidden = false;
  } else {
    // Without logo art the name itself is the logo.
    logo.className = 'splashlogo text';
    logo.innerHTML = '<span class="grey">' + esc(g.name) + '</span><span class="col" aria-hidden="true">' +
      esc(g.name) + '</span>';
    title.textContent = '';
    title.hidden = true;
  }
  ov.classList.add('on');
  requestAnimationFrame(() => ov.classList.add('sweep'));
  splashTimer = setTimeout(hideSplash, 2900);
}

function hideSplash() {
  clearTimeout(splashTimer);
  splashTimer = 0;
  const ov = $('splashOv');
  if (!ov.classList.contains('on')) return;
  ov.classList.add('out');
  clearTimeout(splashResetTimer);
  splashResetTimer = setTimeout(() => ov.classList.remove('on', 'out', 'sweep'), 320);
}

// ---- Hero -----------------------------------------------------------------------------

function setHero(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const hero = $('hero');
  const art = $('heroArt');
  const token = ++detailHeroToken;
  art.className = 'heroart';
  art.removeAttribute('style');
  art.textContent = '';

  const generated = () => {
    hero.classList.add('no-image');
    art.className = 'heroart gen on';
    art.removeAttribute('style');
    genStyle(art, g.name);
    art.innerHTML = '<span class="heroini">' + esc(initials(g.name)) + '</span>';
  };

  if (g.header) {
    hero.classList.remove('no-image');
    const url = detailArtUrl(g, 'header');
    art.style.backgroundImage = 'url("' + url + '")';
    applyHeroCrop(...detailStoredCrop(g));
    const probe = new Image();
    probe.onload = () => { if (token === detailHeroToken) art.classList.add('on'); };
    probe.onerror = () => { if (token === detailHeroToken) generated(); };
    probe.src = url;
  } else {
    generated();
  }

  // The glow colour tints the hero and colours its completion bar. It may
  // arrive later (computed from the picture): a stand-in element takes it,
  // and it reaches the hero only while the same game is shown.
  hero.style.setProperty('--gc', detailHueGlow(g.name));
  if (detailGlowObs) detailGlowObs.disconnect();
  detailGlowObs = null;
  if (typeof applyGlow === 'function') {
    const holder = document.createElement('i');
    const take = () => {
      const c = holder.style.getPropertyValue('--gc').trim();
      if (c && token === detailHeroToken) hero.style.setProperty('--gc', c);
      return !!c;
    };
    try {
      applyGlow(holder, g);
      if (!take()) {
        detailGlowObs = new MutationObserver(() => { if (take() && detailGlowObs) detailGlowObs.disconnect(); });
        detailGlowObs.observe(holder, { attributes: true, attributeFilter: ['style'] });
      }
    } catch (e) { /* the hue colour stays */ }
  }
}

function detailStoredCrop(g) {
  const p = Array.isArray(g.headerpos) && g.headerpos.length === 2 ? g.headerpos.map(Number) : [50, 35];
  const x = Number.isFinite(p[0]) ? clampNum(p[0], 0, 100) : 50;
  const y = Number.isFinite(p[1]) ? clampNum(p[1], 0, 100) : 35;
  const z = clampNum(Number(g.headerzoom) || 1, 1, 3);
  return [x, y, z];
}

// The header as a cover-sized background at x% y%, scaled around that point
// when zoomed. A zoom of 1.01 or less counts as none.
function applyHeroCrop(x, y, z) {
  const art = $('heroArt');
  if (art.classList.contains('gen')) return;
  art.style.backgroundPosition = x + '% ' + y + '%';
  if (z > 1.01) {
    art.style.transformOrigin = x + '% ' + y + '%';
    art.style.transform = 'scale(' + z + ')';
    art.classList.add('zoomed');
  } else {
    art.style.transformOrigin = '';
    art.style.transform = '';
    art.classList.remove('zoomed');
  }
}

// ---- Header repositioning ---------------------------------------------------------------

function enterAdjust() {
  const g = detailGame;
  if (!g || adjusting || !g.header || g.archived) return;
  const [x, y, z] = detailStoredCrop(g);
  adjusting = true;
  adjPos = [x, y];
  adjZoom = z;
  adjDrag = null;
  $('adjZoomRange').value = String(adjZoom);
  $('detail').scrollTop = 0;
  $('hero').classList.add('adjust');
  document.body.classList.add('dv-adjusting');
  $('heroInfo').inert = true;
  $('dactions').inert = true;
  applyHeroCrop(adjPos[0], adjPos[1], adjZoom);
}

function leaveAdjust() {
  adjusting = false;
  adjDrag = null;
  $('hero').classList.remove('adjust');
  document.body.classList.remove('dv-adjusting');
  $('heroInfo').inert = false;
  $('dactions').inert = false;
  if (detailGame && detailGame.header) applyHeroCrop(...detailStoredCrop(detailGame));
}

function saveAdjust() {
  const g = detailGame;
  if (!g || !adjusting) return;
  const x = Math.round(clampNum(adjPos[0], 0, 100) * 10) / 10;
  const y = Math.round(clampNum(adjPos[1], 0, 100) * 10) / 10;
  const z = Math.round(clampNum(adjZoom, 1, 3) * 100) / 100;
  g.headerpos = [x, y];
  g.headerzoom = z > 1.01 ? z : 1;
  leaveAdjust();
  detailPost('/setheaderpos?i=' + encodeURIComponent(g.i) + '&x=' + x.toFixed(1) + '&y=' + y.toFixed(1) +
    '&z=' + z.toFixed(2)).catch(() => {});
  toast('Header artwork saved');
}

function setAdjZoom(z) {
  adjZoom = Math.round(clampNum(z, 1, 3) * 100) / 100;
  $('adjZoomRange').value = String(adjZoom);
  applyHeroCrop(adjPos[0], adjPos[1], adjZoom);
}

// In the cinematic layout the header fills the window, so the whole first
// screen counts as the hero; in the classic one only the band does.
function inHeroArea(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest('#adjustBar')) return false;
  if (target.closest('#hero')) return true;
  return document.body.classList.contains('dv-cinematic') && !!target.closest('#dTop') &&
    !target.closest('#dactions');
}

function onHeroContext(e) {
  // The action row stands for the game itself: its own menu. (The header
  // around it keeps its reposition menu.)
  if (!adjusting && detailGame && e.target instanceof Element && e.target.closest('#dactions')) {
    e.preventDefault();
    hook('openMenu', e, detailGame);
    return;
  }
  if (adjusting || !inHeroArea(e.target)) return;
  const g = detailGame;
  if (!g || !g.header || g.archived) return;
  e.preventDefault();
  openDetailMenu(e, [{ label: 'Reposition header', icon: 'image', run: enterAdjust }]);
}

function onHeroPointerDown(e) {
  if (!adjusting || e.button !== 0 || !inHeroArea(e.target)) return;
  e.preventDefault();
  // The frame of the picture, not the picture itself, which is scaled when zoomed.
  const r = $('heroArt').parentElement.getBoundingClientRect();
  adjDrag = { id: e.pointerId, sx: e.clientX, sy: e.clientY, px: adjPos[0], py: adjPos[1],
    w: Math.max(1, r.width), h: Math.max(1, r.height) };
  try { e.currentTarget.setPointerCapture(e.pointerId); } catch (err) { /* drag without capture */ }
  $('hero').classList.add('dragging');
}

function onHeroPointerMove(e) {
  if (!adjDrag || e.pointerId !== adjDrag.id) return;
  adjPos = [
    clampNum(adjDrag.px - (e.clientX - adjDrag.sx) / adjDrag.w * 100, 0, 100),
    clampNum(adjDrag.py - (e.clientY - adjDrag.sy) / adjDrag.h * 100, 0, 100),
  ];
  applyHeroCrop(adjPos[0], adjPos[1], adjZoom);
}

function onHeroPointerUp(e) {
  if (!adjDrag || e.pointerId !== adjDrag.id) return;
  adjDrag = null;
  $('hero').classList.remove('dragging');
}

function onHeroWheel(e) {
  if (!adjusting || !inHeroArea(e.target)) return;
  e.preventDefault();
  if (e.deltaY) setAdjZoom(adjZoom + (e.deltaY < 0 ? 0.08 : -0.08));
}

// ---- The view's own pop-up menu (hero and screenshots) ---------------------------------

// The shared pop-up menu (40-menu.js) with the view's entries.
function openDetailMenu(e, items) {
  showMenu(e, items, { h: 44 * items.length });
}

function closeDetailMenu() {
  hook('closeMenu');
}

// Past the first screen the sections cover the header, which then stops
// painting.
function onDetailScroll() {
  const view = $('detail');
  // The full-window header stops at the scroll bar.
  const sbw = Math.max(0, view.offsetWidth - view.clientWidth) + 'px';
  if (view.style.getPropertyValue('--sbw') !== sbw) view.style.setProperty('--sbw', sbw);
  const top = $('dTop').offsetHeight;
  view.classList.toggle('past-hero', view.scrollTop >= top);
}

// ---- Keys ---------------------------------------------------------------------------------

// Layers over the view that take Escape for themselves.
function detailCovered() {
  return !!document.querySelector('.ov.on, #setOv.on, #lockOv.on, #paletteOv.on, #lb.on, #menu.on');
}

// Escape leaves a text field first, then reposition mode, then the view.
// The lightbox handles its own keys before this runs.
function onDetailKey(e) {
  if (e.key !== 'Escape' || e.defaultPrevented) return;
  if (!document.body.classList.contains('detail-open') || detailCovered()) return;
  const a = document.activeElement;
  if (a && a.matches('#dNotes, #dTagInput, #dRouteInput')) {
    a.blur();
  } else if (adjusting) {
    leaveAdjust();
  } else {
    closeDetail();
  }
  e.preventDefault();
}

// ---- Wiring -------------------------------------------------------------------------------

function wireDetail() {
  $('backBtn').addEventListener('click', closeDetail);
  $('dPlay').addEventListener('click', onPlayClick);
  $('dFolder').addEventListener('click', () => {
    if (detailGame) detailPost('/openfolder?i=' + encodeURIComponent(detailGame.i)).catch(() => {});
  });
  const top = $('dTop');
  top.addEventListener('contextmenu', onHeroContext);
  top.addEventListener('pointerdown', onHeroPointerDown);
  top.addEventListener('pointermove', onHeroPointerMove);
  top.addEventListener('pointerup', onHeroPointerUp);
  top.addEventListener('pointercancel', onHeroPointerUp);
  top.addEventListener('wheel', onHeroWheel, { passive: false });
  $('adjZoomRange').addEventListener('input', e => setAdjZoom(Number(e.target.value)));
  $('adjCancel').addEventListener('click', leaveAdjust);
  $('adjSave').addEventListener('click', saveAdjust);
  document.addEventListener('keydown', onDetailKey);
  $('detail').addEventListener('scroll', onDetailScroll, { passive: true });
  window.addEventListener('resize', () => { if (detailGame) onDetailScroll(); });
  renderPlayBtn(null);
}

wireDetail();
