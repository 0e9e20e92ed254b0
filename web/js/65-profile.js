// Profile view: the user's social profile (banner, avatar, name, handle,
// friend code) with its edits, beside a summary of their own library (stat
// strip, most and recently played, the last fourteen days). It loads once
// per opening and does not refresh by itself.

Object.assign(ICON_PATHS, {
  copy: '<rect x="8.5" y="8.5" width="11" height="11" rx="2"/><path d="M15.5 8.5V6a1.5 1.5 0 0 0-1.5-1.5H6A1.5 1.5 0 0 0 4.5 6v8A1.5 1.5 0 0 0 6 15.5h2.5"/>',
  users: '<circle cx="9" cy="9" r="3.3"/><path d="M3 19c1-3 3.4-4.6 6-4.6s5 1.6 6 4.6"/><circle cx="16.5" cy="8" r="2.6"/><path d="M16.5 13.4c2.1 0 3.8 1.2 4.5 3.6"/>',
  pencil: '<path d="M15.5 5.5l3 3M5 19l1-4 10-10 3 3-10 10z"/>',
});

const PF_MAX_UPLOAD = 5 * 1024 * 1024;
const PF_TYPES = 'image/png,image/jpeg,image/webp,image/gif,image/bmp';

// The last profile of GET /social_profile, or null.
let PROFILE = null;
// The last answer of GET /stats (only `daily` is used), or null.
let PFSTATS = null;
// The user's friend code, or "".
let PFCODE = '';
// Which picture the file chooser is for: "avatar" or "header".
let pfKind = 'avatar';

function pfBuild() {
  const view = $('profileView');
  if ($('pfScroll')) return;
  view.innerHTML =
    '<div id="pfScroll" class="socscroll"><div class="soccol">' +
      '<button id="pfBack" class="backbtn socback" type="button">' + icon('back') + '<span>Library</span></button>' +
      '<div id="pfSignedOut" class="socout" hidden>You are not signed in.<br>' +
        'Open Settings and sign in under SOCIAL to set up your profile.</div>' +
      '<div id="pfBody" hidden>' +
        '<div class="pfhead">' +
          '<div id="pfBanner" class="pfbanner">' +
            '<div id="pfNoHeader" class="pfnohdr">No banner image</div>' +
            '<div class="pfbannerBtns">' +
              '<button id="pfHdSet" class="btn ghost sm" type="button">' + icon('image') + '<span>Edit banner</span></button>' +
              '<button id="pfHdClear" class="btn ghost sm" type="button">Remove</button>' +
            '</div>' +
          '</div>' +
          '<div class="pfid">' +
            '<div id="pfAv" class="pfav"><span id="pfAvLtr" class="pfavltr"></span><i class="pfavdot"></i></div>' +
            '<div class="pfwho">' +
              '<h1 id="pfName" class="pfname"></h1>' +
              '<div id="pfSub" class="pfsub"></div>' +
              '<div id="pfPres" class="pfpres"></div>' +
              '<div id="pfCodeWrap" class="pfcode" hidden>Friend code <b id="pfCode"></b>' +
                '<button id="pfCodeCopy" class="iconbtn pfcopy" type="button" title="Copy">' + icon('copy') + '</button></div>' +
            '</div>' +
            '<div class="pfacts">' +
              '<button id="pfFriends" class="btn ghost" type="button">' + icon('users') + '<span>Friends</span></button>' +
              '<button id="pfEdit" class="btn primary" type="button">' + icon('pencil') + '<span>Edit profile</span></button>' +
            '</div>' +
          '</div>' +
          '<div id="pfEditRow" class="pfeditrow" hidden>' +
            '<button id="pfRename" class="btn ghost sm" type="button">Change name</button>' +
            '<button id="pfAvSet" class="btn ghost sm" type="button">Upload avatar</button>' +
            '<button id="pfAvClear" class="btn ghost sm" type="button">Remove avatar</button>' +
          '</div>' +
        '</div>' +
        '<div id="pfStats" class="pfstats"></div>' +
        '<div class="pfpanels">' +
          '<section class="socard"><h2 class="socH">Most played</h2><div id="pfFav"></div></section>' +
          '<section class="socard"><h2 class="socH">Recently played</h2><div id="pfRecent"></div></section>' +
        '</div>' +
        '<section class="socard"><h2 class="socH">Last 14 days</h2><div id="pfSpark" class="pfspark"></div></section>' +
        '<div id="pfNote" class="pfnote">' + icon('lock') +
          '<span>Your name, pictures and activity are only visible to your friends.</span></div>' +
      '</div>' +
      '<input id="pfFile" type="file" accept="' + PF_TYPES + '" hidden>' +
    '</div></div>';
}

// ---- Opening, closing, loading -----------------------------------------------------

function openProfile() {
  closeDropdowns();
  if (document.body.classList.contains('friends-open')) hook('closeFriends');
  pfBuild();
  $('pfScroll').scrollTop = 0;
  document.body.classList.add('profile-open');
  $('profileView').setAttribute('aria-hidden', 'false');
  loadProfile();
}

function closeProfile() {
  const view = $('profileView');
  if (view.contains(document.activeElement)) document.activeElement.blur();
  document.body.classList.remove('profile-open');
  view.setAttribute('aria-hidden', 'true');
}

async function loadProfile() {
  await loadSocial(false);
  if (!socialOn()) {
    PROFILE = null;
    renderProfile();
    return;
  }
  // The statistics and the code never hold the profile up.
  const stats = fetch('/stats', { cache: 'no-store' })
    .then(r => (r.ok ? r.json() : null)).catch(() => null);
  const code = socReq('GET', '/social_code');
  const j = await socReq('GET', '/social_profile');
  if (j && j.ok && j.profile && typeof j.profile === 'object') {
    PROFILE = j.profile;
  } else {
    PROFILE = null;
    toast(socErr(j, 'Could not load your profile'));
  }
  const s = await stats;
  PFSTATS = s && typeof s === 'object' ? s : null;
  const c = await code;
  PFCODE = c && c.ok ? socStr(c.code) : '';
  renderProfile();
}

// A profile the service sent back after a change.
function pfTake(j) {
  if (j.profile && typeof j.profile === 'object') PROFILE = j.profile;
  renderProfile();
}

// ---- Rendering ----------------------------------------------------------------------

function renderProfile() {
  pfBuild();
  const on = socialOn();
  $('pfSignedOut').hidden = on;
  $('pfBody').hidden = !on;
  if (!on || !PROFILE) return;

  const name = socStr(PROFILE.display_name) || SOCIAL.displayName || SOCIAL.username;
  $('pfName').textContent = name;
  $('pfSub').textContent = '@' + SOCIAL.username;

  const av = $('pfAv');
  for (const img of av.querySelectorAll('img')) img.remove();
  const ltr = $('pfAvLtr');
  if (PROFILE.has_avatar) {
    ltr.textContent = '';
    socPicture(av, socImageUrl('avatar', 'me', PROFILE.avatar_updated_at), () => { ltr.textContent = socLetter(name); });
  } else {
    ltr.textContent = socLetter(name);
  }

  const banner = $('pfBanner');
  for (const img of banner.querySelectorAll('img')) img.remove();
  $('pfNoHeader').hidden = !!PROFILE.has_header;
  if (PROFILE.has_header) {
    socPicture(banner, socImageUrl('header', 'me', PROFILE.header_updated_at), () => { $('pfNoHeader').hidden = false; });
  }
  $('pfHdClear').hidden = !PROFILE.has_header;
  $('pfAvClear').hidden = !PROFILE.has_avatar;

  $('pfCodeWrap').hidden = !PFCODE;
  $('pfCode').textContent = PFCODE;

  const playing = GAMES.find(g => g && g.running && !g.isSeries);
  const pres = $('pfPres');
  pres.replaceChildren(Object.assign(document.createElement('i'), { className: 'pfpresdot' }),
    playing ? 'Playing ' + socStr(playing.name) : 'Online');

  pfRenderStats();
  pfRenderFav();
  pfRenderRecent();
  pfRenderSpark();
}

function pfGames() {
  return GAMES.filter(g => g && !g.isSeries);
}

// A local date as "YYYY-MM-DD", the way the statistics key their days.
function pfDayKey(d) {
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

// The seconds played on each of the last `n` local days, the oldest first.
// Days are counted as calendar dates, so a clock change skips none.
function pfDays(n) {
  const daily = PFSTATS && PFSTATS.daily && typeof PFSTATS.daily === 'object' ? PFSTATS.daily : {};
  const now = new Date();
  const out = [];
  for (let k = n - 1; k >= 0; k--) {
    const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - k);
    out.push({ day, back: k, secs: Math.max(0, Number(daily[pfDayKey(day)]) || 0) });
  }
  return out;
}

function pfRenderStats() {
  const games = pfGames();
  let play = 0;
  let done = 0;
  for (const g of games) {
    play += Number(g.playtime) || 0;
    if (g.completed) done++;
  }
  const week = pfDays(7).reduce((sum, d) => sum + d.secs, 0);
  const cells = [
    [NUM.int(play / 3600), 'h', 'Playtime'],
    [NUM.int(games.length), '', 'Games'],
    [NUM.int(done), '', 'Finished'],
    [NUM.int(week / 3600), 'h', 'This week'],
  ];
  $('pfStats').innerHTML = cells.map(([v, unit, label]) => '<div class="pfstat"><div class="pfstatV">' + esc(v) +
    (unit ? '<span class="pfunit">' + unit + '</span>' : '') + '</div><div class="pfstatL">' + esc(label) +
    '</div></div>').join('');
}

// A game's art, or the placeholder made from its name.
function pfArt(g, role, has, cls) {
  const box = document.createElement('div');
  box.className = cls;
  if (has) {
    const img = new Image();
    img.alt = '';
    img.decoding = 'async';
    img.src = detailArtUrl(g, role);
    box.append(img);
  } else {
    genStyle(box, socStr(g.name));
    box.classList.add('gen');
    const ini = document.createElement('span');
    ini.textContent = initials(socStr(g.name));
    box.append(ini);
  }
  return box;
}

function pfChip(text, cls = '') {
  const c = document.createElement('span');
  c.className = 'pfchip' + (cls ? ' ' + cls : '');
  c.textContent = text;
  return c;
}

function pfRenderFav() {
  let top = null;
  for (const g of pfGames()) {
    const pt = Number(g.playtime) || 0;
    if (pt > 0 && (!top || pt > (Number(top.playtime) || 0))) top = g;
  }
  const box = $('pfFav');
  if (!top) {
    box.innerHTML = '<div class="socempty">No playtime yet. Play a game and it turns up here.</div>';
    return;
  }
  const row = document.createElement('div');
  row.className = 'pffav';
  const info = document.createElement('div');
  info.className = 'pffavInfo';
  const name = document.createElement('div');
  name.className = 'pffavName';
  name.textContent = socStr(top.name);
  const hours = document.createElement('div');
  hours.className = 'pffavHours';
  hours.textContent = NUM.int((Number(top.playtime) || 0) / 3600) + 'h played';
  const chips = document.createElement('div');
  chips.className = 'pfchips';
  if (top.engine) chips.append(pfChip(socStr(top.engine)));
  if (typeof top.status === 'string' && Object.hasOwn(STATUS, top.status)) chips.append(pfChip(statusLabel(top.status)));
  info.append(name, hours, chips);
  const art = pfArt(top, 'header', !!top.header, 'pffavArt');
  art.dataset.key = socStr(top.key);
  art.setAttribute('role', 'button');
  art.title = 'Open';
  row.append(art, info);
  box.replaceChildren(row);
}

// "5 mins ago", "2 hours ago", "Yesterday", "4 days ago".
function pfAgo(t) {
  t = Number(t) || 0;
  if (!t) return '';
  const s = Math.max(0, nowSecs() - t);
  if (s < 3600) {
    const m = Math.max(1, Math.floor(s / 60));
    return m + (m === 1 ? ' min ago' : ' mins ago');
  }
  if (s < 86400) {
    const h = Math.floor(s / 3600);
    return h + (h === 1 ? ' hour ago' : ' hours ago');
  }
  if (s < 172800) return 'Yesterday';
  return Math.floor(s / 86400) + ' days ago';
}

function pfRenderRecent() {
  const list = pfGames().filter(g => (Number(g.played) || 0) > 0)
    .sort((a, b) => (Number(b.played) || 0) - (Number(a.played) || 0)).slice(0, 3);
  const box = $('pfRecent');
  if (!list.length) {
    box.innerHTML = '<div class="socempty">Nothing played yet.</div>';
    return;
  }
  box.replaceChildren(...list.map(g => {
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'pfrecent';
    row.dataset.key = socStr(g.key);
    const name = document.createElement('div');
    name.className = 'pfrecentName';
    name.textContent = socStr(g.name);
    const when = document.createElement('div');
    when.className = 'pfrecentWhen';
    when.textContent = pfAgo(g.played);
    const text = document.createElement('div');
    text.className = 'pfrecentText';
    text.append(name, when);
    const art = pfArt(g, 'logo', !!g.art, 'pfrecentArt');
    row.append(art, text);
    return row;
  }));
}

function pfDayLabel(d) {
  if (d.back === 0) return 'today';
  if (d.back === 1) return 'yesterday';
  return d.day.toLocaleDateString(undefined, { weekday: 'short' }) + ' ' + d.day.getDate();
}

function pfRenderSpark() {
  const days = pfDays(14);
  const max = Math.max(1, ...days.map(d => d.secs));
  $('pfSpark').replaceChildren(...days.map(d => {
    const bar = document.createElement('div');
    bar.className = 'pfbar' + (d.secs > 0 ? '' : ' none');
    bar.style.height = Math.max(4, Math.round(d.secs / max * 100)) + '%';
    bar.title = (d.secs > 0 ? NUM.dur(d.secs) : 'No play') + ' - ' + pfDayLabel(d);
    const col = document.createElement('div');
    col.className = 'pfbarCol';
    col.append(bar);
    return col;
  }));
}

// ---- Actions ---------------------------------------------------------------------------

function pfOpenGame(e) {
  const art = e.target instanceof Element ? e.target.closest('[data-key]') : null;
  if (!art) return;
  const g = GAMES.find(x => x && x.key === art.dataset.key);
  closeProfile();
  if (g) hook('openDetail', g);
}

function pfChoose(kind) {
  pfKind = kind;
  const input = $('pfFile');
  input.value = '';
  input.click();
}

async function pfUpload() {
  const input = $('pfFile');
  const file = input.files && input.files[0];
  const kind = pfKind;
  if (!file) return;
  try {
    if (file.size > PF_MAX_UPLOAD) {
      toast('Image must be smaller than 5 MB');
      return;
    }
    toast('Uploading…');
    const j = await socReq('POST', '/social_upload?kind=' + encodeURIComponent(kind) + '&name=' +
      encodeURIComponent(file.name) + '&type=' + encodeURIComponent(file.type || 'application/octet-stream'), file);
    if (j && j.ok) {
      pfTake(j);
      toast(kind === 'header' ? 'Header updated' : 'Avatar updated');
    } else {
      toast(socErr(j, 'Upload failed'));
    }
  } finally {
    input.value = '';
  }
}

async function pfClear(kind) {
  const yes = await confirmAsk('Remove your ' + (kind === 'header' ? 'header image' : 'avatar') + '?', 'Remove');
  if (!yes) return;
  const j = await socReq('POST', '/social_clear_image?kind=' + encodeURIComponent(kind));
  if (j && j.ok) {
    pfTake(j);
    toast('Removed');
  } else {
    toast(socErr(j, 'Could not remove it'));
  }
}

async function pfRename() {
  const current = socStr(PROFILE && PROFILE.display_name) || SOCIAL.displayName;
  const name = await askText('Display name', current, 64);
  if (name == null || name === current) return;
  const j = await socReq('POST', '/social_name', name);
  if (j && j.ok) {
    if (j.profile && typeof j.profile === 'object') PROFILE = j.profile;
    // The chip and the greeting show the new name too.
    await loadSocial(false);
    renderProfile();
    toast('Name updated');
  } else {
    toast(socErr(j, 'Could not change your name'));
  }
}

// ---- Keys and wiring ---------------------------------------------------------------------

function socialViewsKey(e) {
  if (e.key !== 'Escape' || e.defaultPrevented) return;
  const body = document.body.classList;
  if (!body.contains('profile-open') && !body.contains('friends-open')) return;
  if (document.querySelector('.ov.on, #setOv.on, #lockOv.on, #paletteOv.on, #lb.on, #menu.on')) return;
  if (e.target instanceof Element && e.target.matches('input, textarea')) {
    e.target.blur();
  } else if (body.contains('profile-open')) {
    closeProfile();
  } else {
    hook('closeFriends');
  }
  e.preventDefault();
}

function wireProfile() {
  pfBuild();
  $('pfBack').addEventListener('click', closeProfile);
  $('pfEdit').addEventListener('click', () => { $('pfEditRow').hidden = !$('pfEditRow').hidden; });
  $('pfFriends').addEventListener('click', () => {
    closeProfile();
    hook('openFriends');
  });
  $('pfCodeCopy').addEventListener('click', () => { if (PFCODE) copyCode(PFCODE); });
  $('pfHdSet').addEventListener('click', () => pfChoose('header'));
  $('pfAvSet').addEventListener('click', () => pfChoose('avatar'));
  $('pfHdClear').addEventListener('click', () => pfClear('header'));
  $('pfAvClear').addEventListener('click', () => pfClear('avatar'));
  $('pfRename').addEventListener('click', pfRename);
  $('pfFile').addEventListener('change', pfUpload);
  $('pfFav').addEventListener('click', pfOpenGame);
  $('pfRecent').addEventListener('click', pfOpenGame);
  document.addEventListener('keydown', socialViewsKey);
}

wireProfile();
