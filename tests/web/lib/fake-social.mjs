// A stand-in for the social service on a loopback port, speaking the
// requests the program's social client makes. Tests change `state` to shape
// its answers, `fail` to refuse a request, and read `requests` to see what
// the program sent.
import http from 'node:http';
import { png } from './png.mjs';

const PICTURE = png(4, 4, () => [90, 156, 255]);

export function user(id, displayName, extra = {}) {
  return { id, display_name: displayName, has_avatar: false, avatar_updated_at: '', ...extra };
}

function freshState() {
  return {
    token: 'tok-1',
    me: { id: 'u1', username: 'ann', display_name: 'Ann' },
    profile: { display_name: 'Ann', has_avatar: false, avatar_updated_at: '', has_header: false, header_updated_at: '' },
    code: { code: 'K7M4QPX2', formatted: 'K7M4-QPX2' },
    incoming: [],
    outgoing: [],
    // Presence entries: { user, online, title_key, title_name, title_since or playing_for }
    friends: [],
    privacy: { share_online_status: true, share_current_title: true, titles: [] },
    addResult: { result: 'pending', user: null },
    stamps: 0,
  };
}

// `fail['METHOD /path']` = { status, detail } answers that request with an
// error; a path may end in "*" to match a prefix.
export async function startFakeSocial() {
  const fake = {
    state: freshState(),
    fail: {},
    requests: [],
    reset() {
      this.state = freshState();
      this.fail = {};
      this.requests.length = 0;
    },
    // The requests of a method whose path starts with `prefix`.
    seen(method, prefix) {
      return this.requests.filter(r => r.method === method && r.path.startsWith(prefix));
    },
  };

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', c => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks);
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      let body = null;
      if ((req.headers['content-type'] || '').startsWith('application/json')) {
        try { body = JSON.parse(raw.toString('utf8')); } catch (e) { body = null; }
      }
      const seen = { method: req.method, path, body, raw, headers: req.headers };
      fake.requests.push(seen);
      answer(fake, seen, res);
    });
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  fake.url = 'http://127.0.0.1:' + server.address().port;
  fake.close = () => new Promise(resolve => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
  return fake;
}

function send(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function failure(fake, method, path) {
  for (const [k, v] of Object.entries(fake.fail)) {
    const [m, p] = k.split(' ');
    if (m !== method) continue;
    if (p === path || (p.endsWith('*') && path.startsWith(p.slice(0, -1)))) return v;
  }
  return null;
}

// An entry may give `playing_for` (seconds) instead of `title_since`: the
// time is worked out when the answer goes out.
function presenceNow(list) {
  return list.map(f => {
    if (f.playing_for === undefined) return f;
    const { playing_for: secs, ...rest } = f;
    return { ...rest, title_since: new Date(Date.now() - secs * 1000).toISOString() };
  });
}

function newStamp(s) {
  s.stamps += 1;
  return '2025-01-01T00:00:' + String(s.stamps).padStart(2, '0') + 'Z';
}

function answer(fake, r, res) {
  const s = fake.state;
  const { method, path } = r;
  const refused = failure(fake, method, path);
  if (refused) return send(res, refused.status || 400, { detail: refused.detail });

  if (method === 'POST' && (path === '/api/v1/auth/login' || path === '/api/v1/auth/register')) {
    const b = r.body || {};
    const name = path.endsWith('register') ? (b.display_name || '') : s.me.display_name;
    if (path.endsWith('register')) s.me.display_name = name;
    return send(res, 200, { token: s.token, user: { id: s.me.id, username: b.username, display_name: name } });
  }
  if (r.headers.authorization !== 'Bearer ' + s.token) return send(res, 401, { detail: 'Invalid token' });

  if (path === '/api/v1/auth/me') return send(res, 200, s.me);
  if (path === '/api/v1/auth/logout' || path.startsWith('/api/v1/presence/heartbeat') ||
      path === '/api/v1/presence/offline') return send(res, 200, {});
  if (path === '/api/v1/profile/me') {
    if (method === 'PATCH' && r.body) {
      s.profile.display_name = r.body.display_name;
      s.me.display_name = r.body.display_name;
    }
    return send(res, 200, s.profile);
  }
  const mine = path.match(/^\/api\/v1\/profile\/me\/(avatar|header)$/);
  if (mine && method !== 'GET') {
    const kind = mine[1];
    if (method === 'PUT') {
      s.profile['has_' + kind] = true;
      s.profile[kind + '_updated_at'] = newStamp(s);
    } else {
      s.profile['has_' + kind] = false;
      s.profile[kind + '_updated_at'] = '';
    }
    return send(res, 200, s.profile);
  }
  if (method === 'GET' && /^\/api\/v1\/profile\/[^/]+\/(avatar|header)$/.test(path)) {
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': PICTURE.length });
    return res.end(PICTURE);
  }
  if (path === '/api/v1/friends/code') return send(res, 200, s.code);
  if (path === '/api/v1/friends/requests' && method === 'GET') {
    return send(res, 200, { incoming: s.incoming, outgoing: s.outgoing });
  }
  if (path === '/api/v1/friends/requests' && method === 'POST') {
    // Adding someone who already asked makes friends at once.
    const other = s.addResult.user;
    if (s.addResult.result === 'friends' && other) {
      s.incoming = s.incoming.filter(x => x.user.id !== other.id);
      s.friends.push({ user: other, online: false });
    }
    return send(res, 200, s.addResult);
  }
  const op = path.match(/^\/api\/v1\/friends\/requests\/([^/]+)(?:\/(accept|decline))?$/);
  if (op) {
    s.incoming = s.incoming.filter(x => x.id !== op[1]);
    s.outgoing = s.outgoing.filter(x => x.id !== op[1]);
    return send(res, 200, {});
  }
  const unfriend = path.match(/^\/api\/v1\/friends\/([^/]+)$/);
  if (unfriend && method === 'DELETE') {
    s.friends = s.friends.filter(f => f.user.id !== unfriend[1]);
    return send(res, 200, {});
  }
  if (path === '/api/v1/presence/friends') return send(res, 200, presenceNow(s.friends));
  if (path === '/api/v1/privacy' && method === 'GET') return send(res, 200, s.privacy);
  if (path === '/api/v1/privacy' && method === 'PATCH') {
    Object.assign(s.privacy, r.body || {});
    return send(res, 200, s.privacy);
  }
  const title = path.match(/^\/api\/v1\/privacy\/titles\/(.+)$/);
  if (title) {
    s.privacy.titles = s.privacy.titles.filter(t => t.title_key !== title[1]);
    if (method === 'DELETE') return send(res, 200, {});
    const entry = { title_key: title[1], title_name: (r.body || {}).title_name || '', share: !!(r.body || {}).share };
    s.privacy.titles.push(entry);
    return send(res, 200, { share: entry.share });
  }
  send(res, 404, { detail: 'Not Found' });
}
