// The library the grid-scrolling traces run on: `games` empty games with
// plain names, made once in `keep` when given (a `.made` mark says it is
// complete) or in a new temporary folder. Returns its folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function scrollLibrary(games, keep) {
  let base = keep;
  if (base && fs.existsSync(path.join(base, '.made'))) return base;
  base = base || fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-bench-scroll-'));
  fs.mkdirSync(base, { recursive: true });
  for (let k = 0; k < games; k++) {
    const dir = path.join(base, 'Game Number ' + k + ' v1.' + (k % 7));
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'Game.exe'), '');
  }
  fs.writeFileSync(path.join(base, '.made'), '');
  return base;
}
