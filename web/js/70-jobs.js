// The job card: the floating card in the bottom-right corner that follows a
// long job this page started (archiving with its waiting queue, restoring,
// updating a game), and the functions that start those jobs. Progress comes
// from polling /archiveprogress every 350 ms.

const JOB_TICK_MS = 350;
const JOB_WAIT = 'Please wait for the current task to finish';

// The job being followed, or null: { kind, timer, busy, ending }. `kind` is
// the job record's mode ("archive", "restore", "update"), so a poll never
// mistakes another kind of job for its own. Set from the start request on,
// so a second start is refused before anything is sent.
let jobPoll = null;
let jobStart = 0;
let jobAfter = null;
let curQid = null;
// The last markup of the queue list: redrawn only when it changes, so a
// click on its buttons is never lost to a redraw in between.
let jobQueueHtml = '';

// ---- The card ----------------------------------------------------------------------------------

(function buildJobCard() {
  const card = $('jobCard');
  card.setAttribute('role', 'status');
  card.setAttribute('aria-hidden', 'true');
  card.innerHTML =
    '<div class="jobhead"><span id="archTitle" class="jobtitle"></span><span id="archPct" class="jobpct">0%</span></div>' +
    '<div id="archName" class="jobname"></div>' +
    '<div class="archbar"><div id="archFill" class="archfill"></div></div>' +
    '<div class="jobfoot"><span id="archEta" class="jobeta"></span>' +
    '<button id="jobCancelCur" class="btn sm ghost" type="button" hidden>Cancel</button>' +
    '<button id="jobClose" class="btn sm ghost" type="button" hidden>Close</button></div>' +
    '<div id="jobQueue" class="jobqueue"></div>';
  $('jobCancelCur').addEventListener('click', () => queueAction('/queue_cancel'));
  $('jobClose').addEventListener('click', hideJobCard);
  $('jobQueue').addEventListener('click', onQueueClick);
})();

function showJobCard(title) {
  $('archTitle').textContent = title;
  $('jobClose').hidden = true;
  const card = $('jobCard');
  card.classList.add('on');
  card.setAttribute('aria-hidden', 'false');
  if (detailGame) hook('closeDetail');
}

function hideJobCard() {
  const card = $('jobCard');
  card.classList.remove('on');
  card.setAttribute('aria-hidden', 'true');
  $('jobClose').hidden = true;
}

// Back to the look of a job that has not begun.
function resetJobCard() {
  $('archName').textContent = '';
  setJobPct(0);
  $('archEta').textContent = 'Preparing…';
  $('jobCancelCur').hidden = true;
  setQueueHtml('');
  jobStart = Date.now();
  curQid = null;
}

function setQueueHtml(html) {
  if (html === jobQueueHtml) return;
  jobQueueHtml = html;
  $('jobQueue').innerHTML = html;
}

function setJobPct(pct) {
  $('archFill').style.width = pct + '%';
  $('archPct').textContent = pct + '%';
}

// Percent of the job, whole and within 0 to 100.
function jobPct(p) {
  const total = Number(p.total) || 0;
  if (total <= 0) return 0;
  return Math.max(0, Math.min(100, Math.round((Number(p.done) || 0) / total * 100)));
}

// "~3m left", from the time since `jobStart`; empty during the first 3 %
// and once a second or less remains.
function jobEta(pct) {
  const elapsed = (Date.now() - jobStart) / 1000;
  const left = pct > 3 ? Math.max(0, elapsed / (pct / 100) - elapsed) : 0;
  return left > 1 ? '~' + durfmt(left) + ' left' : '';
}

function showJobProgress(p, name) {
  const pct = jobPct(p);
  setJobPct(pct);
  $('archName').textContent = name;
  return pct;
}

async function getProgress() {
  try {
    const r = await fetch('/archiveprogress', { cache: 'no-store' });
    if (!r.ok) return null;
    const p = await r.json();
    return p && typeof p === 'object' && !Array.isArray(p) ? p : null;
  } catch (e) {
    return null;
  }
}

// One tick of `poll`: null when the tick is skipped (a request still out,
// the poll replaced or ended, the program not answering).
async function pollTick(poll) {
  if (!poll || jobPoll !== poll || poll.busy || poll.ending) return null;
  poll.busy = true;
  let p;
  try {
    p = await getProgress();
  } finally {
    poll.busy = false;
  }
  return jobPoll === poll && !poll.ending ? p : null;
}

// The job followed by `poll` has ended: either the record says "done", or
// it already belongs to a job of another kind (ours ended between two
// ticks and another began).
function jobEnded(poll, p) {
  return p.state === 'done' || (p.state !== 'idle' && typeof p.mode === 'string' && p.mode !== poll.kind);
}

function beginPoll(kind, tick) {
  const poll = { kind, timer: 0, busy: false, ending: false, hideTimer: 0 };
  jobPoll = poll;
  if (tick) poll.timer = setInterval(tick, JOB_TICK_MS);
  return poll;
}

function stopPoll(poll) {
  clearInterval(poll.timer);
  poll.timer = 0;
  poll.ending = true;
}

// ---- Restore and update jobs ---------------------------------------------------------------

function jobKindOf(url) {
  return url.startsWith('/restore') ? 'restore' : 'update';
}

// Starts a restore or update job and follows it. The card follows only once
// the program has accepted the job: the progress before that may still
// belong to an earlier job, whose "done" must never run this follow-up.
async function startJob(url, body, title, after, kind = jobKindOf(url)) {
  if (jobPoll) {
    toast(JOB_WAIT);
    return false;
  }
  const poll = beginPoll(kind, null);
  jobAfter = after || null;
  resetJobCard();
  showJobCard(title);
  let r = null;
  let text = '';
  try {
    r = await fetch(url, { method: 'POST', body: body == null ? undefined : body });
    text = await r.text().catch(() => '');
  } catch (e) {
    r = null;
  }
  if (!r || !r.ok) {
    jobPoll = null;
    jobAfter = null;
    hideJobCard();
    const why = replyReason(text);
    if (r && r.status === 409 && (why === 'busy' || !why)) toast(JOB_WAIT);
    else toast('Could not start: ' + (why || (r ? 'error ' + r.status : 'the program did not answer')));
    return false;
  }
  if (jobPoll === poll) poll.timer = setInterval(pollJob, JOB_TICK_MS);
  return true;
}

async function pollJob() {
  const poll = jobPoll;
  const p = await pollTick(poll);
  if (!p) return;
  if (jobEnded(poll, p)) {
    stopPoll(poll);
    // A record taken over by another job tells nothing about ours: no
    // message and no follow-up, the refreshed library shows what happened.
    const own = p.state === 'done' && p.mode === poll.kind;
    const error = own ? String(p.error == null ? '' : p.error) : '';
    const after = own ? jobAfter : null;
    jobAfter = null;
    setJobPct(100);
    $('archEta').textContent = '';
    poll.hideTimer = setTimeout(async () => {
      hideJobCard();
      if (jobPoll === poll) jobPoll = null;
      await refreshLibrary();
      if (error) toast(error);
      else if (after) after();
    }, 400);
    return;
  }
  if (p.state === 'idle' || !(Number(p.total) > 0)) return;
  const pct = showJobProgress(p, String(p.name == null ? '' : p.name));
  $('archEta').textContent = jobEta(pct);
}

// Restores an archived game; with `play`, launches it once the restore has
// ended without an error and the refreshed library lists it installed.
function restoreGame(g, play) {
  if (!g) return;
  g = detailFresh(g);
  const key = g.key;
  const name = String(g.name == null ? '' : g.name);
  startJob('/restore?i=' + encodeURIComponent(g.i), null, 'Restoring', () => {
    if (!play) {
      toast(name + ' restored');
      return;
    }
    const fresh = GAMES.find(x => x && x.key === key);
    if (fresh && !fresh.archived) launch(fresh);
    else toast('Could not restore ' + name);
  });
}

// ---- The archive queue ---------------------------------------------------------------------

// Posts an archive request (one game, or a list of indices to /archivebulk)
// and follows the queue.
async function enqueueArchive(url, body) {
  // While a restore or update of this page runs the program refuses anyway;
  // asking would only race that job's end.
  if (jobPoll && jobPoll.kind !== 'archive') {
    toast(JOB_WAIT);
    return false;
  }
  let r;
  let text = '';
  try {
    r = await fetch(url, { method: 'POST', body: body == null ? undefined : body });
    text = await r.text().catch(() => '');
  } catch (e) {
    toast('Could not queue for archiving');
    return false;
  }
  if (!r.ok) {
    const why = replyReason(text);
    if (r.status === 409 && (why === 'busy' || !why)) toast(JOB_WAIT);
    else toast(why ? 'Could not queue for archiving: ' + why : 'Could not queue for archiving');
    return false;
  }
  let res = {};
  try {
    res = JSON.parse(text) || {};
  } catch (e) {
    res = {};
  }
  const added = Number(res.added) || 0;
  if (added <= 0) {
    toast('Already in the archive queue');
    return false;
  }
  if (added > 1) toast('Queued ' + NUM.int(added) + ' games to archive');
  startArchivePoll();
  return true;
}

function startArchivePoll() {
  const running = jobPoll && jobPoll.kind === 'archive' ? jobPoll : null;
  if (running && !running.ending) {
    showJobCard('Archiving');
    return;
  }
  // A run that just ended is still closing its card: this one takes over.
  if (running) clearTimeout(running.hideTimer);
  resetJobCard();
  showJobCard('Archiving');
  beginPoll('archive', pollArchiveQueue);
}

function waitingCount(p) {
  const n = Number(p.waiting);
  if (Number.isFinite(n) && n >= 0) return n;
  return Array.isArray(p.queue) ? p.queue.length : 0;
}

async function pollArchiveQueue() {
  const poll = jobPoll;
  const p = await pollTick(poll);
  if (!p) return;
  if (jobEnded(poll, p)) {
    endArchiveRun(poll, p);
    return;
  }
  renderQueue(p);
  const cur = p.current && typeof p.current === 'object' ? p.current : null;
  if (!cur || !(Number(p.total) > 0)) {
    $('archEta').textContent = p.cancelling ? 'Cancelling…' : 'Preparing…';
    return;
  }
  if (cur.qid !== curQid) {
    curQid = cur.qid;
    jobStart = Date.now();
  }
  const waiting = waitingCount(p);
  const name = String(p.name || cur.name || '') + (waiting > 0 ? '  (+' + NUM.int(waiting) + ' queued)' : '');
  const pct = showJobProgress(p, name);
  $('archEta').textContent = p.cancelling ? 'Cancelling…' : jobEta(pct);
}

// The queue has drained. Games that could not be archived stay listed on
// the card, each with its reason, until the user closes it.
function endArchiveRun(poll, p) {
  stopPoll(poll);
  curQid = null;
  setJobPct(100);
  $('archEta').textContent = '';
  renderQueue({});
  const failures = Array.isArray(p.failures) ? p.failures.filter(f => f && typeof f === 'object') : [];
  const failed = Math.max(Number(p.failed) || 0, failures.length);
  if (failed > 0) {
    jobPoll = null;
    $('archName').textContent = NUM.count(failed, 'game') + ' not archived';
    setQueueHtml('<div class="jqfails">' + failures.map(f =>
      '<div class="jqfail"><span class="jqname">' + esc(f.name) + '</span><span class="jqwhy">' +
      esc(f.reason) + '</span></div>').join('') + '</div>');
    $('jobClose').hidden = false;
    const one = failures[0];
    refreshLibrary().then(() => {
      if (failed === 1 && one) toast('Could not archive "' + String(one.name) + '": ' + String(one.reason));
      else toast('Could not archive ' + NUM.count(failed, 'game'));
    });
    return;
  }
  poll.hideTimer = setTimeout(async () => {
    hideJobCard();
    $('archName').textContent = '';
    if (jobPoll === poll) jobPoll = null;
    await refreshLibrary();
  }, 400);
}

// The Cancel button and the waiting list, from a progress object.
function renderQueue(p) {
  p = p && typeof p === 'object' ? p : {};
  const cancel = $('jobCancelCur');
  cancel.hidden = !p.current;
  cancel.disabled = !!p.cancelling;
  cancel.textContent = p.cancelling ? 'Cancelling…' : 'Cancel';
  const queue = Array.isArray(p.queue) ? p.queue.filter(it => it && typeof it === 'object') : [];
  if (!queue.length) {
    setQueueHtml('');
    return;
  }
  let h = '<div class="jqhead"><span>' + NUM.int(waitingCount(p)) + ' in queue</span>' +
    '<button type="button" class="jqclear" data-act="clear">Clear all</button></div>';
  queue.forEach((it, k) => {
    const qid = esc(String(Number(it.qid)));
    h += '<div class="jqrow" data-qid="' + qid + '"><span class="jqname">' + esc(it.name) + '</span>' +
      '<button type="button" class="jqbtn" data-act="up" title="Move up"' + (k === 0 ? ' disabled' : '') + '>▲</button>' +
      '<button type="button" class="jqbtn" data-act="down" title="Move down"' +
      (k === queue.length - 1 ? ' disabled' : '') + '>▼</button>' +
      '<button type="button" class="jqbtn" data-act="remove" title="Remove">×</button></div>';
  });
  setQueueHtml(h);
}

function onQueueClick(e) {
  const b = e.target instanceof Element ? e.target.closest('button[data-act]') : null;
  if (!b || b.disabled) return;
  const act = b.dataset.act;
  if (act === 'clear') {
    queueAction('/queue_clear');
    return;
  }
  const row = b.closest('.jqrow');
  if (!row) return;
  const qid = encodeURIComponent(row.dataset.qid);
  if (act === 'remove') queueAction('/queue_remove?qid=' + qid);
  else queueAction('/queue_move?qid=' + qid + '&dir=' + (act === 'up' ? 'up' : 'down'));
}

// Steers the queue and shows its new order at once; failures are left to
// the next tick.
async function queueAction(url) {
  try {
    const r = await fetch(url, { method: 'POST' });
    if (!r.ok) return;
    const p = await r.json();
    if (jobPoll && jobPoll.kind === 'archive' && !jobPoll.ending) renderQueue(p);
  } catch (e) { /* the next tick shows the queue as it is */ }
}

function archiveGame(g) {
  if (!g) return;
  const name = String(g.name == null ? '' : g.name);
  confirmAsk('Archive "' + name + '"? It gets compressed to save space but stays in your library. Restore it anytime to play.',
    'Archive').then(yes => {
    if (!yes) return;
    enqueueArchive('/archive?i=' + encodeURIComponent(detailFresh(g).i));
  });
}
