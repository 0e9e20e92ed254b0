// The page's chrome: boot animation, custom tooltips and the top bar that
// condenses while the library scrolls.

// ---- Boot animation ---------------------------------------------------------

function startBootAnim() {
  const el = $('bootAnim');
  if (!el) return;
  if (document.body.classList.contains('reduce-motion')) {
    el.remove();
    return;
  }
  const finish = () => {
    if (el.classList.contains('done')) return;
    el.classList.add('done');
    setTimeout(() => el.remove(), 550);
  };
  el.addEventListener('click', finish);
  setTimeout(finish, 1350);
}

// ---- Tooltips -------------------------------------------------------------------

// One tooltip for the whole page: `title` attributes move into `data-tip` so
// the browser's own tooltip never shows.
let tipTarget = null;

function hideTip() {
  tipTarget = null;
  $('tip').classList.remove('on');
}

function showTip(target) {
  const tip = $('tip');
  const text = target.dataset.tip || '';
  tipTarget = target;
  if (!text.trim()) {
    tip.classList.remove('on');
    return;
  }
  tip.textContent = text;
  const z = uz();
  const r = target.getBoundingClientRect();
  const tw = tip.offsetWidth;
  const th = tip.offsetHeight;
  const winW = window.innerWidth / z;
  let left = (r.left + r.width / 2) / z - tw / 2;
  let top = r.top / z - th - 8;
  if (top < 6) top = r.bottom / z + 8;
  left = Math.max(6, Math.min(left, winW - tw - 6));
  tip.style.left = left + 'px';
  tip.style.top = top + 'px';
  tip.classList.add('on');
}

function tipOwner(node) {
  return node && node.closest ? node.closest('[title],[data-tip]') : null;
}

function installTooltips() {
  document.addEventListener('mouseover', e => {
    const t = tipOwner(e.target);
    if (!t) {
      if (tipTarget) hideTip();
      return;
    }
    if (t.hasAttribute('title')) {
      t.dataset.tip = t.getAttribute('title');
      t.removeAttribute('title');
    } else if (t === tipTarget) {
      return;
    }
    showTip(t);
  });
  document.addEventListener('mouseout', e => {
    if (tipTarget && !tipTarget.contains(e.relatedTarget)) hideTip();
  });
  document.addEventListener('scroll', () => { if (tipTarget) hideTip(); }, { capture: true, passive: true });
  document.addEventListener('mousedown', () => { if (tipTarget) hideTip(); }, true);
}

// ---- Condensing top bar -------------------------------------------------------

function installCondense() {
  const scroller = $('scroll');
  const update = () => document.body.classList.toggle('scrolled', scroller.scrollTop > 8);
  scroller.addEventListener('scroll', update, { passive: true });
  update();
}
