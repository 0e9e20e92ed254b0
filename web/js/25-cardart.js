// Card art: small JPEG thumbnails and glow colours of the cards, kept in the
// program's cache file so that every later page load draws the grid without
// decoding a full-size cover; the lazy screenshot thumbnails of the detail
// strip; the hover preview and the tilt of the cards; and what a card shows
// when its picture cannot be loaded.

// ---- Art key and caches ------------------------------------------------------

// Thumbnail generation: raising it makes every stored thumbnail stale.
const TVER = 2;

function artKey(g) {
  return String(g && g.key != null ? g.key : '') + '|' + (Number(g && g.artv) || 0) + '|' + TVER;
}

function caCopyMap(m) {
  return m && typeof m === 'object' && !Array.isArray(m) ? Object.assign({}, m) : {};
}

const thumbCache = caCopyMap(THUMBS);
const glowCache = caCopyMap(GLOW);
const pendingCache = { thumbs: {}, glow: {} };
const shotThumbCache = {};

// Glow colours found for this page only (not uploaded): a thumbnail made
// later for the same key still computes and uploads its own.
const caGlowLocal = new Set();
// Art keys whose thumbnail is being made, and the elements waiting for the
// glow colour that the thumbnail will bring.
const caBuilding = new Set();
// Art keys whose thumbnail waits for the card's own picture to load.
const caAwaiting = new Set();
const caGlowWaiters = new Map();

const CA_DEFAULT_GLOW = [91, 156, 255];
const CA_THUMB_W = 640;
const CA_SHOT_W = 720;

function caArtUrl(g) {
  return '/art?i=' + encodeURIComponent(g.i) + '&role=logo&v=' + (Number(g.artv) || 0);
}

function caShotUrl(i, n, k) {
  return '/shot?i=' + encodeURIComponent(i) + '&n=' + encodeURIComponent(n) + '&k=' + encodeURIComponent(k == null ? '' : k);
}

// Loads a picture; resolves with the decoded image element.
function caLoadImage(src) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.decoding = 'async';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('cannot load ' + src));
    img.src = src;
  });
}

// A stored thumbnail as a picture source: one made in this page is a data URL,
// one kept by the program comes from /thumb.
function caIsThumb(src) {
  if (typeof src !== 'string' || !src) return false;
  if (src.startsWith('data:image/')) return true;
  try {
    const u = new URL(src, location.href);
    return u.origin === location.origin && u.pathname === '/thumb';
  } catch (e) {
    return false;
  }
}

function caIsLoaded(img) {
  return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
}

// Draws an image w pixels wide (height by its aspect, 9:16 of the width when
// unknown, at least 1 px) and returns the canvas.
function caDraw(img, w, fill) {
  const nw = img.naturalWidth || img.width || 0;
  const nh = img.naturalHeight || img.height || 0;
  const h = Math.max(1, Math.round(nw > 0 && nh > 0 ? w * nh / nw : w * 9 / 16));
  const cv = document.createElement('canvas');
  cv.width = w;
  cv.height = h;
  const cx = cv.getContext('2d', { willReadFrequently: !fill });
  cx.imageSmoothingEnabled = true;
  cx.imageSmoothingQuality = 'high';
  if (fill) {
    // JPEG has no transparency: transparent parts take the card's colour
    // rather than black.
    cx.fillStyle = fill;
    cx.fillRect(0, 0, w, h);
  }
  cx.drawImage(img, 0, 0, w, h);
  return cv;
}

function caWidthFor(img, max) {
  const nw = img.naturalWidth || img.width || 0;
  return Math.max(1, Math.min(max, nw > 0 ? nw : max));
}

// ---- Glow colour ------------------------------------------------------------------

function caRgbToHsl(r, g, b) {
  r /= 255; g /= 255; b /= 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  return [h, s, l];
}

function caHslToRgb(h, s, l) {
  if (s === 0) {
    const v = Math.round(l * 255);
    return [v, v, v];
  }
  const hue2 = (p, q, t) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  return [hue2(p, q, h + 1 / 3), hue2(p, q, h), hue2(p, q, h - 1 / 3)].map(v => Math.round(v * 255));
}

// A lively colour of the picture: the mean of its opaque pixels weighted
// towards saturated mid-tones, then made more saturated and kept light
// enough to glow on the dark page.
function vibrant(img) {
  const cv = caDraw(img, 24, null);
  const data = cv.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, cv.width, cv.height).data;
  let sr = 0;
  let sg = 0;
  let sb = 0;
  let sw = 0;
  for (let p = 0; p < data.length; p += 4) {
    if (data[p + 3] < 128) continue;
    const r = data[p];
    const g = data[p + 1];
    const b = data[p + 2];
    const max = Math.max(r, g, b);
    const min = Math.min(r, g, b);
    const w = (max - min) * (max > 40 && max < 245 ? 1 : 0.25) + 0.5;
    sr += r * w;
    sg += g * w;
    sb += b * w;
    sw += w;
  }
  if (!sw) return CA_DEFAULT_GLOW.slice();
  const [h, s, l] = caRgbToHsl(sr / sw, sg / sw, sb / sw);
  return caHslToRgb(h, Math.min(1, 1.5 * s + 0.12), Math.min(0.72, Math.max(0.5, l)));
}

function caSetGlow(el, colour) {
  if (el && el.style) el.style.setProperty('--gc', colour);
}

function caGlowReady(key, colour) {
  const waiting = caGlowWaiters.get(key);
  caGlowWaiters.delete(key);
  if (waiting) for (const el of waiting) caSetGlow(el, colour);
}

function caWaitGlow(key, el) {
  let set = caGlowWaiters.get(key);
  if (!set) caGlowWaiters.set(key, set = new Set());
  set.add(el);
}

// Keeps a colour found without a new thumbnail, for this page only.
function caKeepLocalGlow(key, rgb) {
  const colour = rgb.join(',');
  glowCache[key] = colour;
  caGlowLocal.add(key);
  caGlowReady(key, colour);
  return colour;
}

// Gives a card (or any element showing a game) its glow colour.
function applyGlow(el, g) {
  if (!g) return;
  const key = artKey(g);
  const cached = glowCache[key];
  if (typeof cached === 'string' && cached) {
    caSetGlow(el, cached);
    return;
  }
  caWaitGlow(key, el);
  if (!g.art) {
    const rgb = caHslToRgb((hue(g.name) % 360) / 360, 0.72, 0.62);
    caKeepLocalGlow(key, rgb);
    return;
  }
  // A thumbnail on its way brings the colour (and stores it for later loads).
  if (caBuilding.has(key) || caAwaiting.has(key)) return;
  // The element's own full picture serves for the thumbnail as well: it is
  // read once it has loaded instead of being fetched a second time.
  const own = !g.archived && !thumbCache[key] && el && el.querySelector ? el.querySelector('img.art:not(.pv)') : null;
  if (own && caSameUrl(own.src, caArtUrl(g))) {
    if (caIsLoaded(own)) {
      caBuildThumb(g, key, own, el, own);
      return;
    }
    if (!own.complete) {
      caAwaiting.add(key);
      return;
    }
  }
  const thumb = thumbCache[key];
  const src = typeof thumb === 'string' && thumb ? thumb : caArtUrl(g);
  caLoadImage(src)
    .then(img => {
      if (typeof glowCache[key] === 'string' && glowCache[key]) return caGlowReady(key, glowCache[key]);
      caKeepLocalGlow(key, vibrant(img));
    })
    .catch(() => { caGlowWaiters.delete(key); });
}

// ---- Thumbnails --------------------------------------------------------------------

// The position of a game may name another game after a rescan: a picture
// loaded for a position counts only while it still belongs to the same game.
function caStillSame(g) {
  const cur = GAMES[g.i];
  return !!cur && cur.key === g.key && (Number(cur.artv) || 0) === (Number(g.artv) || 0);
}

// Turns a loaded card picture into the thumbnail (and, when none is stored
// yet, the glow colour) of its art key, uploads both and shows them.
function caBuildThumb(g, key, img, card, artEl) {
  caAwaiting.delete(key);
  if (!caIsLoaded(img)) return;
  let url;
  try {
    url = caDraw(img, caWidthFor(img, CA_THUMB_W), '#13141e').toDataURL('image/jpeg', 0.9);
  } catch (e) {
    return;
  }
  if (!url.startsWith('data:image/jpeg')) return;
  thumbCache[key] = url;
  pendingCache.thumbs[key] = url;
  const stored = typeof glowCache[key] === 'string' && glowCache[key] && !caGlowLocal.has(key);
  if (!stored) {
    try {
      const colour = vibrant(img).join(',');
      glowCache[key] = colour;
      caGlowLocal.delete(key);
      pendingCache.glow[key] = colour;
      if (card && card.isConnected) caSetGlow(card, colour);
      caGlowReady(key, colour);
    } catch (e) {
      // The card keeps its current colour.
    }
  }
  // Only now: a new source empties the picture that was just read.
  if (artEl && artEl.isConnected && artEl.tagName === 'IMG' && !caIsThumb(artEl.src)) artEl.src = url;
  saveCache();
}

// Makes the thumbnail of a game with card art that has none yet. The card's
// own picture is used when it has loaded; while it is still loading, its load
// makes the thumbnail (see caOnArtLoad), so no cover is fetched twice.
function makeThumb(g, key, artEl, card) {
  if (!g || !g.art || g.archived) return;
  key = key || artKey(g);
  if (thumbCache[key] || caBuilding.has(key)) return;
  const url = caArtUrl(g);
  const own = artEl instanceof HTMLImageElement && !artEl.classList.contains('pv') && caSameUrl(artEl.src, url) ? artEl : null;
  if (own && caIsLoaded(own)) {
    caBuildThumb(g, key, own, card, own);
    return;
  }
  if (own && !own.complete && own.isConnected) {
    caAwaiting.add(key);
    return;
  }
  caBuilding.add(key);
  caLoadImage(url)
    .then(img => {
      caBuilding.delete(key);
      if (thumbCache[key] || !caStillSame(g)) return;
      caBuildThumb(g, key, img, card, artEl);
    })
    .catch(() => {
      caBuilding.delete(key);
      caGlowWaiters.delete(key);
    });
}

function caSameUrl(a, b) {
  try {
    const x = new URL(a, location.href);
    const y = new URL(b, location.href);
    return x.pathname === y.pathname && x.search === y.search;
  } catch (e) {
    return false;
  }
}

// Reads a card picture URL: the game it shows, or null for anything else.
function caArtGame(src) {
  let u;
  try {
    u = new URL(src, location.href);
  } catch (e) {
    return null;
  }
  if (u.origin !== location.origin || u.pathname !== '/art') return null;
  const role = u.searchParams.get('role');
  if (role && role !== 'logo') return null;
  const g = GAMES[Number(u.searchParams.get('i'))];
  if (!g || (Number(u.searchParams.get('v')) || 0) !== (Number(g.artv) || 0)) return null;
  return g;
}

// Any card, row or tile whose full picture loads while its key has no
// thumbnail makes one from that very picture.
function caOnArtLoad(e) {
  const img = e.target;
  if (!(img instanceof HTMLImageElement) || !img.classList.contains('art') || img.classList.contains('pv')) return;
  if (!img.isConnected || caIsThumb(img.src)) return;
  const g = caArtGame(img.src);
  if (!g || !g.art || g.archived) return;
  const key = artKey(g);
  const thumb = thumbCache[key];
  // A card drawn again while its thumbnail was being made still asked for
  // the full picture: it shows the thumbnail now, like every other card.
  if (caIsThumb(thumb)) img.src = thumb;
  if (thumb) return;
  caBuildThumb(g, key, img, img.closest('[data-i]'), img);
}

// ---- Uploads -------------------------------------------------------------------------

let caSaveTimer = 0;

function caTakePending() {
  const thumbs = pendingCache.thumbs;
  const glow = pendingCache.glow;
  if (!Object.keys(thumbs).length && !Object.keys(glow).length) return null;
  pendingCache.thumbs = {};
  pendingCache.glow = {};
  return JSON.stringify({ thumbs, glow });
}

// Uploads what was made since the last upload, 900 ms after the last request.
function saveCache() {
  clearTimeout(caSaveTimer);
  caSaveTimer = setTimeout(() => {
    caSaveTimer = 0;
    const body = caTakePending();
    if (body) fetch('/setcache', { method: 'POST', body }).catch(() => {});
  }, 900);
}

// A window closed within the delay still hands over what it made, as far as
// a beacon carries it.
window.addEventListener('pagehide', () => {
  if (!caSaveTimer) return;
  clearTimeout(caSaveTimer);
  caSaveTimer = 0;
  const body = caTakePending();
  try {
    if (body) navigator.sendBeacon('/setcache', body);
  } catch (e) { /* the page is going away */ }
});

// ---- When a picture fails ----------------------------------------------------------------

// The game of a stored thumbnail, found by the picture itself.
function caThumbGame(holder, src) {
  const g = holder ? GAMES[Number(holder.dataset.i)] : null;
  if (g && thumbCache[artKey(g)] === src) return g;
  return GAMES.find(x => x && thumbCache[artKey(x)] === src) || null;
}

function caPlaceholder(img) {
  const holder = img.closest('[data-i]');
  const nameEl = holder ? holder.querySelector('.name, .nm') : null;
  let name = nameEl ? nameEl.textContent : '';
  if (!name) {
    const g = caArtGame(img.src) || (holder ? GAMES[Number(holder.dataset.i)] : null);
    name = g ? g.name : '';
  }
  const ph = document.createElement('div');
  ph.className = 'ph';
  genStyle(ph, name);
  const ini = document.createElement('span');
  ini.className = 'ini';
  ini.textContent = initials(name);
  ph.appendChild(ini);
  img.replaceWith(ph);
}

// A stored thumbnail that cannot be shown is dropped for this page and the
// full picture is tried; a full picture that fails gives way to the
// generated placeholder, as for a game without art.
function caOnArtError(e) {
  const img = e.target;
  if (!(img instanceof HTMLImageElement) || !img.classList.contains('art') || img.classList.contains('pv')) return;
  if (!img.isConnected) return;
  const src = img.getAttribute('src') || '';
  if (caIsThumb(src)) {
    const g = caThumbGame(img.closest('[data-i]'), src);
    if (g) {
      delete thumbCache[artKey(g)];
      img.src = caArtUrl(g);
      return;
    }
  }
  caPlaceholder(img);
}

document.addEventListener('load', caOnArtLoad, true);
document.addEventListener('error', caOnArtError, true);

// ---- Screenshot thumbnails of the detail strip -------------------------------------------

function caShowShot(el, src) {
  const done = () => el.classList.add('loaded');
  if (el.tagName === 'IMG') {
    el.addEventListener('load', done, { once: true });
    el.src = src;
  } else {
    el.style.backgroundImage = 'url("' + src.replace(/["\\]/g, '\\$&') + '")';
    done();
  }
}

// A light copy of one screenshot for its tile, kept in memory only.
function makeShotThumb(g, n, el) {
  if (!g || !el) return;
  const key = g.key + '|' + n;
  if (shotThumbCache[key]) {
    caShowShot(el, shotThumbCache[key]);
    return;
  }
  const url = caShotUrl(g.i, n, g.key);
  caLoadImage(url)
    .then(img => {
      const data = caDraw(img, caWidthFor(img, CA_SHOT_W), '#13141e').toDataURL('image/jpeg', 0.8);
      if (!data.startsWith('data:image/jpeg')) throw new Error('no JPEG');
      shotThumbCache[key] = data;
      caShowShot(el, data);
    })
    .catch(() => caShowShot(el, url));
}

// Which game and screenshot a strip tile stands for.
function caTileShot(tile) {
  const d = tile.dataset;
  let g = null;
  if (d.key) g = GAMES.find(x => x && x.key === d.key) || null;
  if (!g && d.i !== undefined) g = GAMES[Number(d.i)] || null;
  if (!g) g = detailGame;
  const n = Number(d.n);
  return g && Number.isInteger(n) && n >= 0 ? { g, n } : null;
}

let caShotObs = null;
let caShotRoot = null;

// One observer for the strip: a tile gets its thumbnail once it comes within
// 300 px of the strip's visible part.
function shotObserver() {
  const root = $('shots');
  if (caShotObs && caShotRoot === root) return caShotObs;
  if (caShotObs) caShotObs.disconnect();
  caShotRoot = root;
  caShotObs = new IntersectionObserver(entries => {
    for (const en of entries) {
      if (!en.isIntersecting) continue;
      const tile = en.target;
      caShotObs.unobserve(tile);
      const which = caTileShot(tile);
      if (!which) continue;
      const img = tile.tagName === 'IMG' ? tile : tile.querySelector('img') || tile;
      makeShotThumb(which.g, which.n, img);
    }
  }, { root: root || null, rootMargin: '300px' });
  return caShotObs;
}

// ---- Hover preview ---------------------------------------------------------------------------

// The one card that previews, its layers and timers.
let caPv = null;

function caPvPool(g) {
  if (g.isSeries) return Array.isArray(g.shotPool) ? g.shotPool : [];
  const n = Math.max(0, Math.floor(Number(g.shots) || 0));
  const pool = [];
  for (let s = 0; s < n; s++) pool.push({ i: g.i, n: s, k: g.key });
  return pool;
}

function caPvClear(pv) {
  clearTimeout(pv.delay);
  clearInterval(pv.every);
  clearTimeout(pv.fade);
  pv.delay = pv.every = pv.fade = 0;
}

function caPvShow(pv) {
  if (caPv !== pv) return;
  if (!pv.card.isConnected) {
    killPreview(pv.card);
    return;
  }
  const pool = pv.pool;
  let pick = Math.floor(Math.random() * pool.length);
  if (pool.length > 1 && pick === pv.last) pick = (pick + 1 + Math.floor(Math.random() * (pool.length - 1))) % pool.length;
  pv.last = pick;
  const p = pool[pick];
  const next = pv.layers[1 - pv.cur];
  const old = pv.layers[pv.cur];
  const token = ++pv.token;
  const raise = () => {
    if (caPv !== pv || pv.token !== token) return;
    pv.token++;
    pv.cur = 1 - pv.cur;
    next.style.zIndex = '2';
    old.style.zIndex = '1';
    next.style.opacity = '1';
    clearTimeout(pv.fade);
    pv.fade = setTimeout(() => {
      if (caPv === pv && pv.layers[pv.cur] !== old) old.style.opacity = '0';
    }, 600);
  };
  const url = caShotUrl(p.i, p.n, p.k);
  if (caIsLoaded(next) && caSameUrl(next.src, url)) {
    raise();
    return;
  }
  next.onload = raise;
  next.src = url;
}

// Starts cycling the game's screenshots over the card (one card at a time).
function startPreview(card, g) {
  if (!card || !g) return;
  if (caPv && caPv.card === card) return;
  if (caPv) killPreview(caPv.card);
  // Layers of a card still fading out go at once.
  for (const old of document.querySelectorAll('.pvbox')) old.remove();
  const pool = caPvPool(g);
  if (!pool.length) return;
  const box = document.createElement('div');
  box.className = 'pvbox';
  const layers = [0, 1].map(() => {
    const img = document.createElement('img');
    img.className = 'art pv';
    img.alt = '';
    img.decoding = 'async';
    img.draggable = false;
    img.style.opacity = '0';
    img.style.zIndex = '1';
    box.appendChild(img);
    return img;
  });
  const shade = card.querySelector(':scope > .shade');
  card.insertBefore(box, shade || null);
  const pv = { card, pool, box, layers, cur: 1, last: -1, token: 0, delay: 0, every: 0, fade: 0 };
  caPv = pv;
  pv.delay = setTimeout(() => {
    pv.delay = 0;
    caPvShow(pv);
    if (caPv === pv) pv.every = setInterval(() => caPvShow(pv), 2600);
  }, 1100);
}

// Ends the preview of the card (or of whichever card previews) at once.
function killPreview(card) {
  const pv = caPv;
  if (!pv || (card && pv.card !== card)) return;
  caPv = null;
  caPvClear(pv);
  for (const l of pv.layers) l.onload = null;
  pv.box.remove();
}

// The pointer left the card: the screenshots fade back into its own art.
function stopPreview(card) {
  const pv = caPv;
  if (!pv || (card && pv.card !== card)) return;
  caPv = null;
  caPvClear(pv);
  for (const l of pv.layers) {
    l.onload = null;
    l.style.opacity = '0';
  }
  if (!pv.layers.some(l => l.src) || document.body.classList.contains('reduce-motion')) {
    pv.box.remove();
    return;
  }
  setTimeout(() => pv.box.remove(), 560);
}

// ---- Tilt -------------------------------------------------------------------------------------

const caTiltRect = new WeakMap();

function caMotionOff() {
  return document.body.classList.contains('reduce-motion') || settings.motion === false;
}

function caEventCard(ev) {
  if (ev instanceof Element) return ev;
  const t = ev && (ev.currentTarget instanceof Element ? ev.currentTarget : ev.target);
  return t instanceof Element ? t.closest('.card') || t : null;
}

// Leans the card towards the pointer.
function tiltMove(ev) {
  const card = caEventCard(ev);
  if (!card || caMotionOff()) return;
  let r = caTiltRect.get(card);
  if (!r) {
    r = card.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return;
    caTiltRect.set(card, r);
    card.classList.add('tilting');
  }
  const dx = Math.max(-0.5, Math.min(0.5, (ev.clientX - r.left) / r.width - 0.5));
  const dy = Math.max(-0.5, Math.min(0.5, (ev.clientY - r.top) / r.height - 0.5));
  card.style.transform = 'perspective(900px) rotateX(' + (-7 * dy).toFixed(2) + 'deg) rotateY(' +
    (9 * dx).toFixed(2) + 'deg) translateY(-8px) scale(1.02)';
}

function tiltLeave(ev) {
  const card = caEventCard(ev);
  if (!card) return;
  caTiltRect.delete(card);
  card.classList.remove('tilting');
  card.style.transform = '';
}
