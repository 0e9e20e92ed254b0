// The Account pane: the signed-in name with "Sign out", the two privacy
// switches and the friend pop-up switch. `renderAccountPane(container)`
// builds it into whatever hosts it: the settings drawer's Account pane.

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
    setToggle('tglFriendToasts', settings.friendToasts === true);
  }
}

function toggleFriendToasts() {
  settings.friendToasts = settings.friendToasts !== true;
  setToggle('tglFriendToasts', settings.friendToasts);
  saveSettings();
}
