// Stats view: the headline figures, the current year, the activity heat map
// of the past year, the last twelve months, playtime by engine and the most
// played games, from GET /stats. It loads once per opening and does not
// refresh while open. Every name is written as text, never as markup.

const HM_WEEKS = 54;
const MONTH_TRACK_PX = 130;

let statsOpening = false;

async function openStats() {
  if (statsOpening) return;
  statsOpening = true;
  let data;
  try {
    const r = await fetch('/stats');
    if (!r.ok) throw new Error('status ' + r.status);
    data = await r.json();
    if (!data || typeof data !== 'object') throw new Error('not an object');
  } catch (e) {
    toast('Could not load stats');
    return;
  } finally {
    statsOpening = false;
  }
  renderStats(data);
  const view = $('statsView');
  view.scrollTop = 0;
  document.body.classList.add('stats-open');
  view.setAttribute('aria-hidden', 'false');
}

function closeStats() {
  const view = $('statsView');
  if (view.contains(document.activeElement)) document.activeElement.blur();
  document.body.classList.remove('stats-open');
  view.setAttribute('aria-hidden', 'true');
}

function renderStats(d) {
  d = d && typeof d === 'object' ? d : {};
  statsRenderCards(d.totals);
  statsRenderYear(d.year);
  statsRenderHeatmap(d.daily);
  statsRenderMonths(d.months);
  statsRenderEngines(d.byEngine);
  statsRenderTop(d.top);
}

function statsObj(v) {
  return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
}

function statsList(v) {
  return Array.isArray(v) ? v.filter(x => x && typeof x === 'object') : [];
}

// ---- Headline cards and the year -------------------------------------------------

function statsRenderCards(totals) {
  const t = statsObj(totals);
  const disk = Number(t.disk) || 0;
  const cards = [
    [NUM.int(t.games), 'Games'],
    [NUM.int(t.finished), 'Finished'],
    [NUM.int(t.favorites), 'Favorites'],
    [NUM.dur(t.playtime), 'Total playtime'],
    [NUM.int(t.sessions || 0), 'Sessions'],
    [disk > 0 ? fmtSize(disk) : '-', 'On disk'],
  ];
  $('statCards').innerHTML = cards.map(([fig, label]) =>
    '<div class="statcard"><div class="statfig">' + esc(fig) + '</div><div class="statlabel">' + esc(label) +
    '</div></div>').join('');
}

function statsRenderYear(year) {
  const y = statsObj(year);
  const el = $('wrapped');
  if (!(Number(y.seconds) > 0)) {
    el.hidden = true;
    el.textContent = '';
    return;
  }
  const figures = [
    [totalPlay(y.seconds), 'played'],
    [NUM.int(y.games), 'games played'],
    [y.topGame ? String(y.topGame) : '-', 'most played'],
    [y.busiest ? String(y.busiest) : '-', 'busiest month'],
    [totalPlay(y.longest), 'longest session'],
  ];
  el.innerHTML = '<h2 class="wrapTitle">' + esc(String(y.year) + ' so far') + '</h2><div class="wrapFigs">' +
    figures.map(([v, label]) => '<div class="wrapFig"><div class="wrapV" title="' + esc(v) + '">' + esc(v) +
      '</div><div class="wrapL">' + esc(label) + '</div></div>').join('') + '</div>';
  el.hidden = false;
}

// ---- Heat map ------------------------------------------------------------------------

function statsDateKey(day) {
  return day.getFullYear() + '-' + String(day.getMonth() + 1).padStart(2, '0') + '-' +
    String(day.getDate()).padStart(2, '0');
}

// Days are stepped through as calendar dates, never as 24-hour spans, so a
// daylight-saving change never repeats or skips a day.
function statsRenderHeatmap(daily) {
  const data = statsObj(daily);
  const now = new Date();
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 370);
  first.setDate(first.getDate() - first.getDay());
  let max = 1;
  for (const v of Object.values(data)) max = Math.max(max, Number(v) || 0);
  let h = '';
  for (let k = 0; k < HM_WEEKS * 7; k++) {
    const day = new Date(first.getFullYear(), first.getMonth(), first.getDate() + k);
    if (day > today) {
      h += '<div class="hmc future"></div>';
      continue;
    }
    const key = statsDateKey(day);
    const secs = Number(data[key]) || 0;
    if (secs > 0) {
      const level = Math.min(4, Math.ceil(secs / max * 4));
      h += '<div class="hmc l' + level + '" data-d="' + key + '" title="' + key + ' · ' + esc(totalPlay(secs)) + '"></div>';
    } else {
      h += '<div class="hmc" data-d="' + key + '" title="' + key + '"></div>';
    }
  }
  $('heatmap').innerHTML = h;
}

// ---- Months, engines, most played --------------------------------------------------

function statsRenderMonths(months) {
  const list = statsList(months);
  let max = 1;
  for (const m of list) max = Math.max(max, Number(m.pt) || 0);
  $('monthBars').innerHTML = list.map(m => {
    const pt = Number(m.pt) || 0;
    const label = esc(m.label);
    const bar = pt > 0
      ? '<div class="mbar" style="height:' + Math.max(3, Math.round(pt / max * MONTH_TRACK_PX)) + 'px"></div>'
      : '<div class="mbar none"></div>';
    return '<div class="mcol"' + (pt > 0 ? ' title="' + label + ' · ' + esc(totalPlay(pt)) + '"' : '') + '>' +
      '<div class="mtrack">' + bar + '</div><div class="mlabel">' + label + '</div></div>';
  }).join('');
}

function statsRenderEngines(byEngine) {
  const list = statsList(byEngine);
  const el = $('engBars');
  if (!list.length) {
    el.innerHTML = '<div class="statempty">No playtime yet</div>';
    return;
  }
  const top = Number(list[0].pt) || 1;
  el.innerHTML = list.map(e => {
    const pt = Number(e.pt) || 0;
    const width = Math.max(3, pt / top * 100);
    return '<div class="engrow"><div class="engname" title="' + esc(e.engine) + '">' + esc(e.engine) + '</div>' +
      '<div class="engtrack"><div class="engfill" style="width:' + width.toFixed(2) + '%"></div></div>' +
      '<div class="engdur">' + esc(totalPlay(pt)) + '</div></div>';
  }).join('');
}

function statsRenderTop(top) {
  const list = statsList(top);
  const el = $('topGames');
  if (!list.length) {
    el.innerHTML = '<div class="statempty">Play a game and it will show up here</div>';
    return;
  }
  el.innerHTML = list.map((g, k) =>
    '<button class="toprow" type="button" data-i="' + (Number.isInteger(g.i) ? g.i : -1) + '">' +
    '<span class="toprank">' + (k + 1) + '</span><span class="topname">' + esc(g.name) + '</span>' +
    '<span class="topeng">' + esc(g.engine) + '</span><span class="topdur">' + esc(totalPlay(g.pt)) + '</span>' +
    '</button>').join('');
}

function statsOnTopClick(e) {
  const row = e.target instanceof Element ? e.target.closest('.toprow') : null;
  if (!row) return;
  const g = GAMES[Number(row.dataset.i)];
  closeStats();
  if (g) hook('openDetail', g);
}

// ---- Keys and wiring ---------------------------------------------------------------------

function statsOnKey(e) {
  if (e.key !== 'Escape' || e.defaultPrevented) return;
  if (!document.body.classList.contains('stats-open')) return;
  if (document.querySelector('.ov.on, #setOv.on, #lockOv.on, #paletteOv.on, #lb.on, #menu.on')) return;
  closeStats();
  e.preventDefault();
}

function wireStats() {
  $('statBack').addEventListener('click', closeStats);
  $('topGames').addEventListener('click', statsOnTopClick);
  document.addEventListener('keydown', statsOnKey);
}

wireStats();
