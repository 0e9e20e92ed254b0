// Library cards: the markup of the grid's cards and the list's rows, and the
// re-filling of cards that a jump of the grid keeps for other games.
//
// ---- Art helpers (the card-art script may be absent) ----------------------------

function libArtKey(g) {
  return typeof artKey === 'function' ? artKey(g) : null;
}

function libThumbs() {
  return typeof thumbCache === 'object' && thumbCache ? thumbCache : THUMBS;
}

function libGlows() {
  return typeof glowCache === 'object' && glowCache ? glowCache : GLOW;
}

function libArtUrl(g) {
  return '/art?i=' + encodeURIComponent(g.i) + '&role=logo&v=' + (Number(g.artv) || 0);
}

// The cached thumbnail, else the card picture itself.
function libArtSrc(g, key) {
  const t = key ? libThumbs()[key] : null;
  return typeof t === 'string' && t ? t : libArtUrl(g);
}

function libGlowStyle(key) {
  const c = key ? libGlows()[key] : null;
  return typeof c === 'string' && /^\d{1,3},\d{1,3},\d{1,3}$/.test(c.replace(/\s/g, '')) ? '--gc:' + c + ';' : '';
}

// The generated placeholder of a game without pictures, as markup: the same
// gradient and accent colours as genStyle, with the initials on top. A card's
// placeholder (`glow`) also carries its light from the top right as a second
// background of the same box, drawn in one go with the gradient rather than
// by a box of its own for every card a scroll brings in.
const libPhCache = new Map();

function libPhStyle(name, glow) {
  const n = String(name == null ? '' : name);
  const ck = glow ? '\u0001' + n : n;
  let style = libPhCache.get(ck);
  if (style === undefined) {
    const h = hue(n);
    // 22 % of the accent colour over transparent: what color-mix() gave.
    style = 'background:' + (glow ? 'radial-gradient(80% 70% at 75% 10%, hsla(' + (h % 360) + ', 80%, 60%, .22), transparent 70%), ' : '') +
      'linear-gradient(150deg, hsl(' + (h % 360) + ', 55%, 20%), hsl(' + ((2 * h) % 360) +
      ', 50%, 10%));--c1:hsl(' + (h % 360) + ', 80%, 60%);--c2:hsl(' + ((h + 140) % 360) + ', 80%, 60%)';
    libPhCache.set(ck, style);
  }
  return style;
}

function libPh(name, cls = 'ph', glow = false) {
  const n = String(name == null ? '' : name);
  return '<div class="' + cls + '" style="' + libPhStyle(n, glow) + '"><span class="ini">' + esc(initials(n)) + '</span></div>';
}

function libSelected(g) {
  return !g.isSeries && typeof selected === 'object' && selected && typeof selected.has === 'function' && selected.has(g.key);
}

function libStatusDot(g) {
  const st = typeof g.status === 'string' && Object.hasOwn(STATUS, g.status) ? STATUS[g.status] : null;
  return st ? '<span class="sdot" style="--sc:' + st.color + '" title="' + esc(st.label) + '"></span>' : '';
}

function libSeriesSub(c) {
  const pt = Number(c.playtime) || 0;
  return c.count + ' seasons' + (pt >= 60 ? ' · ' + playfmt(pt) : '');
}

// ---- Card and row markup -----------------------------------------------------------

function libItemAttrs(g, k, cls, style) {
  return '<div class="' + cls + '" data-k="' + k + '" data-i="' + esc(g.i) + '"' +
    (g.isSeries ? ' data-series="' + esc(g.seriesId) + '"' : '') + (style ? ' style="' + style + '"' : '') + '>';
}

function libStateClasses(g, k) {
  let cls = '';
  if (g.running) cls += ' playing';
  if (g.archived) cls += ' archived';
  if (g.isSeries) cls += ' series';
  if (libSelected(g)) cls += ' selected';
  if (kbActive && k === selIndex) cls += ' kbsel';
  return cls;
}

function libStar(g) {
  return '<button class="star' + (g.fav ? ' on' : '') + '" type="button" title="Favorite" aria-label="Favorite"' +
    (g.isSeries ? ' tabindex="-1"' : '') + '><i class="mi mi-star"></i></button>';
}

// The selection box, drawn only in select mode (entering it redraws).
function libSelBox(g) {
  const selecting = typeof selectMode !== 'undefined' && !!selectMode;
  return g.isSeries || !selecting ? '' : '<span class="selbox" aria-hidden="true"><i class="mi mi-check"></i></span>';
}

// What a card of the grid shows, piece by piece: the card's own classes and
// style, its picture, its corners and its text. A new card is the markup of
// these pieces; a card kept through a jump is brought to them in place.
function libCardParts(g, k) {
  const ser = !!g.isSeries;
  const key = libArtKey(g);
  // Corners that would stay empty are left out: each element of a card is
  // styled, laid out and painted again for every card a scroll brings in.
  let tl = '';
  if (g.completed) tl += '<span class="done" title="' + (ser ? 'All seasons finished' : 'Finished') + '"><i class="mi mi-check"></i></span>';
  if (g.archived) tl += '<span class="tag arch">Archived</span>';
  if (g.updated) tl += '<span class="tag upd">Updated</span>';
  else if (isNew(g)) tl += '<span class="tag new">New</span>';
  if (!ser && g.engine) tl += '<span class="tag eng">' + esc(g.engine) + '</span>';
  let br = '';
  if (ser) br += '<span class="badge shots"><i class="mi mi-library"></i>' + g.count + '</span>';
  else if ((Number(g.shots) || 0) > 0) br += '<span class="badge shots"><i class="mi mi-image"></i>' + NUM.int(g.shots) + '</span>';
  if (!ser) br += libStatusDot(g);
  return {
    cls: 'card' + libStateClasses(g, k),
    style: libGlowStyle(key),
    art: g.art ? libArtSrc(g, key) : null,
    ctl: tl ? '<div class="ctl">' + tl + '</div>' : '',
    ctr: '<div class="ctr">' + libStar(g) + libSelBox(g) + '</div>',
    cbr: br ? '<div class="cbr">' + br + '</div>' : '',
    name: libText(g.name),
    sub: libText(ser ? libSeriesSub(g) : subText(g)),
  };
}

// A value as the card's text shows it (what esc() writes).
function libText(v) {
  return String(v == null ? '' : v);
}

function libArtImg(src) {
  return '<img class="art" alt="" loading="lazy" decoding="async" src="' + esc(src) + '">';
}

function libCardPic(g, p) {
  return p.art != null ? libArtImg(p.art) : libPh(g.name, 'ph glow', true);
}

// One card of the grid; `enter` gives it the first render's entrance.
function makeCard(g, k, enter) {
  const p = libCardParts(g, k);
  let style = p.style;
  if (enter) style += '--d:' + (Math.min(k, 24) * 0.03).toFixed(2) + 's;';
  let h = libItemAttrs(g, k, p.cls + (enter ? ' enter' : ''), style);
  h += libCardPic(g, p) + '<div class="shade"></div>' + p.ctl + p.ctr + p.cbr;
  h += '<div class="meta"><div class="name">' + esc(p.name) + '</div><div class="sub">' + esc(p.sub) + '</div></div>';
  if (enter) h += '<div class="sheen"></div>';
  return h + '</div>';
}

// One row of the list.
function makeRow(g, k) {
  const ser = !!g.isSeries;
  const key = libArtKey(g);
  let h = libItemAttrs(g, k, 'row' + libStateClasses(g, k), libGlowStyle(key));
  h += '<div class="rthumb">' +
    (g.art ? libArtImg(libArtSrc(g, key)) : libPh(g.name)) +
    '</div>';
  let chips = '';
  if (ser) chips += '<span class="chip">' + g.count + ' seasons</span>';
  if (g.archived) chips += '<span class="chip arch">Archived</span>';
  if (g.completed) chips += '<span class="chip done">Done</span>';
  if (g.updated) chips += '<span class="chip upd">Updated</span>';
  else if (isNew(g)) chips += '<span class="chip new">New</span>';
  h += '<div class="rmain"><div class="rname"><span class="rdot">' + (ser ? '' : libStatusDot(g)) + '</span>' +
    '<span class="nm">' + esc(g.name) + '</span>' + chips + '</div>' +
    '<div class="sub">' + esc(ser ? libSeriesSub(g) : subText(g)) + '</div></div>';
  h += '<div class="rside">' + (g.version ? '<span class="chip ver">' + esc(g.version) + '</span>' : '') +
    '<span class="rsize">' + esc(fmtSize(g.size)) + '</span></div>';
  h += libStar(g) + libSelBox(g);
  h += ser
    ? '<button class="btn sm ghost rplay" type="button"><i class="mi mi-library"></i>Open</button>'
    : '<button class="btn sm rplay" type="button"><i class="mi mi-play"></i>Play</button>';
  return h + '</div>';
}

function libItemsHtml(a, b, enter) {
  let h = '';
  const list = libGeo.list;
  for (let k = a; k < b; k++) h += list ? makeRow(libItems[k], k) : makeCard(libItems[k], k, enter);
  return h;
}

// ---- Cards kept through a jump -------------------------------------------------------

// A jump of the grid shows games far from the drawn ones. Building their
// cards anew costs most of the jump's frame (parsing, styling and laying out
// a dozen boxes per card), so the cards already drawn are kept, in the order
// they stand, and re-filled with the new games: only what differs from the
// card's last game is changed (most often the placeholder's colours, the
// initials and the two lines of text).
//
// A card is re-filled only when nothing else holds it for its old game and
// it has exactly the pieces a card is made of; any other card is replaced by
// a new one, as every card was before. Held means: the pointer is on it (it
// would get no pointer-enter for its new game), it previews or leans, the
// focus is inside it, or the card-art script may still give it the old
// game's picture or colour.
function libRefillCard(el, g, k) {
  if (el === libPreviewCard || el.classList.contains('tilting') || el.matches(':hover')) return false;
  const focus = document.activeElement;
  if (focus && focus !== document.body && el.contains(focus)) return false;
  const tw = el._libThumbWait;
  const gw = el._libGlowWait;
  if ((tw && !libThumbs()[tw]) || (gw && !libGlows()[gw])) return false;
  const parts = libCardPieces(el);
  if (!parts) return false;
  const p = libCardParts(g, k);

  // A placeholder takes the new game's colours and initials in place; any
  // other picture is compared with what the page shows now and replaced when
  // it differs (a new picture never reuses the old <img>, which would show
  // the old game's picture until the new one has loaded).
  const pic = parts.pic;
  if (p.art == null && libIsCardPh(pic)) {
    const style = libPhStyle(g.name, true);
    if (pic.getAttribute('style') !== style) pic.setAttribute('style', style);
    const ini = initials(p.name);
    if (pic.firstChild.textContent !== ini) pic.firstChild.textContent = ini;
  } else {
    const html = libCardPic(g, p);
    if (pic.outerHTML !== html) libSwap(pic, html);
  }
  // The corners are compared with the page too, not with what was drawn:
  // other scripts change them in place (a favourite, a selection).
  libSetPiece(parts.ctl, p.ctl, parts.shade);
  const ctr = libSetPiece(parts.ctr, p.ctr, parts.shade);
  libSetPiece(parts.cbr, p.cbr, ctr);
  if (parts.name.textContent !== p.name) parts.name.textContent = p.name;
  if (parts.sub.textContent !== p.sub) parts.sub.textContent = p.sub;
  if (parts.sheen) parts.sheen.remove();

  if (el.className !== p.cls) el.className = p.cls;
  const k0 = String(k);
  if (el.dataset.k !== k0) el.dataset.k = k0;
  const i0 = libText(g.i);
  if (el.dataset.i !== i0) el.dataset.i = i0;
  if (g.isSeries) {
    const s0 = libText(g.seriesId);
    if (el.dataset.series !== s0) el.dataset.series = s0;
  } else if (el.hasAttribute('data-series')) el.removeAttribute('data-series');
  if (p.style) {
    if (el.getAttribute('style') !== p.style) el.setAttribute('style', p.style);
  } else if (el.hasAttribute('style')) el.removeAttribute('style');
  el._libThumbWait = null;
  el._libGlowWait = null;
  return true;
}

// The pieces of a drawn card, or null when it holds anything a card is not
// made of (the layers of a preview, say) or carries other attributes.
function libCardPieces(el) {
  for (const a of el.attributes) {
    const n = a.name;
    if (n !== 'class' && n !== 'style' && n !== 'data-k' && n !== 'data-i' && n !== 'data-series') return null;
  }
  const kids = el.children;
  const pic = kids[0];
  const shade = kids[1];
  if (!pic || !shade || shade.className !== 'shade' || shade.firstChild) return null;
  let at = 2;
  const ctl = kids[at] && kids[at].className === 'ctl' ? kids[at++] : null;
  const ctr = kids[at] && kids[at].className === 'ctr' ? kids[at++] : null;
  const cbr = kids[at] && kids[at].className === 'cbr' ? kids[at++] : null;
  const meta = kids[at++];
  const sheen = kids[at] && kids[at].className === 'sheen' ? kids[at++] : null;
  if (!ctr || !meta || meta.className !== 'meta' || at !== kids.length || el.childNodes.length !== kids.length) return null;
  if (meta.childNodes.length !== 2) return null;
  const name = meta.firstChild;
  const sub = meta.lastChild;
  if (name.className !== 'name' || sub.className !== 'sub' || name.children.length || sub.children.length) return null;
  if (name.attributes.length !== 1 || sub.attributes.length !== 1 || meta.attributes.length !== 1) return null;
  return { pic, shade, ctl, ctr, cbr, name, sub, sheen };
}

// Whether a card's picture is the generated placeholder as a card draws it,
// which takes another game by its colours and initials.
function libIsCardPh(pic) {
  if (pic.tagName !== 'DIV' || pic.className !== 'ph glow' || pic.attributes.length !== 2 || !pic.hasAttribute('style')) return false;
  const ini = pic.firstChild;
  return !!ini && pic.childNodes.length === 1 && ini.nodeType === 1 && ini.className === 'ini' &&
    ini.attributes.length === 1 && !ini.children.length;
}

// Brings one optional piece of a card to `html`: kept when its markup is
// already that, else replaced, added after `after` or taken out. Returns
// the piece now in place.
function libSetPiece(el, html, after) {
  if (el) {
    if (!html) {
      el.remove();
      return null;
    }
    return el.outerHTML === html ? el : libSwap(el, html);
  }
  if (!html) return null;
  after.insertAdjacentHTML('afterend', html);
  return after.nextElementSibling;
}

function libSwap(el, html) {
  el.insertAdjacentHTML('beforebegin', html);
  const fresh = el.previousElementSibling;
  el.remove();
  return fresh;
}

// Re-fills the drawn cards with shown positions a..b after a jump: the
// cards stay in their order, those that cannot be kept are replaced, the
// ones left over go and the missing ones are added at the end.
function libRefillGrid(a, b) {
  const kids = Array.from(grid.children);
  let k = a;
  for (const el of kids) {
    if (k >= b) {
      el.remove();
      continue;
    }
    const g = libItems[k];
    if (!libRefillCard(el, g, k)) libSwap(el, makeCard(g, k, false));
    k++;
  }
  if (k < b) grid.insertAdjacentHTML('beforeend', libItemsHtml(k, b, false));
}
