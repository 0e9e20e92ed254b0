// The guide window: the walkthrough PDF of the game on show, drawn with
// pdf.js (the desktop web view has no PDF viewer), or a place to drop one.

let TARGET = -1;   // the game's index in the library list; -1 without one
let KEY = '';      // its key, sent along so a rescan cannot swap games
let HASWT = false; // a walkthrough is attached
let STATUS = null; // { text, error } under the top line, or null
let DRAWN = 0;     // counts the body's drawings: late results of an older one are dropped
let CLEANUP = null;

const MAX_PDF = 83886080;
const UPLOAD_ICON = '<svg class="icon" viewBox="0 0 24 24"><path d="M12 16V4M7 9l5-5 5 5"/>' +
  '<path d="M4 15v4a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-4"/></svg>';
// The program's short refusals, in words for the user.
const REFUSALS = {
  'bad size': 'the file is empty or larger than 80 MB',
  'not a PDF file': 'that file is not a PDF',
  'bad game': 'the game is no longer in the library',
  'read error': 'the file did not arrive whole',
};

const gameQuery = () => 'i=' + TARGET + '&k=' + encodeURIComponent(KEY);

async function load(force) {
  const d = await overlayData();
  if (!d) return;
  if (!(d && d.i >= 0)) {
    const had = TARGET >= 0;
    TARGET = -1;
    KEY = '';
    if (had || force) draw();
    return;
  }
  const changed = force || d.i !== TARGET || d.key !== KEY || !!d.walkthrough !== HASWT;
  if (d.key !== KEY) STATUS = null;
  TARGET = d.i;
  KEY = d.key;
  HASWT = !!d.walkthrough;
  if (force && d.guide_opacity) $('opacity').value = d.guide_opacity;
  if (changed) draw();
}

function setStatus(text, error = false) {
  STATUS = text ? { text, error } : null;
  const old = document.querySelector('#body .status');
  const line = statusLine();
  if (old && line) old.replaceWith(line);
  else if (old) old.remove();
  else if (line) $('body').append(line);
}

function statusLine() {
  return STATUS ? el('div', { class: 'status' + (STATUS.error ? ' error' : ''), text: STATUS.text }) : null;
}

function draw() {
  DRAWN++;
  if (CLEANUP) CLEANUP();
  CLEANUP = null;
  const body = $('body');
  if (TARGET < 0) {
    body.replaceChildren(el('div', { class: 'noGame', text: 'No game selected.' }));
    return;
  }
  const kids = [];
  if (HASWT) {
    kids.push(el('div', { class: 'wtTop' }, [
      el('span', { text: 'Walkthrough attached' }),
      el('button', { class: 'ghost', id: 'replaceBtn', text: 'Replace', onclick: pick }),
      el('button', { class: 'ghost', id: 'removeBtn', text: 'Remove', onclick: remove }),
    ]));
  } else {
    kids.push(dropZone());
  }
  const line = statusLine();
  if (line) kids.push(line);
  if (HASWT) kids.push(el('div', { id: 'viewer' }));
  body.replaceChildren(...kids);
  if (HASWT) showPdf(DRAWN);
}

function dropZone() {
  const zone = el('div', { id: 'drop', tabIndex: 0, role: 'button' }, [
    el('strong', { text: 'Drop a walkthrough PDF here' }),
    el('span', { text: 'or click to choose a file. It stays attached to this game.' }),
  ]);
  zone.insertAdjacentHTML('afterbegin', UPLOAD_ICON);
  zone.addEventListener('click', pick);
  zone.addEventListener('keydown', e => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      pick();
    }
  });
  zone.addEventListener('dragover', e => {
    e.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', e => {
    e.preventDefault();
    zone.classList.remove('over');
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (file) upload(file);
  });
  return zone;
}

function pick() {
  const input = $('filePick');
  input.value = '';
  input.click();
}

async function upload(file) {
  if (TARGET < 0) return;
  const name = file.name || 'guide.pdf';
  if (!file.size || file.size > MAX_PDF) {
    setStatus('Upload failed: ' + REFUSALS['bad size'] + '.', true);
    return;
  }
  const key = KEY;
  const query = gameQuery() + '&name=' + encodeURIComponent(name);
  setStatus('Uploading ' + name + '\u2026');
  let ok = false;
  let why = '';
  try {
    const bytes = await file.arrayBuffer();
    const r = await fetch('/setwalkthrough?' + query,
      { method: 'POST', body: bytes, headers: { 'Content-Type': 'application/pdf' } });
    ok = r.ok;
    if (!ok) why = (await r.text()).trim();
  } catch (e) {
    why = 'the file could not be sent';
  }
  if (key !== KEY) return;  // the guide has moved on to another game
  if (!ok) {
    setStatus('Upload failed: ' + (REFUSALS[why] || why || 'unknown error') + '.', true);
    return;
  }
  STATUS = null;
  HASWT = true;
  draw();
}

async function remove() {
  const key = KEY;
  const ok = await post('/walkthrough_clear?' + gameQuery());
  if (key !== KEY) return;
  if (!ok) {
    setStatus('The walkthrough could not be removed.', true);
    return;
  }
  STATUS = null;
  HASWT = false;
  draw();
}

// pdf.js, loaded the first time a walkthrough is shown.
let PDFJS = null;
function pdfjs() {
  if (!PDFJS) {
    PDFJS = new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = '/pdfjs/pdf.js';
      s.onload = () => {
        window.pdfjsLib.GlobalWorkerOptions.workerSrc = '/pdfjs/pdf.worker.js';
        resolve(window.pdfjsLib);
      };
      s.onerror = () => {
        PDFJS = null;
        reject(new Error('pdf.js did not load'));
      };
      document.head.append(s);
    });
  }
  return PDFJS;
}

async function showPdf(drawing) {
  const viewer = $('viewer');
  const note = text => {
    if (drawing === DRAWN) viewer.replaceChildren(el('div', { class: 'viewerNote', text }));
  };
  let bytes;
  try {
    const r = await fetch('/walkthrough?' + gameQuery(), { cache: 'no-store' });
    if (!r.ok) {
      note(await r.text());
      return;
    }
    bytes = await r.arrayBuffer();
  } catch (e) {
    note('The walkthrough could not be loaded.');
    return;
  }
  let doc;
  try {
    const lib = await pdfjs();
    // Fonts are never turned into script code: a PDF is outside input.
    doc = await lib.getDocument({ data: bytes, isEvalSupported: false }).promise;
  } catch (e) {
    note('This walkthrough cannot be shown: the file is damaged or not a PDF.');
    return;
  }
  if (drawing !== DRAWN) {
    doc.destroy();
    return;
  }
  showPages(doc, viewer, drawing);
}

// One box per page at the page's proportions; a page is drawn, at the
// viewer's width, when it comes near the visible part, and again after the
// window's width changed.
async function showPages(doc, viewer, drawing) {
  const first = await doc.getPage(1);
  const base = first.getViewport({ scale: 1 });
  const boxes = [];
  for (let n = 1; n <= doc.numPages; n++) {
    const box = el('div', { class: 'pdfPage' });
    box.dataset.page = String(n);
    box.style.aspectRatio = base.width + ' / ' + base.height;
    boxes.push(box);
  }
  if (drawing !== DRAWN) return;
  viewer.replaceChildren(...boxes);
  const widths = new Map();
  const drawPage = async box => {
    const width = Math.max(1, viewer.clientWidth - 20);
    if (drawing !== DRAWN || widths.get(box) === width) return;
    widths.set(box, width);
    const page = await doc.getPage(Number(box.dataset.page));
    const natural = page.getViewport({ scale: 1 });
    box.style.aspectRatio = natural.width + ' / ' + natural.height;
    const vp = page.getViewport({ scale: width / natural.width * (window.devicePixelRatio || 1) });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(vp.width);
    canvas.height = Math.floor(vp.height);
    try {
      await page.render({ canvasContext: canvas.getContext('2d'), viewport: vp }).promise;
    } catch (e) {
      widths.delete(box);
      return;
    }
    if (drawing === DRAWN) box.replaceChildren(canvas);
  };
  const near = new Set();
  const io = new IntersectionObserver(entries => {
    for (const e of entries) {
      if (e.isIntersecting) {
        near.add(e.target);
        drawPage(e.target);
      } else {
        near.delete(e.target);
      }
    }
  }, { root: viewer, rootMargin: '800px 0px' });
  boxes.forEach(b => io.observe(b));
  let timer = 0;
  const ro = new ResizeObserver(() => {
    clearTimeout(timer);
    timer = setTimeout(() => near.forEach(drawPage), 150);
  });
  ro.observe(viewer);
  CLEANUP = () => {
    clearTimeout(timer);
    io.disconnect();
    ro.disconnect();
    doc.destroy();
  };
}

$('filePick').addEventListener('change', () => {
  const file = $('filePick').files[0];
  if (file) upload(file);
});
$('opacity').addEventListener('input', e => post('/guide_opacity?v=' + e.target.value));
for (const b of document.querySelectorAll('#tools .size'))
  b.addEventListener('click', () => post('/guide_size?w=' + b.dataset.w + '&h=' + b.dataset.h));
$('closeBtn').addEventListener('click', () => post('/guide_hide'));
// A file dropped beside the drop zone must not replace the page.
for (const type of ['dragover', 'drop']) document.addEventListener(type, e => e.preventDefault());

window.__refresh = () => load(true);
load(true);
setInterval(() => load(false), 3000);
