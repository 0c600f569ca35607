// The display's view in the page: at scale 1 the picture itself, zoomed
// with the wheel and reset from the toolbar while paused, a star named by a
// click and followed, and a run the runner's bits whatever the view does.
import assert from 'node:assert/strict';

import {browserSuite, focusDisplay, pagePng, runEnded, runner, sameText} from './harness.mjs';

const {pageTest} = browserSuite();

// What the page shows of the display: the view's canvas while it is shown,
// else the picture's; and the picture as the program holds it (its PNG).
async function shownAndPicture(page) {
  return page.evaluate(async () => {
    const canvases = [...document.querySelectorAll('.window.display canvas')];
    const view = canvases.find((c) => c.classList.contains('view') && c.style.display !== 'none');
    const shown = view || canvases[0];
    const pixels = (c) => Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    const image = new Image();
    image.src = 'data:image/png;base64,' + window.starsim.png();
    await image.decode();
    const drawn = document.createElement('canvas');
    drawn.width = image.width;
    drawn.height = image.height;
    drawn.getContext('2d').drawImage(image, 0, 0);
    return {view: !!view, shown: pixels(shown), picture: pixels(drawn)};
  });
}

// Where a star is plotted on the page (CSS pixels of the viewport).
async function starOnPage(page, slot) {
  return page.evaluate((k) => {
    const stars = JSON.parse(window.starsim.dump()).stars;  // [x, y, vx, vy, mass] by slot
    const canvas = document.querySelector('.window.display canvas');
    const x = (stars[k][0] - stars[0][0]) + canvas.width / 2;
    const y = (canvas.height / 2 - stars[k][1]) + stars[0][1];
    const r = canvas.getBoundingClientRect();
    return {x: r.left + x * r.width / canvas.width, y: r.top + y * r.height / canvas.height};
  }, slot);
}

pageTest('at scale 1 the view is the picture; zoomed while paused it changes, and Reset view shows it again',
  'stars=100&seed=3&passes=600&run=1', async (page) => {
    await runEnded(page);
    const before = await shownAndPicture(page);
    assert.equal(before.view, false);
    assert.deepEqual(before.shown, before.picture, 'at scale 1 the page shows other pixels than the picture');

    const box = await (await page.$('.window.display canvas')).boundingBox();
    for (const notches of [2, 6, 12]) {
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let k = 0; k < notches; ++k) await page.mouse.wheel({deltaY: -100});
      const scale = Math.min(64, 2 ** (notches / 2));
      const shownScale = await page.evaluate(() => Module.page.view.scale());
      assert.ok(Math.abs(shownScale - scale) < 1e-9 * scale, `${shownScale} for ${notches} notches`);
      await page.waitForFunction(() => document.querySelector('.window.display canvas.view')?.style.display === '');
      const zoomed = await shownAndPicture(page);
      assert.ok(zoomed.view);
      assert.notDeepEqual(zoomed.shown, before.picture, `${scale}x shows the picture unchanged`);
      assert.deepEqual(zoomed.picture, before.picture, 'zooming changed the picture');
      assert.match(await page.$eval('.overlay', (o) => o.textContent), new RegExp(`${scale}\u00d7 \u00b7 trails from`));
      await page.click('#toolbar button[data-action="resetView"]');
      const reset = await shownAndPicture(page);
      assert.equal(reset.view, false);
      assert.deepEqual(reset.shown, before.picture, 'Reset view shows other pixels than the picture');
    }
  });

pageTest('a click on a star names it, Follow keeps it, and the run gives the runner\'s dump and picture',
  'stars=100&seed=3&passes=3000&pace=500&run=1', async (page) => {
    await page.waitForFunction(() => window.starsim.running() && window.starsim.passes() > 50);
    await focusDisplay(page);
    await page.keyboard.press('Space');  // paused, to click a star that stands still
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
    const star = 1;
    const at = await starOnPage(page, star);
    await page.mouse.click(at.x, at.y);
    const tip = await page.waitForSelector('.star-tip');
    assert.match(await tip.evaluate((t) => t.textContent), new RegExp(`^Star ${star} \u00b7 mass `));
    await page.click('.star-tip button');
    assert.match(await page.$eval('.overlay', (o) => o.textContent), new RegExp(`following star ${star}`));
    await focusDisplay(page);
    await page.keyboard.press('Space');
    await runEnded(page);
    const options = ['--stars', '100', '--seed', '3', '--passes', '3000'];
    const expected = await runner(options);
    sameText(await page.evaluate(() => window.starsim.dump()), expected.dump, 'the dumps');
    assert.ok((await pagePng(page)).equals(expected.png), 'the pictures differ');
  });
