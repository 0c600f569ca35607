// Takes docs/web-screenshot.png: the page in headless Chromium, a few
// seconds into a run of 1000 stars, paused, with its right-click menu open,
// on a laptop's screen (the toolbar with its words, the display twice as
// large).
//
//   node tests/web/screenshot.mjs OUTPUT
import {open, start} from './harness.mjs';

const env = await start();
try {
  const page = await open(env, 'stars=1000&end=1100&seed=7&pace=0&run=1', null, {width: 1280, height: 720});
  await new Promise((ok) => setTimeout(ok, 3000));
  const box = await (await page.$('.window.display canvas')).boundingBox();
  await page.mouse.click(box.x + 8, box.y + 30);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
  await page.mouse.click(box.x + 380, box.y + 80, {button: 'right'});
  await page.waitForSelector('.menu');
  await page.screenshot({path: process.argv[2]});
  await page.close();
} finally {
  await env.close();
}
