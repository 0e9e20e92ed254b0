// Account chip in the library's top bar: who is signed in to the social
// service (SOCIAL, 60-social.js), a presence dot, the account menu on a
// click and the status menu on a right-click. Entries that open another
// view show once the function that opens it is defined.

// id, label, the page function it runs, when it shows (on: signed in)
const ACCT_ENTRIES = [
  ['mProfile', 'Profile', 'openProfile', on => on],
  ['mFriends', 'Friends', 'openFriends', on => on],
  ['mStats', 'Stats', 'openStats', () => true],
  ['mSettings', 'Settings', 'openSettingsDrawer', () => true],
  // Locking has nothing to do with the social sign-in: it shows whenever a
  // PIN is set, as the lock settings show it.
  ['mLock', 'Lock now', 'lockNow', () => !!PREFS.hasPin],
  null,
  ['mSignin', 'Sign in', 'openSignin', on => !on],
  ['mCreateAccount', 'Create account', 'openCreateAccount', on => !on],
  ['mSignout', 'Sign out', 'signOut', on => on],
];

const DOT_ONLINE = '#5ad17a';
const DOT_HIDDEN = '#8b8f9c';
// The same colours as red, green, blue, for the menu's dots.
const DOT_ONLINE_RGB = '90,209,122';
const DOT_HIDDEN_RGB = '139,143,156';

// Whether the user appears offline to friends.
function acctHidden() {
  return socialOn() && !!PRIVACY && PRIVACY.share_online_status === false;
}

function acctBuild() {
  const el = $('acctDd');
  if ($('acctBtn')) return el;
  el.innerHTML = '<button id="acctBtn" class="ddBtn acctBtn" type="button" aria-haspopup="menu">' +
    '<span id="acctAv" class="acctAv out">' + icon('user', 'acctOut') + '<span id="acctLtr" class="acctLtr"></span>' +
    '<i id="acctDot" class="acctDot" hidden></i></span><span id="acctName" class="acctName"></span>' +
    icon('chevron', 'ddChev') + '</button><div id="acctMenu" class="ddMenu acctMenu" role="menu"></div>';
  return el;
}

function acctShows(entry, on) {
  return typeof globalThis[entry[2]] === 'function' && entry[3](on);
}

function renderAcct() {
  acctBuild();
  const on = socialOn();
  const name = on ? socialWho() || 'You' : 'Sign in';
  $('acctName').textContent = name;
  $('acctLtr').textContent = on ? socLetter(name) : '';
  $('acctAv').classList.toggle('out', !on);
  const dot = $('acctDot');
  dot.hidden = !on;
  if (on) {
    const hidden = acctHidden();
    dot.style.background = hidden ? DOT_HIDDEN : DOT_ONLINE;
    const tip = hidden ? 'Appear offline (right-click to change)' : 'Online (right-click to change)';
    if (dot.dataset.tip !== tip) {
      dot.dataset.tip = tip;
      dot.removeAttribute('title');
    }
  }

  // The entries in their fixed order; the bar only between two groups.
  let h = '';
  let before = false;
  let bar = false;
  for (const entry of ACCT_ENTRIES) {
    if (!entry) {
      bar = before;
      continue;
    }
    if (!acctShows(entry, on)) continue;
    if (bar) h += '<div class="ddSep" role="separator"></div>';
    bar = false;
    before = true;
    h += '<button id="' + entry[0] + '" class="ddItem' + (entry[0] === 'mSignout' ? ' danger' : '') +
      '" type="button" role="menuitem"><span class="ddL">' + esc(entry[1]) + '</span></button>';
  }
  const menuEl = $('acctMenu');
  if (menuEl.innerHTML !== h) menuEl.innerHTML = h;

  // The settings drawer's Account pane belongs to a signed-in account.
  hook('syncAccountNav');
}

function acctOnClick(e) {
  const t = e.target instanceof Element ? e.target : null;
  if (!t) return;
  if (t.closest('#acctBtn')) {
    // The page's click handler would close the menu again at once.
    e.stopPropagation();
    toggleDropdown('acctDd');
    return;
  }
  const item = t.closest('#acctMenu .ddItem');
  if (!item) return;
  const entry = ACCT_ENTRIES.find(x => x && x[0] === item.id);
  closeDropdowns();
  if (entry) hook(entry[2]);
}

// ---- Status menu ------------------------------------------------------------------

function acctOnContext(e) {
  if (!(e.target instanceof Element) || !e.target.closest('#acctBtn')) return;
  e.preventDefault();
  if (!socialOn()) {
    toast('Sign in to set your status');
    return;
  }
  closeDropdowns();
  const hidden = acctHidden();
  const items = [
    { label: 'Online' + (hidden ? '' : ' ✓'), dot: DOT_ONLINE_RGB, run: () => setStatus(true) },
    { label: 'Appear offline' + (hidden ? ' ✓' : ''), dot: DOT_HIDDEN_RGB, run: () => setStatus(false) },
  ];
  if (typeof showMenu === 'function') showMenu(e, items, { cls: 'statusmenu', w: 210, h: 90 });
  else acctStatusMenu(e, items);
}

// The choice shows on the chip at once; it is confirmed only once the
// service took it, otherwise it goes back and the reason is shown.
async function setStatus(online) {
  if (await setPrivacy('share_online_status', online)) toast(online ? 'You appear online' : 'You appear offline');
}

// The status menu in the shared pop-up menu, for pages without its helper.
let acctMenuCtl = null;

function acctStatusMenu(e, items) {
  acctCloseMenu();
  const ctl = new AbortController();
  const { signal } = ctl;
  acctMenuCtl = ctl;
  menu.replaceChildren(...items.map((it, k) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'mi';
    b.dataset.k = String(k);
    const dot = document.createElement('span');
    dot.className = 'sdot';
    dot.style.setProperty('--sc', it.dot);
    const label = document.createElement('span');
    label.textContent = it.label;
    b.append(dot, label);
    return b;
  }));
  // Styled as the detail view's pop-up menu.
  menu.className = 'menu on dmenu statusmenu';
  placeMenu(menu, e, 210, 90);
  menu.addEventListener('click', ev => {
    const b = ev.target instanceof Element ? ev.target.closest('.mi') : null;
    if (!b) return;
    acctCloseMenu();
    items[Number(b.dataset.k)].run();
  }, { signal });
  document.addEventListener('mousedown', ev => { if (!menu.contains(ev.target)) acctCloseMenu(); },
    { capture: true, signal });
  window.addEventListener('blur', acctCloseMenu, { signal });
  window.addEventListener('keydown', ev => {
    if (ev.key !== 'Escape') return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    acctCloseMenu();
  }, { capture: true, signal });
}

function acctCloseMenu() {
  if (!acctMenuCtl) return;
  acctMenuCtl.abort();
  acctMenuCtl = null;
  menu.className = 'menu';
  menu.textContent = '';
}

function wireAccount() {
  const el = acctBuild();
  el.addEventListener('click', acctOnClick);
  el.addEventListener('contextmenu', acctOnContext);
}

wireAccount();
