'use strict';
function esc(s) {
  return String(s).replace(/[&<>"']/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c]));
}
function render() {
  document.getElementById('loading').style.display = READY ? 'none' : '';
  document.getElementById('grid').innerHTML = GAMES.map(g => `<div class="card">${esc(g.name)}</div>`).join('');
}
async function waitForScan() {
  while (!READY) {
    await new Promise(r => setTimeout(r, 700));
    try {
      const r = await fetch('/list');
      const j = await r.json();
      if (j.ready) { READY = true; GAMES = j.games; }
    } catch (e) { /* the server may be busy starting; try again */ }
  }
  render();
}
setInterval(() => fetch('/ping', {method: 'POST'}).catch(() => {}), 2000);
render();
waitForScan();
