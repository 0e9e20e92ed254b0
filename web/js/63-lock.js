// The app lock: the Security rows of the settings and the lock screen, the
// full-window PIN entry that covers the page while the app is locked and
// that also takes a new PIN. The PIN is typed; there are no on-screen keys.

let pinMode = 'unlock';
let pinBuf = '';
let pinBusy = false;
// A new PIN is typed twice: the first entry waits here for the second.
let pinFirst = null;

// ---- Security rows ------------------------------------------------------------------

function updateLockState() {
  const on = !!PREFS.hasPin;
  $('lockState').textContent = on ? 'PIN set' : 'No PIN set';
  $('btnSetPin').textContent = on ? 'Change PIN' : 'Set PIN';
  $('btnClearPin').hidden = !on;
  // The account menu offers "Lock now" exactly while a PIN is set.
  hook('renderAcct');
}

async function pinPost(path, body = '') {
  try {
    return await fetch(path, { method: 'POST', body });
  } catch (e) {
    return null;
  }
}

async function clearPin() {
  const r = await pinPost('/setpin', '');
  if (!r || r.status !== 200) {
    toast('Could not remove the PIN');
    return;
  }
  PREFS.hasPin = false;
  updateLockState();
  toast('PIN removed');
}

// Locks the program and shows the lock screen. A program without a PIN
// refuses, and a lock screen then could never be left: the page learns
// there is no PIN instead.
async function lockNow() {
  closeDropdowns();
  const r = await pinPost('/lock');
  if (r && r.status === 409) {
    PREFS.hasPin = false;
    updateLockState();
    toast('No PIN set');
    return;
  }
  showLock('unlock');
}

// ---- Lock screen ----------------------------------------------------------------------

function lockShown() {
  return $('lockOv').classList.contains('on');
}

function drawPins() {
  const boxes = $('pinBoxes').children;
  for (let k = 0; k < boxes.length; k++) {
    boxes[k].classList.toggle('filled', k < pinBuf.length);
    boxes[k].classList.toggle('active', k === pinBuf.length && !pinBusy);
  }
}

function lockHint(text) {
  $('lockHint').textContent = text;
}

function shakePins() {
  const el = $('pinBoxes');
  el.classList.remove('shake');
  void el.offsetWidth;
  el.classList.add('shake');
}

function lockTitle() {
  $('lockTtl').textContent = pinMode === 'unlock' ? 'Enter your PIN'
    : pinFirst === null ? 'Create a 4-digit PIN' : 'Enter the same PIN again';
}

function showLock(mode) {
  pinMode = mode === 'set' ? 'set' : 'unlock';
  pinBuf = '';
  pinBusy = false;
  pinFirst = null;
  lockTitle();
  lockHint(pinMode === 'set' ? 'Press Esc to cancel' : '');
  $('pinBoxes').classList.remove('shake');
  drawPins();
  $('lockOv').classList.add('on');
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
}

function hideLock() {
  $('lockOv').classList.remove('on');
  pinBuf = '';
  pinBusy = false;
  pinFirst = null;
  drawPins();
}

// Back to the first entry of a new PIN, with the reason.
function restartNewPin(hint) {
  pinFirst = null;
  pinBuf = '';
  pinBusy = false;
  lockTitle();
  lockHint(hint);
  shakePins();
  drawPins();
}

async function submitNewPin(pin) {
  if (pinFirst === null) {
    pinFirst = pin;
    pinBuf = '';
    pinBusy = false;
    lockTitle();
    lockHint('Press Esc to cancel');
    drawPins();
    return;
  }
  if (pin !== pinFirst) {
    restartNewPin("The PINs didn't match. Try again");
    return;
  }
  const r = await pinPost('/setpin', pin);
  if (!r || r.status !== 200) {
    restartNewPin('Could not set the PIN' + (r ? ' (' + r.status + ')' : ''));
    return;
  }
  PREFS.hasPin = true;
  updateLockState();
  hideLock();
  toast('PIN set');
}

async function submitUnlock(pin) {
  const r = await pinPost('/unlock', pin);
  if (!r) {
    // The digits stay; Backspace lets the user try again.
    pinBusy = false;
    drawPins();
    return;
  }
  if (r.status === 200) {
    hideLock();
    return;
  }
  lockHint('Wrong PIN');
  shakePins();
  pinBuf = '';
  pinBusy = false;
  drawPins();
}

function submitPin() {
  const pin = pinBuf;
  pinBusy = true;
  drawPins();
  return pinMode === 'set' ? submitNewPin(pin) : submitUnlock(pin);
}

function pushPin(d) {
  if (pinBusy || pinBuf.length >= 4) return;
  pinBuf += d;
  drawPins();
  if (pinBuf.length === 4) {
    pinBusy = true;
    setTimeout(submitPin, 140);
  }
}

// While the lock screen shows it takes every key before anything else.
function onLockKey(e) {
  if (!lockShown()) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (/^[0-9]$/.test(e.key)) {
    pushPin(e.key);
  } else if (e.key === 'Backspace') {
    if (pinBusy) return;
    pinBuf = pinBuf.slice(0, -1);
    lockHint('');
    drawPins();
  } else if (e.key === 'Escape' && pinMode === 'set') {
    hideLock();
  }
}

// Registered as this script loads, ahead of the key listeners that dialogs
// and menus add while they are open: among the window's capture listeners
// only an earlier one can keep the keys from the later ones.
window.addEventListener('keydown', onLockKey, true);

function wireLock() {
  const ov = $('lockOv');
  ov.setAttribute('role', 'dialog');
  ov.setAttribute('aria-modal', 'true');
  ov.setAttribute('aria-labelledby', 'lockTtl');
  ov.innerHTML = '<div class="lockbox"><img class="lockicon" src="/icon.png" alt="">' +
    '<div class="lockname">VYR Library</div><div id="lockTtl" class="lockttl"></div>' +
    '<div id="pinBoxes" class="pinboxes">' + '<div class="pinbox"></div>'.repeat(4) + '</div>' +
    '<div id="lockHint" class="lockhint" aria-live="polite"></div></div>';
  $('btnSetPin').addEventListener('click', () => {
    closeSettings();
    showLock('set');
  });
  $('btnClearPin').addEventListener('click', clearPin);
}
