// Friends view: the user's friend code, adding a friend by theirs, the
// requests both ways and the friend list with live presence. While open it
// refreshes quietly every 10 s; the last list survives closing, so the view
// opens on it at once.

// The last reply of GET /social_friends, or null before the first load.
let FRIENDS = null;
// The view's refresh timer, or null.
let frPoll = null;

const FRIENDS_EVERY_MS = 10000;
const FR_ONLINE = '#5ad17a';
const FR_OFFLINE = '#4a4a58';
const FR_SKELETON = [[46, 24], [38, 30], [52, 20], [42, 26]];

function frBuild() {
  if ($('frScroll')) return;
  $('friendsView').innerHTML =
    '<div id="frScroll" class="socscroll"><div class="soccol">' +
      '<button id="frBack" class="backbtn socback" type="button">' + icon('back') + '<span>Library</span></button>' +
      '<h1 class="soctitle">Friends</h1>' +
      '<div id="frSignedOut" class="socout" hidden>You are not signed in.<br>' +
        'Open Settings and sign in under SOCIAL to add friends.</div>' +
      '<div id="frBody" hidden>' +
        '<div class="frtop">' +
          '<section class="socard"><h2 class="socH">Your friend code</h2>' +
            '<div class="frcode"><span id="frCode" class="frcodeV"></span>' +
            '<button id="frCopy" class="btn ghost sm" type="button">' + icon('copy') + '<span>Copy</span></button></div>' +
            '<div class="sochint2">Share this with a friend so they can add you.</div></section>' +
          '<section class="socard"><h2 class="socH">Add a friend</h2>' +
            '<div class="fradd"><input id="frAddInput" class="field" type="text" maxlength="32" autocomplete="off" ' +
              'spellcheck="false" autocapitalize="characters" placeholder="Enter a friend code, e.g. K7M4-QPX2">' +
            '<button id="frAddBtn" class="btn primary" type="button">Add</button></div>' +
            '<div class="sochint2">They get a request to accept. If they already added you, you become friends ' +
              'right away.</div></section>' +
        '</div>' +
        '<section id="frReqCard" class="socard" hidden><h2 class="socH">Requests <span id="frReqCount" class="frcount">' +
          '</span></h2><div id="frReqList" class="frlist"></div></section>' +
        '<section class="socard"><h2 class="socH">Friends <span id="frCount" class="frcount"></span></h2>' +
          '<div id="frList" class="frlist"></div></section>' +
      '</div>' +
    '</div></div>';
}

// ---- Opening, closing, loading -----------------------------------------------------

function openFriends() {
  closeDropdowns();
  if (document.body.classList.contains('profile-open')) hook('closeProfile');
  frBuild();
  $('frScroll').scrollTop = 0;
  if (!FRIENDS) frSkeleton();
  document.body.classList.add('friends-open');
  $('friendsView').setAttribute('aria-hidden', 'false');
  loadFriends(false);
  clearInterval(frPoll);
  frPoll = setInterval(() => {
    if (!document.body.classList.contains('friends-open')) {
      clearInterval(frPoll);
      frPoll = null;
      return;
    }
    loadFriends(true);
  }, FRIENDS_EVERY_MS);
}

function closeFriends() {
  clearInterval(frPoll);
  frPoll = null;
  const view = $('friendsView');
  if (view.contains(document.activeElement)) document.activeElement.blur();
  document.body.classList.remove('friends-open');
  view.setAttribute('aria-hidden', 'true');
}

function frSkeleton() {
  $('frSignedOut').hidden = true;
  $('frBody').hidden = false;
  $('frReqCard').hidden = true;
  $('frCode').textContent = '--------';
  $('frCount').textContent = '';
  $('frList').innerHTML = FR_SKELETON.map(([a, b]) => '<div class="frrow skel"><span class="frav"></span>' +
    '<div class="frtext"><i style="width:' + a + '%"></i><i style="width:' + b + '%"></i></div></div>').join('');
}

async function loadFriends(quiet) {
  await loadSocial(false);
  if (!frShowSignedOut()) return;
  const j = await socReq('GET', '/social_friends');
  if (j && j.ok) {
    FRIENDS = j;
    renderFriends();
    return;
  }
  if (!quiet) toast(socErr(j, 'Could not load friends'));
  // A sign-in the service no longer takes is gone now: show it at once.
  if (j) {
    await loadSocial(false);
    frShowSignedOut();
  }
}

// Shows the signed-out text when signed out; true when signed in.
function frShowSignedOut() {
  frBuild();
  const on = socialOn();
  if (!on) {
    $('frSignedOut').hidden = false;
    $('frBody').hidden = true;
  }
  return on;
}

// ---- Rendering ----------------------------------------------------------------------

function frList(v) {
  return Array.isArray(v) ? v.filter(x => x && typeof x === 'object') : [];
}

// "2h", "2h 5m", "45m"; nothing under a minute.
function frElapsed(since) {
  let t = typeof since === 'number' ? since : Date.parse(socStr(since)) / 1000;
  if (typeof since === 'number' && since > 1e12) t = since / 1000;
  if (!Number.isFinite(t) || !t) return '';
  const s = Math.floor(nowSecs() - t);
  if (s < 60) return '';
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return h + 'h' + (m ? ' ' + m + 'm' : '');
  return m + 'm';
}

function frText(cls, text) {
  const el = document.createElement('div');
  el.className = cls;
  el.textContent = text;
  return el;
}

function frButton(cls, tip, iconName, run) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'frbtn ' + cls;
  b.title = tip;
  b.setAttribute('aria-label', tip);
  b.innerHTML = icon(iconName);
  b.addEventListener('click', run);
  return b;
}

function frRow(user, name, dot, stateEl, ...buttons) {
  const row = document.createElement('div');
  row.className = 'frrow';
  const text = document.createElement('div');
  text.className = 'frtext';
  text.append(frText('frname', name), stateEl);
  const acts = document.createElement('div');
  acts.className = 'fracts';
  acts.append(...buttons);
  row.append(socAvatar('frav', name, user, dot), text, acts);
  return row;
}

function frRequestRow(r, incoming) {
  const user = r.user && typeof r.user === 'object' ? r.user : {};
  const name = socStr(user.display_name) || 'Someone';
  const state = frText('frstate', incoming ? 'Wants to be friends' : 'You sent a request');
  const id = socStr(r.id);
  if (incoming) {
    return frRow(user, name, null, state,
      frButton('ok', 'Accept', 'check', () => friendOp('accept', id, 'Friend added')),
      frButton('no', 'Decline', 'close', () => friendOp('decline', id, '')));
  }
  const tag = document.createElement('span');
  tag.className = 'frtag';
  tag.textContent = 'Pending';
  return frRow(user, name, null, state, tag, frButton('no', 'Withdraw', 'close', () => friendOp('withdraw', id, '')));
}

function frFriendRow(f) {
  const user = f.user && typeof f.user === 'object' ? f.user : {};
  const name = socStr(user.display_name) || 'Friend';
  const online = f.online === true;
  const title = socStr(f.title_name);
  let state;
  if (online && title) {
    const since = frElapsed(f.title_since);
    state = frText('frstate play', 'Playing ' + title + (since ? ' · ' + since : ''));
  } else {
    state = frText('frstate ' + (online ? 'on' : 'off'), online ? 'Online' : 'Offline');
  }
  const remove = frButton('no', 'Remove friend', 'close', async () => {
    const yes = await confirmAsk('Remove ' + (socStr(user.display_name) || 'this friend') + ' from your friends?', 'Remove');
    if (yes) friendOp('unfriend', socStr(user.id), 'Removed');
  });
  return frRow(user, name, online ? FR_ONLINE : FR_OFFLINE, state, remove);
}

function renderFriends() {
  frBuild();
  const F = FRIENDS || {};
  $('frSignedOut').hidden = true;
  $('frBody').hidden = false;
  $('frCode').textContent = socStr(F.formatted) || socStr(F.code) || '--------';

  const incoming = frList(F.incoming);
  const outgoing = frList(F.outgoing);
  const requests = incoming.length + outgoing.length;
  $('frReqCard').hidden = !requests;
  $('frReqCount').textContent = requests ? String(requests) : '';
  $('frReqList').replaceChildren(...incoming.map(r => frRequestRow(r, true)), ...outgoing.map(r => frRequestRow(r, false)));

  const friends = frList(F.friends);
  $('frCount').textContent = String(friends.length);
  const list = $('frList');
  if (!friends.length) {
    list.innerHTML = '<div class="frempty">' + icon('users') + '<div class="frempty1">No friends yet</div>' +
      '<div class="frempty2">Share your friend code above, or add someone by theirs. Their online and in-game ' +
      'status will show up here.</div></div>';
    return;
  }
  list.replaceChildren(...friends.map(frFriendRow));
}

// ---- Actions ---------------------------------------------------------------------------

async function friendOp(op, id, done) {
  const j = await socReq('POST', '/social_friend_op?op=' + encodeURIComponent(op) + '&id=' + encodeURIComponent(id));
  if (j && j.ok) {
    if (done) toast(done);
    loadFriends(false);
  } else {
    toast(socErr(j, 'That did not work'));
  }
}

const FR_ADD_RESULTS = Object.freeze({ friends: 'You are now friends', already_requested: 'Request already sent' });

async function addFriend() {
  const input = $('frAddInput');
  const btn = $('frAddBtn');
  const code = input.value.trim();
  if (!code || btn.disabled) return;
  btn.disabled = true;
  try {
    const j = await socReq('POST', '/social_add_friend', code);
    if (j && j.ok) {
      input.value = '';
      toast(FR_ADD_RESULTS[j.result] || 'Friend request sent');
      loadFriends(false);
    } else {
      toast(socErr(j, 'Could not add that code'));
    }
  } finally {
    btn.disabled = false;
  }
}

function wireFriends() {
  frBuild();
  $('frBack').addEventListener('click', closeFriends);
  $('frCopy').addEventListener('click', () => {
    const F = FRIENDS || {};
    const code = socStr(F.formatted) || socStr(F.code);
    if (code) copyCode(code);
  });
  $('frAddBtn').addEventListener('click', addFriend);
  const input = $('frAddInput');
  input.addEventListener('keydown', e => {
    if (e.key === 'Escape') return;
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      addFriend();
    }
  });
}

// The account changed in this page: open social views show the new state.
function socialViewsChanged() {
  if (document.body.classList.contains('friends-open')) loadFriends(true);
  if (document.body.classList.contains('profile-open')) loadProfile();
}

wireFriends();
