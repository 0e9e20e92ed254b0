// Friend activity: every 8 s while signed in the page asks for the friends'
// presence and compares it with the last answer. A friend who came online
// or started another game raises a pop-up (and a desktop notification when
// those are on) if the user asked for friend pop-ups.

// The poll's interval timer, or null.
let PRESPOLL = null;
// Friend user id -> what the last poll saw of them; null before the first poll.
let PRESSNAP = null;
// Each start of the poll counts, so an answer for an earlier one is dropped.
let presenceGen = 0;

const PRESENCE_EVERY_MS = 8000;
const POPS_MAX = 5;
const POP_SHOW_MS = 5200;

function stopPresencePoll() {
  if (PRESPOLL) clearInterval(PRESPOLL);
  PRESPOLL = null;
}

function startPresencePoll() {
  stopPresencePoll();
  presenceGen++;
  if (!socialOn()) {
    PRESSNAP = null;
    return;
  }
  PRESSNAP = null;
  pollPresenceOnce(true);
  PRESPOLL = setInterval(() => pollPresenceOnce(false), PRESENCE_EVERY_MS);
}

function presenceSnapshot(list) {
  const snap = new Map();
  for (const f of Array.isArray(list) ? list : []) {
    const u = f && f.user && typeof f.user === 'object' ? f.user : null;
    if (!u || u.id == null) continue;
    snap.set(socStr(u.id), {
      online: f.online === true,
      titleKey: socStr(f.title_key),
      titleName: socStr(f.title_name),
      name: socStr(u.display_name) || 'A friend',
      id: socStr(u.id),
      hasAvatar: !!u.has_avatar,
      stamp: socStr(u.avatar_updated_at),
    });
  }
  return snap;
}

async function pollPresenceOnce(seed) {
  if (!socialOn()) {
    stopPresencePoll();
    PRESSNAP = null;
    return;
  }
  const gen = presenceGen;
  const j = await socReq('GET', '/social_presence');
  if (gen !== presenceGen) return;
  if (!j || !j.ok) {
    // A rejected sign-in shows at the next read of the account, which
    // then stops this poll.
    if (j) loadSocial(false);
    return;
  }
  const snap = presenceSnapshot(j.friends);
  if (!seed && PRESSNAP && settings.friendToasts === true) {
    for (const [id, now] of snap) {
      const was = PRESSNAP.get(id);
      if (!was) continue;
      if (now.online && !was.online) {
        friendPop(now, 'online');
        nativeNotify(now.name + ' is online', 'VYR Library');
      } else if (now.online && now.titleKey && now.titleKey !== was.titleKey) {
        friendPop(now, 'playing');
        nativeNotify(now.name + ' is now playing', now.titleName);
      }
    }
  }
  // Turning the pop-ups on later never releases a backlog.
  PRESSNAP = snap;
}

// ---- Pop-ups ------------------------------------------------------------------------

function friendPop(f, kind) {
  const box = $('friendPops');
  const card = document.createElement('div');
  card.className = 'fpop ' + kind;
  card.setAttribute('role', 'status');
  const av = socAvatar('fpopAv', f.name, f.hasAvatar ? { id: f.id, has_avatar: true, avatar_updated_at: f.stamp } : null,
    DOT_ONLINE);
  const text = document.createElement('div');
  text.className = 'fpopText';
  const name = document.createElement('div');
  name.className = 'fpopName';
  name.textContent = f.name;
  const what = document.createElement('div');
  what.className = 'fpopWhat';
  if (kind === 'online') {
    what.textContent = 'came online';
  } else {
    const title = document.createElement('b');
    title.textContent = f.titleName || 'a game';
    what.append('is now playing ', title);
  }
  text.append(name, what);
  card.append(av, text);
  box.append(card);

  // The newest few stay; older ones go at once.
  const cards = box.querySelectorAll('.fpop:not(.out)');
  for (let k = 0; k < cards.length - POPS_MAX; k++) cards[k].remove();

  let timer = 0;
  const dismiss = () => {
    if (card.classList.contains('out')) return;
    clearTimeout(timer);
    card.classList.remove('on');
    card.classList.add('out');
    setTimeout(() => card.remove(), 450);
  };
  card.addEventListener('click', dismiss);
  timer = setTimeout(dismiss, POP_SHOW_MS);
  // In on the second frame, once the starting place has been drawn.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (!card.classList.contains('out')) card.classList.add('on');
  }));
}
