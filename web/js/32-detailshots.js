// Detail view, screenshots: the strip of lazily made thumbnails, the
// full-size lightbox, and choosing a screenshot as header or logo.

// Lightbox: the full-size screenshot URLs and the one shown.
let lbShots = [];
let lbIndex = 0;

function detailShotUrl(g, n) {
  return '/shot?i=' + encodeURIComponent(g.i) + '&n=' + n + '&k=' + encodeURIComponent(g.key);
}

// ---- Strip ----------------------------------------------------------------------

// Screenshots the view offers: none while the game is archived.
function detailShotCount(g) {
  return g.archived ? 0 : Math.max(0, Math.floor(Number(g.shots) || 0));
}

function renderShots(g) {
  g = g || detailGame;
  if (!detailShows(g)) return;
  const strip = $('shots');
  const n = detailShotCount(g);
  $('shotsH').textContent = n ? 'SCREENSHOTS · ' + NUM.int(n) : 'SCREENSHOTS';
  strip.scrollLeft = 0;
  if (g.archived || !n) {
    strip.classList.add('noshots');
    strip.innerHTML = '<div class="shotsempty">' + icon(g.archived ? 'box' : 'image') + '<span>' +
      (g.archived
        ? 'Screenshots are unavailable while this game is archived. Restore it to view them.'
        : 'No screenshots available for this game.') + '</span></div>';
    return;
  }
  strip.classList.remove('noshots');

  // Thumbnails are made only for tiles near the visible part of the strip;
  // without the thumbnail maker the browser loads the full pictures lazily.
  const obs = typeof shotObserver === 'function' && typeof makeShotThumb === 'function' ? shotObserver() : null;
  const frag = document.createDocumentFragment();
  const tiles = [];
  for (let k = 0; k < n; k++) {
    const tile = document.createElement('div');
    tile.className = 'shot';
    tile.dataset.i = String(g.i);
    tile.dataset.n = String(k);
    tile.dataset.key = g.key;
    const img = document.createElement('img');
    img.alt = '';
    img.decoding = 'async';
    img.draggable = false;
    if (!obs) {
      img.loading = 'lazy';
      img.addEventListener('load', () => img.classList.add('loaded'), { once: true });
      img.src = detailShotUrl(g, k);
    }
    tile.appendChild(img);
    frag.appendChild(tile);
    tiles.push(tile);
  }
  strip.replaceChildren(frag);
  if (obs) for (const t of tiles) obs.observe(t);
}

function shotTile(target) {
  return target instanceof Element ? target.closest('#shots .shot') : null;
}

function onShotClick(e) {
  const tile = shotTile(e.target);
  if (tile && detailGame) openLightbox(detailGame, Number(tile.dataset.n));
}

function onShotContext(e) {
  const tile = shotTile(e.target);
  const g = detailGame;
  if (!tile || !g) return;
  e.preventDefault();
  const n = Number(tile.dataset.n);
  openDetailMenu(e, [
    { label: 'Set as header', icon: 'image', run: () => setShotArt(g, n, 'header') },
    { label: 'Set as logo', icon: 'grid', run: () => setShotArt(g, n, 'logo') },
  ]);
}

// A vertical wheel scrolls the strip sideways while it overflows.
function onShotWheel(e) {
  const strip = $('shots');
  if (strip.scrollWidth <= strip.clientWidth + 1) return;
  if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
  e.preventDefault();
  const step = e.deltaMode === 1 ? e.deltaY * 40 : e.deltaMode === 2 ? e.deltaY * strip.clientWidth : e.deltaY;
  strip.scrollLeft += step;
}

// ---- Screenshot as header or logo ---------------------------------------------------

async function setShotArt(g, n, role) {
  g = detailFresh(g);
  let r = null;
  try {
    r = await detailPost('/setart?i=' + encodeURIComponent(g.i) + '&n=' + n + '&role=' + role);
  } catch (e) {
    r = null;
  }
  if (!r || !r.ok) {
    toast('Could not set image');
    return;
  }
  let v = NaN;
  try {
    v = Number((await r.json()).artv);
  } catch (e) { /* counted up below */ }
  // A new art version changes every art URL of the game, past any cache.
  g.artv = Number.isFinite(v) ? v : (Number(g.artv) || 0) + 1;
  if (role === 'logo') {
    g.art = true;
    hook('render');
  } else {
    g.header = true;
    if (detailShows(g)) setHero(g);
  }
  toast(role === 'logo' ? 'Logo image updated' : 'Header image updated');
}

// ---- Lightbox ----------------------------------------------------------------------------

function openLightbox(g, n) {
  if (!g) return;
  const count = detailShotCount(g);
  if (!count) return;
  lbShots = Array.from({ length: count }, (_, k) => detailShotUrl(g, k));
  lbIndex = Number.isInteger(n) ? ((n % count) + count) % count : 0;
  const lb = $('lb');
  lb.classList.toggle('single', count === 1);
  lbShow();
  lb.classList.add('on');
}

function lbShow() {
  const img = $('lbImg');
  const src = lbShots[lbIndex];
  img.classList.remove('ready');
  img.onload = () => { if (img.getAttribute('src') === src) img.classList.add('ready'); };
  img.src = src;
  $('lbCount').textContent = (lbIndex + 1) + ' / ' + lbShots.length;
}

function lbStep(d) {
  if (!lbShots.length) return;
  lbIndex = (lbIndex + d + lbShots.length) % lbShots.length;
  lbShow();
}

function closeLightbox() {
  const lb = $('lb');
  if (!lb.classList.contains('on')) return;
  lb.classList.remove('on');
  const img = $('lbImg');
  img.onload = null;
  img.removeAttribute('src');
  img.classList.remove('ready');
}

// While the lightbox is open it owns the arrow keys and Escape, unless the
// command palette was opened over it.
function onLightboxKey(e) {
  if (!$('lb').classList.contains('on') || $('paletteOv').classList.contains('on')) return;
  if (e.key === 'ArrowLeft') lbStep(-1);
  else if (e.key === 'ArrowRight') lbStep(1);
  else if (e.key === 'Escape') closeLightbox();
  else return;
  e.preventDefault();
  e.stopImmediatePropagation();
}

// ---- Wiring ------------------------------------------------------------------------------

function wireDetailShots() {
  const strip = $('shots');
  strip.addEventListener('click', onShotClick);
  strip.addEventListener('contextmenu', onShotContext);
  strip.addEventListener('wheel', onShotWheel, { passive: false });

  const lb = $('lb');
  $('lbClose').addEventListener('click', closeLightbox);
  $('lbPrev').addEventListener('click', () => lbStep(-1));
  $('lbNext').addEventListener('click', () => lbStep(1));
  lb.addEventListener('click', e => { if (e.target === lb) closeLightbox(); });
  window.addEventListener('keydown', onLightboxKey, true);
}

wireDetailShots();
