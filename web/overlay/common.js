'use strict';
// Helpers both small pages use. Text from the library always goes in as
// text (textContent), never as markup.

const $ = id => document.getElementById(id);

// An element with properties, attributes, listeners ("onclick") and children.
function el(tag, props = {}, kids = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k in e) e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const k of kids) e.append(k);
  return e;
}

// A POST to the program; true when it answered with success.
async function post(path, body) {
  try {
    const r = await fetch(path, { method: 'POST', body: body ?? '' });
    return r.ok;
  } catch (e) {
    return false;
  }
}

// The overlay data of the game the overlay is about; null when the program
// did not answer.
async function overlayData() {
  try {
    const r = await fetch('/overlaydata', { cache: 'no-store' });
    return r.ok ? await r.json() : null;
  } catch (e) {
    return null;
  }
}
