// Social side of the page: the account state, privacy, signing out and the
// per-game share switch. Everything goes through the program's social
// routes; the session token never reaches the page. Names, titles and
// messages from the service or from other users are always set as text,
// never as markup, and pictures come only through /social_image.
// The chip and its menus are in 16-account.js, the dialogs in
// 61-signin.js, the Account pane in 62-acctpane.js, friend activity in
// 63-presence.js, the profile and friends views in 65- and 66-.

// The last status record of GET /social.
let SOCIAL = { url: '', signedIn: false, username: '', displayName: '', userId: '', error: '', sessionOnly: false };
// The last privacy object of GET /social_privacy, or null (signed out, not loaded).
let PRIVACY = null;

// Every change of SOCIAL counts; a status read that started before a later
// change (a sign-in, say) arrives stale and is dropped.
let socialGen = 0;
let privacyGen = 0;

// ---- Requests ------------------------------------------------------------------

// The JSON answer of a social route, or null when the request failed or the
// answer is not a JSON object.
async function socReq(method, url, body) {
  try {
    const init = { method, cache: 'no-store' };
    if (body !== undefined) init.body = typeof body === 'string' || body instanceof Blob ? body : JSON.stringify(body);
    const r = await fetch(url, init);
    const j = await r.json();
    return j && typeof j === 'object' && !Array.isArray(j) ? j : null;
  } catch (e) {
    return null;
  }
}

// The message of a refused call, else the fallback.
function socErr(reply, fallback) {
  return reply && typeof reply.error === 'string' && reply.error ? reply.error : fallback;
}

function socStr(v) {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

// ---- Account -----------------------------------------------------------------------

function setSocial(status) {
  if (!status || typeof status !== 'object') return;
  SOCIAL = {
    url: socStr(status.url),
    signedIn: status.signedIn === true,
    username: socStr(status.username),
    displayName: socStr(status.displayName),
    userId: socStr(status.userId),
    error: socStr(status.error),
    sessionOnly: status.sessionOnly === true,
  };
  socialGen++;
  if (!SOCIAL.signedIn) PRIVACY = null;
}

function socialOn() {
  return SOCIAL.signedIn === true;
}

// The name the user goes by: display name, else user name.
function socialWho() {
  return SOCIAL.displayName || SOCIAL.username;
}

// Redraws everything that shows the account.
function socialRefreshViews() {
  renderSocial();
  renderAcct();
  hook('renderGreeting');
}

async function loadSocial(check) {
  const gen = socialGen;
  const j = await socReq('GET', '/social' + (check ? '?check=1' : ''));
  if (j && gen === socialGen) setSocial(j);
  socialRefreshViews();
  return SOCIAL;
}

// Page start: the account, then privacy, friend activity and the greeting.
async function startSocial() {
  renderAcct();
  await loadSocial(false);
  await loadPrivacy();
  hook('startPresencePoll');
}

// The account changed in this page (sign-in, new account, sign-out).
function socialSessionChanged() {
  socialRefreshViews();
  loadPrivacy();
  hook('startPresencePoll');
  if (detailGame) renderGamePrivacy(detailGame);
  hook('socialViewsChanged');
}

async function signOut() {
  const yes = await confirmAsk('Sign out of the social features on this PC?', 'Sign out');
  if (!yes) return;
  const j = await socReq('POST', '/social_logout');
  if (j && j.ok && j.status) setSocial(j.status);
  else await loadSocial(false);
  socialSessionChanged();
  // A sign-out that did not happen is not reported as done.
  toast(socialOn() ? 'Could not sign out' : 'Signed out');
}

// ---- Privacy -----------------------------------------------------------------------

async function loadPrivacy() {
  const gen = ++privacyGen;
  if (!socialOn()) {
    PRIVACY = null;
    renderPrivacy();
    return PRIVACY;
  }
  const j = await socReq('GET', '/social_privacy');
  if (gen !== privacyGen) return PRIVACY;
  if (j && j.ok) {
    delete j.ok;
    if (!Array.isArray(j.titles)) j.titles = [];
    PRIVACY = j;
  }
  renderPrivacy();
  return PRIVACY;
}

// Whether the user's presence reaches friends: on unless it was turned off.
function privacyShares(member) {
  return !(PRIVACY && PRIVACY[member] === false);
}

const PRIVACY_TOGGLES = Object.freeze({ share_online_status: 'tglShareOnline', share_current_title: 'tglShareTitle' });

function renderPrivacy() {
  setToggle('tglShareOnline', privacyShares('share_online_status'));
  setToggle('tglShareTitle', privacyShares('share_current_title'));
  renderAcct();
}

// Sends one privacy member. The shown state changes at once; a change the
// service does not accept is undone by reading privacy back from it.
// Resolves whether the service took it.
async function setPrivacy(member, value) {
  // A privacy read already on its way must not undo the change shown now.
  privacyGen++;
  const before = PRIVACY ? PRIVACY[member] : undefined;
  if (PRIVACY) PRIVACY[member] = value;
  setToggle(PRIVACY_TOGGLES[member], value);
  renderAcct();
  const j = await socReq('POST', '/social_privacy', { [member]: value });
  if (j && j.ok) {
    const settings = j.settings && typeof j.settings === 'object' && !Array.isArray(j.settings) ? j.settings : null;
    if (settings) {
      privacyGen++;
      PRIVACY = Object.assign(PRIVACY || { titles: [] }, settings);
      if (!Array.isArray(PRIVACY.titles)) PRIVACY.titles = [];
    }
    renderPrivacy();
    return true;
  }
  toast(socErr(j, 'Could not update privacy'));
  if (PRIVACY) PRIVACY[member] = before;
  renderPrivacy();
  await loadPrivacy();
  return false;
}

// ---- Per-game share switch (detail view) ---------------------------------------------

let gamePrivacyBusy = false;

function gamePrivacyOverride(key) {
  const list = PRIVACY && Array.isArray(PRIVACY.titles) ? PRIVACY.titles : [];
  return list.find(t => t && t.title_key === key) || null;
}

function buildGamePrivacy() {
  const box = $('dPrivacy');
  if (box.firstChild) return;
  box.innerHTML = '<button id="dShareGame" class="tgl sm" type="button" role="switch" aria-checked="false" ' +
    'aria-labelledby="dPrivTxt"></button><div class="dprivtext"><div id="dPrivTxt" class="dprivttl">' +
    'Show friends when you play this</div><div id="dPrivSub" class="dprivsub"></div></div>';
  $('dShareGame').addEventListener('click', onGameShareClick);
}

async function renderGamePrivacy(g) {
  const box = $('dPrivacy');
  const key = g && typeof g.titlekey === 'string' ? g.titlekey : '';
  if (!socialOn() || !key) {
    box.hidden = true;
    return;
  }
  if (!PRIVACY) await loadPrivacy();
  if (!PRIVACY || !detailGame || detailGame.key !== g.key) {
    if (!PRIVACY) box.hidden = true;
    return;
  }
  buildGamePrivacy();
  const o = gamePrivacyOverride(key);
  setToggle('dShareGame', o ? !!o.share : PRIVACY.share_current_title !== false);
  $('dPrivSub').textContent = o ? 'Set just for this game' : 'Following your default';
  box.hidden = false;
}

async function onGameShareClick() {
  const g = detailGame;
  if (!g || gamePrivacyBusy || !g.titlekey) return;
  const btn = $('dShareGame');
  const share = !btn.classList.contains('on');
  setToggle('dShareGame', share);
  gamePrivacyBusy = true;
  const j = await socReq('POST', '/social_title_share?op=set&key=' + encodeURIComponent(g.titlekey) +
    '&share=' + (share ? 1 : 0) + '&name=' + encodeURIComponent(socStr(g.name)));
  gamePrivacyBusy = false;
  if (j && j.ok) {
    if (PRIVACY) {
      PRIVACY.titles = (PRIVACY.titles || []).filter(t => !(t && t.title_key === g.titlekey));
      PRIVACY.titles.push({ title_key: g.titlekey, title_name: socStr(g.name), share });
    }
    if (detailShows(g)) $('dPrivSub').textContent = 'Set just for this game';
    toast(share ? 'Shared with friends' : 'Hidden from friends');
  } else {
    if (detailShows(g)) setToggle('dShareGame', !share);
    toast(socErr(j, 'Could not update'));
  }
}

// ---- Pieces the social views share ---------------------------------------------------

// The first character of a trimmed name in upper case, "?" for none.
function socLetter(name) {
  const first = Array.from(socStr(name).trim())[0];
  return first ? first.toUpperCase() : '?';
}

// A profile picture of a user ("me" for the user's own) by its stamp, so a
// changed picture gets a new address.
function socImageUrl(kind, user, stamp) {
  return '/social_image?kind=' + encodeURIComponent(kind) + '&u=' + encodeURIComponent(socStr(user) || 'me') +
    '&v=' + encodeURIComponent(socStr(stamp) || '0');
}

// Puts a picture into `box` before its first child; a picture that does
// not load goes again and `onFail` runs (the letter shows instead).
function socPicture(box, url, onFail) {
  const img = new Image();
  img.className = 'socimg';
  img.alt = '';
  img.decoding = 'async';
  img.addEventListener('load', () => img.classList.add('imgok'));
  img.addEventListener('error', () => {
    img.remove();
    if (onFail) onFail();
  });
  img.src = url;
  box.insertBefore(img, box.firstChild);
  return img;
}

// An avatar: the user's picture when there is one, else the letter of the
// name; `dot` adds a presence dot of that colour.
function socAvatar(cls, name, user, dot) {
  const box = document.createElement('span');
  box.className = cls;
  const ltr = document.createElement('span');
  ltr.className = 'socltr';
  ltr.textContent = socLetter(name);
  box.append(ltr);
  if (dot) {
    const d = document.createElement('i');
    d.className = 'socdot';
    d.style.background = dot;
    box.append(d);
  }
  if (user && user.has_avatar && user.id != null && socStr(user.id) !== '') {
    ltr.hidden = true;
    socPicture(box, socImageUrl('avatar', user.id, user.avatar_updated_at), () => { ltr.hidden = false; });
  }
  return box;
}

// Copies a friend code; where the browser refuses, the code itself is shown
// so the user can copy it by hand.
function copyCode(code) {
  const ta = document.createElement('textarea');
  ta.value = code;
  ta.setAttribute('readonly', '');
  ta.style.position = 'fixed';
  ta.style.left = '-9999px';
  ta.style.opacity = '0';
  document.body.append(ta);
  ta.select();
  let done = false;
  try {
    done = document.execCommand('copy');
  } catch (e) {
    done = false;
  }
  ta.remove();
  toast(done ? 'Friend code copied' : code);
}

// Keys typed in the social fields never reach the page's shortcuts.
function socKeepKeys(el) {
  el.addEventListener('keydown', e => e.stopPropagation());
}
