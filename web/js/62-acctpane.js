// The Account pane: the signed-in name with "Sign out", the two privacy
// switches and the friend pop-up switch. `renderAccountPane(container)`
// builds it into whatever hosts it (the settings drawer's Account pane);
// until the drawer exists it lives in a window of its own, opened from the
// account menu (`openAccountWindow`).

const SOC_DEFAULT_HINT = 'Friends can see you are online. What you are playing stays private until you turn that on.';

function accountRow(label, control) {
  return '<div class="setrow"><div class="setrowL">' + esc(label) + '</div>' + control + '</div>';
}

function accountToggle(id) {
  return '<button id="' + id + '" class="tgl" type="button" role="switch" aria-checked="false"></button>';
}

// Builds the pane's rows into `container` (once; later calls only refresh).
function renderAccountPane(container) {
  if (!container) return;
  if (!$('socIn')) {
    container.innerHTML =
      '<div class="setgrp" id="socIn" hidden>' +
        '<div class="setrow"><div class="setrowL"><div id="socName" class="socname"></div>' +
          '<div id="socHint" class="sethint soc"></div></div>' +
          '<button id="btnSocOut" class="btn ghost sm" type="button">Sign out</button></div>' +
        '<div id="socKeep" class="sethint soc" hidden>This sign-in lasts until VYR Library closes: ' +
          'no keyring is available to keep it.</div>' +
      '</div>' +
      '<div class="setgrp">' +
        accountRow('Share online status', accountToggle('tglShareOnline')) +
        accountRow('Share current game', accountToggle('tglShareTitle')) +
        '<div class="sethint">Online status lets friends see when you are online. Current game shows what you ' +
          'are playing. Hide individual games from each game\'s page.</div>' +
      '</div>' +
      '<div class="setgrp">' +
        accountRow('Notify when a friend comes online', accountToggle('tglFriendToasts')) +
        '<div class="sethint">A quiet pop-up when a friend comes online or starts playing.</div>' +
      '</div>';
    $('btnSocOut').addEventListener('click', signOut);
    $('tglShareOnline').addEventListener('click', () =>
      setPrivacy('share_online_status', !$('tglShareOnline').classList.contains('on')));
    $('tglShareTitle').addEventListener('click', () =>
      setPrivacy('share_current_title', !$('tglShareTitle').classList.contains('on')));
    $('tglFriendToasts').addEventListener('click', toggleFriendToasts);
  }
  renderSocial();
  renderPrivacy();
}

// Refreshes the pane from SOCIAL (nothing to do while no pane is built).
function renderSocial() {
  const box = $('socIn');
  if (box) {
    const on = socialOn();
    box.hidden = !on;
    $('socName').textContent = SOCIAL.displayName || SOCIAL.username || 'Signed in';
    $('socHint').textContent = SOCIAL.error || SOC_DEFAULT_HINT;
    $('socKeep').hidden = !(on && SOCIAL.sessionOnly);
    socSetToggle('tglFriendToasts', settings.friendToasts === true);
  }
  // Signed out, there is no account to show.
  if (!socialOn()) closeAccountWindow();
}

function toggleFriendToasts() {
  settings.friendToasts = settings.friendToasts !== true;
  socSetToggle('tglFriendToasts', settings.friendToasts);
  if (typeof saveSettings === 'function') {
    saveSettings();
  } else {
    PREFS.settings = Object.assign({}, settings);
    savePrefs();
  }
}

// ---- The pane's own window -------------------------------------------------------

let acctWinKeys = null;

function accountWindow() {
  let ov = $('acctOv');
  if (ov) return ov;
  ov = document.createElement('div');
  ov.id = 'acctOv';
  ov.className = 'ov';
  ov.setAttribute('role', 'dialog');
  ov.setAttribute('aria-modal', 'true');
  ov.setAttribute('aria-labelledby', 'acctOvTtl');
  ov.innerHTML = '<div class="dlg acctdlg"><div class="acctdlgHead"><h3 id="acctOvTtl" class="dlgTitle">Account</h3>' +
    '<button id="acctOvClose" class="iconbtn" type="button" title="Close">' + icon('close') + '</button></div>' +
    '<div id="acctPane" class="acctpane"></div></div>';
  // Among the dialogs, under the confirmation it may raise.
  $('confirmOv').before(ov);
  backdropCloser(ov, new AbortController().signal, closeAccountWindow);
  $('acctOvClose').addEventListener('click', closeAccountWindow);
  return ov;
}

async function openAccountWindow() {
  closeDropdowns();
  const ov = accountWindow();
  renderAccountPane($('acctPane'));
  ov.classList.add('on');
  acctWinKeys = new AbortController();
  window.addEventListener('keydown', e => {
    // The confirmation it may raise takes its own Escape first.
    if (e.key !== 'Escape' || $('confirmOv').classList.contains('on')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    closeAccountWindow();
  }, { capture: true, signal: acctWinKeys.signal });
  // As the settings drawer does on opening: the account checked with the
  // service, then privacy.
  await loadSocial(true);
  await loadPrivacy();
}

function closeAccountWindow() {
  const ov = $('acctOv');
  if (!ov || !ov.classList.contains('on')) return;
  ov.classList.remove('on');
  if (acctWinKeys) acctWinKeys.abort();
  acctWinKeys = null;
}
