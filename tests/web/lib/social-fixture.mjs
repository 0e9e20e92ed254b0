// The program on a small library, pointed at a fake social service, and
// pages that record what they asked of the program.
import { setup } from './harness.mjs';
import { startFakeSocial } from './fake-social.mjs';

export async function socialSetup(library = {}) {
  const fake = await startFakeSocial();
  let env;
  try {
    env = await setup(library);
  } catch (e) {
    await fake.close();
    throw e;
  }
  const call = async (path, body) => {
    const r = await fetch(new URL(path, env.url), { method: body === undefined ? 'GET' : 'POST', body });
    const text = await r.text();
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  };
  await call('/social_server', fake.url);
  return {
    env,
    fake,
    url: env.url,
    call,
    async signIn(username = 'ann') {
      const j = await call('/social_login', JSON.stringify({ url: fake.url, username, password: 'correct-horse' }));
      if (!j.ok) throw new Error('sign-in failed: ' + j.error);
    },
    async signOut() {
      await call('/social_logout', '');
    },
    // A page whose account state has loaded; `page.sent` lists the paths of
    // the program's routes it requested, with their bodies.
    async open({ beforeGoto } = {}) {
      const page = await env.open('/', {
        beforeGoto: async p => {
          p.sent = [];
          p.on('request', req => {
            const u = new URL(req.url());
            if (u.origin === new URL(env.url).origin) {
              p.sent.push({ method: req.method(), path: u.pathname, query: u.searchParams, body: req.postData() });
            }
          });
          if (beforeGoto) await beforeGoto(p);
        },
      });
      await page.evaluate(() => document.getElementById('bootAnim')?.remove());
      // The account has been read, and privacy too when signed in.
      await page.waitForFunction(() => socialGen > 0 && (!SOCIAL.signedIn || (PRIVACY !== null && PRESSNAP !== null)));
      return page;
    },
    async close() {
      await env.close();
      await fake.close();
    },
  };
}

export async function done(page) {
  const errors = page.errors.map(String);
  await page.context().close();
  if (errors.length) throw new Error('page errors: ' + errors.join('\n'));
}

export function toastText(page) {
  return page.evaluate(() => $('toast').classList.contains('on') ? $('toast').textContent : '');
}

// Waits for the toast to read `text`.
export async function waitToast(page, text) {
  await page.waitForFunction(t => $('toast').classList.contains('on') && $('toast').textContent === t, text,
    { timeout: 8000 });
}

// The requests the page made to a route of the program.
export function sentTo(page, path) {
  return page.sent.filter(r => r.path === path);
}
