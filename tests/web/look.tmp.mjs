import {open, start} from './harness.mjs';
const env = await start();
try {
  for (const [name, vp] of [['phone', {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3}],
    ['tablet', {width: 768, height: 1024, isMobile: true, hasTouch: true, deviceScaleFactor: 2}],
    ['laptop', {width: 1280, height: 720}]]) {
    const page = await open(env, 'stars=300&seed=7&pace=2000&run=1', null, vp);
    await new Promise((ok) => setTimeout(ok, 2500));
    const box = await (await page.$('.window.display canvas')).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel({deltaY: -400});
    await new Promise((ok) => setTimeout(ok, 1500));
    await page.screenshot({path: `/tmp/look-${name}-view.png`});
    await page.keyboard.down('Control'); await page.keyboard.press('g'); await page.keyboard.up('Control');
    await new Promise((ok) => setTimeout(ok, 1500));
    await page.screenshot({path: `/tmp/look-${name}-graphs.png`});
    await page.close();
  }
} finally {
  await env.close();
}
