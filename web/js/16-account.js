// Account chip in the library's top bar and its menu. The chip names who is
// signed in to the social service (SOCIAL, kept by the social views); the
// menu lists, in a fixed order, the entries whose view this page has: an
// entry shows once the function it opens is defined.

// id, label, the page function it opens, whether it shows (signed in or not)
const ACCT_ENTRIES = [
  ['mProfile', 'Profile', 'openProfile', on => on],
  ['mFriends', 'Friends', 'openFriends', on => on],
  ['mStats', 'Stats', 'openStats', () => true],
  ['mSettings', 'Settings', 'openSettingsDrawer', () => true],
];

function acctSignedIn() {
  return typeof SOCIAL === 'object' && !!SOCIAL && !!SOCIAL.signedIn;
}

function renderAcct() {
  const el = $('acctDd');
  if (!el) return;
  const on = acctSignedIn();
  const who = on ? String(SOCIAL.displayName || SOCIAL.username || '').trim() : '';
  const name = on ? who || 'You' : 'Sign in';
  const letter = on ? (Array.from(who)[0] || '?').toUpperCase() : '';
  const items = ACCT_ENTRIES
    .filter(([, , fn, shows]) => shows(on) && typeof globalThis[fn] === 'function')
    .map(([id, label]) => '<button id="' + id + '" class="ddItem" type="button" role="menuitem"><span class="ddL">' +
      esc(label) + '</span></button>').join('');
  const open = el.classList.contains('open');
  el.innerHTML = '<button id="acctBtn" class="ddBtn acctBtn" type="button" aria-haspopup="menu">' +
    '<span id="acctAv" class="acctAv' + (on ? '' : ' out') + '">' + (on ? '<span id="acctLtr">' + esc(letter) +
    '</span>' : icon('user')) + '</span><span id="acctName" class="acctName">' + esc(name) + '</span>' +
    icon('chevron', 'ddChev') + '</button><div id="acctMenu" class="ddMenu acctMenu" role="menu">' + items + '</div>';
  el.classList.toggle('open', open);
}

function acctOnClick(e) {
  const t = e.target instanceof Element ? e.target : null;
  if (!t) return;
  if (t.closest('#acctBtn')) {
    e.stopPropagation();
    toggleDropdown('acctDd');
    return;
  }
  const item = t.closest('#acctMenu .ddItem');
  if (!item) return;
  const entry = ACCT_ENTRIES.find(x => x[0] === item.id);
  closeDropdowns();
  if (entry) hook(entry[2]);
}

function wireAccount() {
  const el = $('acctDd');
  if (!el) return;
  el.addEventListener('click', acctOnClick);
  renderAcct();
}

wireAccount();
