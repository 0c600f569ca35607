// The display's view in the page: at scale 1 the picture itself, zoomed
// with the wheel and reset from the toolbar while paused, a star named by a
// click and followed, a run the runner's bits whatever the view does, and a
// view at twice the picture's size sharp while paused and stepped, shown
// again as it was after a zoom and after a while at another size.
import assert from 'node:assert/strict';

import {browserSuite, focusDisplay, menu, pagePng, runEnded, runner, sameText, sleep} from './harness.mjs';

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

// The chosen star's box and its Follow button: within the display's client
// area, and within the screen.
async function boxWithin(page) {
  return page.evaluate(() => {
    const tip = document.querySelector('.star-tip');
    if (!tip || tip.style.visibility === 'hidden') return 'no box';
    const box = tip.getBoundingClientRect();
    const client = document.querySelector('.window.display .client').getBoundingClientRect();
    const follow = tip.querySelector('button').getBoundingClientRect();
    const inside = (r, o) => r.left >= o.left - 0.5 && r.top >= o.top - 0.5 && r.right <= o.right + 0.5 &&
        r.bottom <= o.bottom + 0.5;
    if (!inside(box, client)) return `${tip.textContent}: box ${box.left},${box.top}-${box.right},${box.bottom}`;
    if (!inside(follow, {left: 0, top: 0, right: innerWidth, bottom: innerHeight})) return 'Follow off the screen';
    return tip.firstChild.textContent;
  });
}

const slotOf = (text) => Number(/^Star (\d+)/.exec(text)?.[1] ?? -1);

for (const [what, viewport] of [['a phone', {width: 390, height: 844, hasTouch: true, isMobile: true}],
  ['a laptop', {width: 1366, height: 768}]]) {
  pageTest(`on ${what}: N and Shift+N choose every star in turn, its box stays within the display, a cell of the ` +
      'table chooses its star, and the menu follows it and stops', 'stars=40&seed=3&run=1', async (page) => {
    await page.waitForFunction(() => window.starsim.passes() > 50);
    await page.evaluate(() => document.querySelector('.window.display').scrollIntoView({block: 'center'}));
    await focusDisplay(page);
    await page.keyboard.press('Space');  // paused: the stars stand still
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
    const stars = await page.evaluate(() => {
      const dump = JSON.parse(window.starsim.dump());
      const canvas = document.querySelector('.window.display canvas');
      const shown = [];
      for (let k = 1; k <= dump.StarCount; ++k) {
        const [x, y, , , mass] = dump.stars[k];
        const px = (x - dump.stars[0][0]) + canvas.width / 2, py = (canvas.height / 2 - y) + dump.stars[0][1];
        if (mass > 0 && px >= 0 && py >= 0 && px < canvas.width && py < canvas.height) shown.push(k);
      }
      return [...shown, 0];
    });
    const chosen = [];
    for (let k = 0; k < stars.length; ++k) {
      await page.keyboard.press('n');
      const shown = await boxWithin(page);
      assert.match(shown, /^Star \d+ /);
      chosen.push(slotOf(shown));
    }
    assert.deepEqual(chosen, stars);
    await page.keyboard.down('Shift');
    await page.keyboard.press('N');
    await page.keyboard.up('Shift');
    assert.equal(slotOf(await boxWithin(page)), stars.at(-2));

    const cell = await page.$('xpath/.//div[@aria-label="Table Display"]//input[@id][4]');
    const [text, colour] = await cell.evaluate((c) => [c.value, c.style.backgroundColor]);
    await cell.click();
    assert.equal(slotOf(await boxWithin(page)), 3);
    assert.deepEqual(await cell.evaluate((c) => [c.value, c.style.backgroundColor, document.activeElement === c]),
        [text, colour, true]);

    await page.evaluate(() => document.querySelector('.window.display').scrollIntoView({block: 'center'}));
    await menu(page, 'follow');
    await page.waitForFunction(() => /following star 3$/.test(document.querySelector('.overlay').textContent));
    assert.equal(await page.$('.star-tip'), null, 'the box stays while its star is followed');
    const canvas = await page.$('.window.display canvas');
    const box = await canvas.boundingBox();
    await page.mouse.click(box.x + 20, box.y + 20, {button: 'right'});
    assert.equal(await page.$eval('.menu button[data-action="follow"] span', (s) => s.textContent), 'Stop following');
    await page.click('.menu button[data-action="follow"]');
    assert.doesNotMatch(await page.$eval('.overlay', (o) => o.textContent), /following/);
    const [stop] = await page.$$('xpath/.//button[text()="Stop"]');
    await stop.click();
    await runEnded(page);
  }, {viewport});
}

pageTest('Ctrl+plus, Ctrl+minus and the toolbar zoom about the centre, the pace untouched; a run ended says so',
  'stars=10&pace=1000&run=1', async (page) => {
    await page.waitForFunction(() => window.starsim.passes() > 10);
    await focusDisplay(page);
    const scale = () => page.evaluate(() => Module.page.view.scale());
    // The buttons clicked where they stand (the pace beside them may widen
    // on a loaded machine, "asked · held", and move them).
    const tool = (action) => page.$eval(`#toolbar [data-action="${action}"]`, (b) => b.click());
    const steps = [[() => page.keyboard.press('='), 2], [() => tool('zoomIn'), 4], [() => page.keyboard.press('-'), 2],
      [() => tool('zoomOut'), 1]];
    for (const [step, expected] of steps) {
      await focusDisplay(page);
      await page.keyboard.down('Control');
      await step();
      await page.keyboard.up('Control');
      assert.equal(await scale(), expected);
    }
    assert.match(await page.$eval('#pace', (p) => p.textContent), /^1,000 passes\/s/);
    const [end] = await page.$$('xpath/.//button[text()="Stop"]');
    await end.click();
    await runEnded(page);
    const passes = await page.evaluate(() => window.starsim.passes());
    await page.waitForFunction((t) => document.querySelector('.overlay').textContent === t, {},
        `run ended at pass ${passes.toLocaleString('en-US')} \u00b7 1,000 passes/s`);
  });

// The view's own canvas as drawn (device pixels), or null while the
// picture is shown as it is.
async function viewCanvas(page) {
  // Two frames: what the program drew last is on the canvas.
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  const drawn = await page.evaluate(() => {
    const c = document.querySelector('.window.display canvas.view');
    if (!c || c.style.display === 'none') return null;
    const bytes = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let k = 0; k < bytes.length; k += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
    return {width: c.width, height: c.height, data: btoa(text)};
  });
  return drawn && {width: drawn.width, height: drawn.height, pixels: Buffer.from(drawn.data, 'base64')};
}

// Pixels of two drawings of the same size that differ.
function differing(a, b) {
  let n = 0;
  for (let k = 0; k < a.pixels.length; k += 4) {
    if (a.pixels[k] !== b.pixels[k] || a.pixels[k + 1] !== b.pixels[k + 1] || a.pixels[k + 2] !== b.pixels[k + 2]) ++n;
  }
  return n;
}

// The display shown twice as large on a laptop's screen (as on a phone of 2
// or 3 device pixels per pixel, the view is an image of its own at every
// scale), with a smaller window to go to and come back from, where the
// display is shown at its own size.
const kSharp = [
  {what: 'the display at twice its size', viewport: {width: 1366, height: 768}, elsewhere: {width: 940, height: 500},
    ratio: 2},
];
for (const screen of kSharp) {
  pageTest(`${screen.what}: paused and stepped the trails stay at the screen's resolution; after a zoom, and after ` +
    'a while at another size, the view is again what it showed', 'stars=200&seed=5&pace=500&run=1', async (page) => {
    await page.waitForFunction(() => window.starsim.passes() > 400);
    await page.click('#toolbar button[data-action="pause"]');
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
    const paused = await viewCanvas(page);
    assert.deepEqual([paused.width, paused.height], [312 * screen.ratio, 279 * screen.ratio]);
    // Not the picture drawn in blocks of device pixels.
    const blocks = await page.evaluate((k) => {
      const picture = document.querySelector('.window.display canvas');
      const scaled = document.createElement('canvas');
      scaled.width = picture.width * k;
      scaled.height = picture.height * k;
      const context = scaled.getContext('2d');
      context.imageSmoothingEnabled = false;
      context.drawImage(picture, 0, 0, scaled.width, scaled.height);
      const bytes = context.getImageData(0, 0, scaled.width, scaled.height).data;
      let text = '';
      for (let k = 0; k < bytes.length; k += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
      return btoa(text);
    }, screen.ratio);
    assert.ok(differing(paused, {pixels: Buffer.from(blocks, 'base64')}) > 1000, 'the paused view is the picture in blocks');

    // A step adds its pass's points, one device pixel each, and nothing else.
    const pass = await page.evaluate(() => window.starsim.passes());
    await page.click('#toolbar button[data-action="step"]');
    await page.waitForFunction((n) => window.starsim.passes() === n + 1, {}, pass);
    const stepped = await viewCanvas(page);
    const changed = differing(paused, stepped);
    assert.ok(changed <= 200, `a step changed ${changed} device pixels`);

    // Zoomed, then Reset view: what was shown, pixel for pixel.
    await page.$eval('.window.display canvas', (c) => {
      const r = c.getBoundingClientRect();
      for (let k = 0; k < 4; ++k) {
        // Four notches of a wheel (a phone's emulation takes no real one).
        c.dispatchEvent(new WheelEvent('wheel', {deltaY: -100, clientX: r.left + r.width / 3,
          clientY: r.top + r.height / 3, bubbles: true, cancelable: true}));
      }
    });
    await page.waitForFunction(() => Math.abs(Module.page.view.scale() - 4) < 1e-9);
    await page.click('#toolbar button[data-action="resetView"]');
    assert.equal(differing(await viewCanvas(page), stepped), 0, 'Reset view shows another picture');

    // A while elsewhere (the browser's window resized, a screen of another
    // ratio), and back.
    for (const viewport of [screen.elsewhere, screen.viewport]) {
      await page.setViewport(viewport);
      await page.waitForFunction((r) => devicePixelRatio === r, {}, viewport.deviceScaleFactor ?? 1);
      await sleep(300);
    }
    await page.waitForFunction((w) => document.querySelector('.window.display canvas.view')?.width === w, {},
        stepped.width);
    assert.equal(differing(await viewCanvas(page), stepped), 0, 'back at its size the view shows another picture');
  }, {viewport: screen.viewport});
}
