// Takes screenshots of the page's main states, for a look by eye:
//   node screenshot.mjs [out dir]     (VYR_BUILD_DIR as for the tests)
import fs from 'node:fs';
import path from 'node:path';
import { setup } from './lib/harness.mjs';

const out = path.resolve(process.argv[2] || '/tmp/vyr-shots');
fs.mkdirSync(out, { recursive: true });
const names = ['Moonlit Tales', 'Summer Nights', 'Eternum', 'Doki Doki Literature Club', 'Being a DIK',
  'Lessons in Love', 'Once in a Lifetime', 'Treasure of Nadia', 'Sunshine Love', 'Echoes of the Past',
  'Harem Hotel', 'The Headmaster'];
const env = await setup({ games: names });
const shot = (page, name) => page.screenshot({ path: path.join(out, name + '.png') });
try {
  const boot = await env.open('/', {
    beforeGoto: async p => { await p.clock.install(); await p.clock.pauseAt(Date.now() + 1000); },
  });
  await boot.clock.runFor(700);
  await boot.waitForTimeout(900);
  await shot(boot, '1-boot');
  await boot.context().close();

  const page = await env.open('/');
  await page.waitForTimeout(2200);
  await shot(page, '2-library');
  await page.evaluate(() => { $('scroll').scrollTop = 120; });
  await page.waitForTimeout(400);
  await shot(page, '3-scrolled');
  await page.evaluate(() => { $('scroll').scrollTop = 0; confirmAsk('Force close Moonlit Tales? Any unsaved progress will be lost.', 'Force close'); });
  await page.waitForTimeout(400);
  await shot(page, '4-confirm');
  await page.click('#confirmCancel');
  await page.evaluate(() => { askText('Rename game', 'Moonlit Tales'); });
  await page.waitForTimeout(400);
  await shot(page, '5-prompt');
  await page.keyboard.press('Escape');
  await page.evaluate(() => toast('You played Moonlit Tales for 1h 5m'));
  await page.hover('#grid .card >> nth=1');
  await page.waitForTimeout(400);
  await shot(page, '6-toast');
  await page.evaluate(() => document.body.classList.add('lib-loading'));
  await page.waitForTimeout(400);
  await shot(page, '7-loading');
  await page.context().close();

  const narrow = await env.open('/', { viewport: { width: 820, height: 640 } });
  await narrow.waitForTimeout(2200);
  await shot(narrow, '8-narrow');
  await narrow.context().close();
} finally {
  await env.close();
}
console.log('screenshots in', out);
