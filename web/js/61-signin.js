// Sign-in and create-account dialogs. Both check what they can in the page
// first (an address, a user name and a password, the password's length),
// so a request only goes out when it can succeed.
//
// Besides the user name and password, both carry the service's address: it
// comes filled in with the saved one, and a user of another service can
// change it there.

const SOC_DIALOGS = {
  signin: {
    ov: 'signinOv',
    title: 'Sign in',
    fields: [
      ['siServer', 'Server', 'text', 300],
      ['siUser', 'Username', 'text', 32],
      ['siPass', 'Password', 'password', 72],
    ],
    hint: 'siHint',
    link: ['siToCreate', 'Need an account? Create one', () => openCreateAccount()],
    cancel: 'siCancel',
    go: 'siDo',
    label: 'Sign in',
    busy: 'Signing in…',
    route: '/social_login',
    welcome: 'Signed in as ',
    failed: 'Sign in failed.',
    other: 'create',
  },
  create: {
    ov: 'createOv',
    title: 'Create account',
    fields: [
      ['caServer', 'Server', 'text', 300],
      ['caUser', 'Username', 'text', 32],
      ['caPass', 'Password (at least 10 characters)', 'password', 72],
      ['caName', 'Display name (optional)', 'text', 64],
    ],
    hint: 'caHint',
    intro: 'Pick a username and a password of at least 10 characters. No email needed.',
    link: ['caToSignin', 'Have an account? Sign in', () => openSignin()],
    cancel: 'caCancel',
    go: 'caDo',
    label: 'Create account',
    busy: 'Creating…',
    route: '/social_register',
    welcome: 'Welcome, ',
    failed: 'Could not create the account.',
    other: 'signin',
    minPassword: 10,
  },
};

let socDialogKeys = null;
let socFocusTimer = 0;

function socDialogBuild(d) {
  const ov = $(d.ov);
  ov.setAttribute('role', 'dialog');
  ov.setAttribute('aria-modal', 'true');
  ov.setAttribute('aria-labelledby', d.ov + 'Ttl');
  ov.innerHTML = '<div class="dlg socdlg"><h3 id="' + d.ov + 'Ttl" class="dlgTitle">' + esc(d.title) + '</h3>' +
    d.fields.map(([id, label, type, max]) => '<label class="socfld" for="' + id + '"><span>' + esc(label) +
      '</span><input id="' + id + '" class="field" type="' + type + '" maxlength="' + max + '" ' +
      (type === 'password' ? 'autocomplete="off"' : 'autocomplete="off" spellcheck="false" autocapitalize="off"') +
      (id.endsWith('Server') ? ' placeholder="https://"' : '') + '></label>').join('') +
    '<div id="' + d.hint + '" class="sochint" aria-live="polite"></div>' +
    '<button id="' + d.link[0] + '" class="linkbtn" type="button">' + esc(d.link[1]) + '</button>' +
    '<div class="dlgBtns"><button id="' + d.cancel + '" class="btn ghost" type="button">Cancel</button>' +
    '<button id="' + d.go + '" class="btn primary" type="button">' + esc(d.label) + '</button></div></div>';

  const close = () => socDialogClose(d);
  backdropCloser(ov, new AbortController().signal, close);
  $(d.cancel).addEventListener('click', close);
  $(d.go).addEventListener('click', () => socSubmit(d));
  $(d.link[0]).addEventListener('click', d.link[2]);
  // Enter moves on to the next field and submits from the last one.
  d.fields.forEach(([id], k) => {
    const input = $(id);
    input.addEventListener('keydown', e => {
      e.stopPropagation();
      if (e.key !== 'Enter') return;
      e.preventDefault();
      const next = d.fields[k + 1];
      if (next) $(next[0]).focus();
      else socSubmit(d);
    });
  });
}

function socDialogOpen(d) {
  closeDropdowns();
  socDialogClose(SOC_DIALOGS[d.other]);
  for (const [id] of d.fields) $(id).value = '';
  $(d.fields[0][0]).value = SOCIAL.url;
  $(d.hint).textContent = d.intro || '';
  const ov = $(d.ov);
  ov.classList.add('on');
  // Escape closes the dialog before any view behind it sees the key.
  socDialogKeys = new AbortController();
  window.addEventListener('keydown', e => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    socDialogClose(d);
  }, { capture: true, signal: socDialogKeys.signal });
  clearTimeout(socFocusTimer);
  // Without an address that field comes first.
  const first = SOCIAL.url ? d.fields[1][0] : d.fields[0][0];
  socFocusTimer = setTimeout(() => $(first).focus(), 30);
}

function socDialogClose(d) {
  const ov = $(d.ov);
  if (!ov.classList.contains('on')) return;
  ov.classList.remove('on');
  clearTimeout(socFocusTimer);
  if (socDialogKeys) socDialogKeys.abort();
  socDialogKeys = null;
  // A typed password does not stay in the page.
  for (const [id, , type] of d.fields) if (type === 'password') $(id).value = '';
  if (ov.contains(document.activeElement)) document.activeElement.blur();
}

function openSignin() {
  const d = SOC_DIALOGS.signin;
  socDialogOpen(d);
  $('siUser').value = SOCIAL.username;
}

function openCreateAccount() {
  socDialogOpen(SOC_DIALOGS.create);
}

async function socSubmit(d) {
  const btn = $(d.go);
  if (btn.disabled) return;
  const hint = $(d.hint);
  const url = $(d.fields[0][0]).value.trim();
  const username = $(d.fields[1][0]).value.trim();
  const password = $(d.fields[2][0]).value;
  if (!url) {
    hint.textContent = 'No server is set.';
    return;
  }
  if (!username || !password) {
    hint.textContent = 'Enter a username and password.';
    return;
  }
  if (d.minPassword && Array.from(password).length < d.minPassword) {
    hint.textContent = 'Password must be at least ' + d.minPassword + ' characters.';
    return;
  }
  const body = { url, username, password };
  if (d.fields[3]) body.display_name = $(d.fields[3][0]).value.trim();
  btn.disabled = true;
  btn.textContent = d.busy;
  hint.textContent = '';
  try {
    const j = await socReq('POST', d.route, body);
    if (j && j.ok && j.status && typeof j.status === 'object') {
      setSocial(j.status);
      socDialogClose(d);
      socialSessionChanged();
      toast(d.welcome + socialWho());
    } else {
      hint.textContent = socErr(j, d.failed);
    }
  } finally {
    btn.disabled = false;
    btn.textContent = d.label;
  }
}

function wireSignin() {
  for (const d of Object.values(SOC_DIALOGS)) socDialogBuild(d);
}

wireSignin();
