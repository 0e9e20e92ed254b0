// The blurred screenshot behind the page and its cycle timer, and the two
// desktop-shell settings: the tray icon and desktop notifications.

// ---- Background art -------------------------------------------------------------

let bgCycleTimer = 0;
let bgSrc = '';
let bgToken = 0;

// A random screenshot of a game the user lets show, else one of the
// program's pool.
function bgPickSrc() {
  const games = hook('bgArtGames') || [];
  if (games.length) {
    const g = games[Math.floor(Math.random() * games.length)];
    const n = Math.floor(Math.random() * (Number(g.shots) || 0));
    return '/shot?i=' + g.i + '&n=' + n + '&k=' + encodeURIComponent(g.key);
  }
  return '/background?r=' + Math.floor(Math.random() * 1e9);
}

// The picture blurred once into a small JPEG: a CSS blur over the whole
// window would be redrawn on every frame. It is drawn 2 × blur larger on
// each side so the soft edges fall outside.
function bgBlurred(img) {
  const iw = img.naturalWidth;
  const ih = img.naturalHeight;
  const w = Math.min(1100, iw);
  if (!(w >= 1)) throw new Error('picture without a size');
  const h = Math.max(1, Math.round(w * (iw && ih ? ih / iw : 0.5625)));
  const b = Math.max(1, Math.round(Number(settings.blur) || 0));
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.filter = 'blur(' + b + 'px)';
  ctx.drawImage(img, -2 * b, -2 * b, w + 4 * b, h + 4 * b);
  return c.toDataURL('image/jpeg', 0.85);
}

// Shows a new background; with `same`, draws the current picture again
// (after the blur changed). A picture that fails to load changes nothing.
function loadBackground(same) {
  const el = $('bg');
  if (!settings.bg) {
    bgToken++;
    el.classList.remove('on');
    return;
  }
  const src = same === true && bgSrc ? bgSrc : bgPickSrc();
  const token = ++bgToken;
  const img = new Image();
  img.onload = () => {
    if (token !== bgToken || !settings.bg) return;
    let url;
    try {
      url = bgBlurred(img);
    } catch (e) {
      url = src;
    }
    bgSrc = src;
    el.style.backgroundImage = 'url("' + url + '")';
    el.classList.add('on');
  };
  img.src = src;
}

function updateBgCycle() {
  clearInterval(bgCycleTimer);
  bgCycleTimer = 0;
  if (!settings.bg || !settings.bgCycle) return;
  const secs = Math.max(5, Number(settings.bgCycleSecs) || 60);
  bgCycleTimer = setInterval(() => loadBackground(), secs * 1000);
}

// ---- Tray and notifications ------------------------------------------------------------

// Notifications need the tray icon as their anchor, so either setting shows it.
function syncTray() {
  const on = settings.tray !== false || settings.desktopNotify === true;
  return fetch('/settray?on=' + (on ? 1 : 0), { method: 'POST' }).catch(() => null);
}
