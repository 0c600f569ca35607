// Takes pictures of the page's setup editor: the lesson of two discs opened
// for editing, a star chosen with its velocity handle, on a laptop's screen
// (docs/web-editor.png) and on a phone held upright.
//
//   node tests/web/editor-shot.mjs LAPTOP.png [PHONE.png]
import {open, start} from './harness.mjs';

const env = await start();
try {
  const shots = [[process.argv[2], {width: 1366, height: 768}],
    [process.argv[3], {width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 2}]];
  for (const [file, viewport] of shots) {
    if (!file) continue;
    const page = await open(env, 'setup=discs&passes=1&pace=0', null, viewport);
    await page.waitForFunction(() => !window.starsim.running() && window.starsim.passes() === 1);
    await page.click('#toolbar button[data-action="edit"]');
    await page.waitForFunction(() => window.starsim.editing());
    await page.focus('canvas.editor');
    for (let k = 0; k < 5; ++k) await page.keyboard.press('n');
    await new Promise((ok) => setTimeout(ok, 300));
    await page.screenshot({path: file});
    await page.close();
  }
} finally {
  await env.close();
}
