// Takes docs/web-screenshot.png: the page in headless Chromium, a few
// seconds into a run of 1000 stars, paused, with its right-click menu open.
//
//   node tests/web/screenshot.mjs OUTPUT
import {open, start} from './harness.mjs';

const env = await start();
try {
  const page = await open(env, 'stars=1000&end=1100&seed=7&run=1');
  await new Promise((ok) => setTimeout(ok, 3000));
  const box = await (await page.$('.window.display canvas')).boundingBox();
  await page.mouse.click(box.x + 8, box.y + 30);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
  await page.mouse.click(box.x + 210, box.y + 40, {button: 'right'});
  await page.waitForSelector('.menu');
  await page.screenshot({path: process.argv[2], clip: {x: 0, y: 0, width: 900, height: 380}});
  await page.close();
} finally {
  await env.close();
}
