// Page start-up, in order. Steps that belong to views are called by name
// through hook(), so each view's script plugs in by defining the function.

function startPage() {
  document.body.classList.remove('booting');
  // The library view's controls, then the first render.
  hook('initLibrary');
  if (typeof applyFilterSort === 'function') applyFilterSort();
  else hook('render');

  // Settings drawer, library list, lock state and the social status.
  hook('wireSettings');
  hook('renderLibs');
  hook('updateLockState');
  hook('startSocial');

  if (LOCKED) hook('showLock', 'unlock');
  if (FIRSTRUN && !PREFS.onboarded && !LOCKED) hook('showOnboarding');
  if (settings.autoUpdate !== false) setTimeout(() => hook('checkUpdate', true), 2500);

  installTooltips();
  applyMotion();
  applyScale();
  applyDetailStyle();
  hook('loadBackground');
  hook('updateBgCycle');

  startBootAnim();
  installCondense();
  scheduleState();
  startHeartbeat();
  startWakeWatch();
  if (!LIBREADY) waitForLibrary();
}

startPage();
