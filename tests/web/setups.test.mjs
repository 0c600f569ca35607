// Runs from setups in the page: a lesson from the Lessons window and from
// ?setup=NAME gives the runner's dump byte for byte; a file that is no setup
// leaves the run as it was; the editor replayed by mouse and keys, and by
// touch, ends in the dump the runner gives for the CSV of the stars placed;
// and a setup travels in a link and comes back the same.
import assert from 'node:assert/strict';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {browserSuite, focusDisplay, load, messages, runEnded, runner, sameText} from './harness.mjs';

const {pageTest} = browserSuite();

const kPasses = 400;

// The runner's dump for a setup: a lesson's name, or a setup's CSV with
// the JSON setup's size and seed given beside it.
async function runnerDump(setup, extra = []) {
  const dir = mkdtempSync(join(tmpdir(), 'starsim-setup-'));
  try {
    let given = setup;
    if (typeof setup !== 'string') {
      given = join(dir, 'stars.csv');
      writeFileSync(given, 'x,y,vx,vy,mass\n' + setup.stars.map((row) => row.map(String).join(',')).join('\n') + '\n');
      extra = [...extra, '--width', String(setup.width), '--height', String(setup.height), '--seed', String(setup.seed),
        '--end', String(setup.end), '--ecc', String(setup.ecc), '--mcor', String(setup.mcor), '--limit',
        String(setup.limit)];
    }
    return (await runner(['--setup', given, '--passes', String(kPasses), ...extra])).dump;
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

// The editor's canvas and a point in it, in CSS pixels of the viewport,
// from a point of the picture (its top left corner 0, 0) at the view's
// present scale.
async function pictureToPage(page, px, py) {
  return page.evaluate((x, y) => {
    const c = document.querySelector('canvas.editor');
    const r = c.getBoundingClientRect();
    const m = [0, 1, 2, 3, 4].map((k) => Module._starsim_view_map(k));
    return {x: r.left + (x - m[1]) * m[0] + m[3] / 2, y: r.top + (y - m[2]) * m[0] + m[4] / 2};
  }, px, py);
}

const editorSetup = (page) => page.evaluate(() => JSON.parse(window.starsim.setup()));

// Each star near where it was meant to go (a picture pixel: the pointer
// lands on a grid of the view's pixels), with the velocity and mass meant.
function near(stars, meant, what) {
  assert.equal(stars.length, meant.length, `${what}: ${JSON.stringify(stars)}`);
  meant.forEach((row, i) => row.forEach((v, k) => {
    const tolerance = k < 2 ? 1 : k < 4 ? 0.5 : 0;
    assert.ok(Math.abs(stars[i][k] - v) <= tolerance, `${what}: star ${i} column ${k} is ${stars[i][k]}, not ${v}`);
  }));
}

async function startAndCompare(page, start) {
  const setup = await editorSetup(page);
  await start();
  await page.waitForFunction(() => !window.starsim.editing() && window.starsim.passes() > 0);
  await runEnded(page);
  sameText(await page.evaluate(() => window.starsim.dump()), await runnerDump(setup), 'dumps');
  return setup;
}

pageTest('a lesson by link and from the Lessons window gives the runner\'s dump; a bad setup file keeps the run',
  `setup=kepler&passes=${kPasses}&pace=0`, async (page) => {
    await runEnded(page);
    const kepler = await page.evaluate(() => window.starsim.dump());
    sameText(kepler, await runnerDump('kepler'), 'kepler dumps');
    const names = await page.evaluate(() => window.starsim.lessons().map((l) => l.name));
    assert.ok(names.length >= 8 && names.includes('figure-eight'), names.join(' '));

    // L on the display, a lesson chosen in the list, its words shown, Open.
    await focusDisplay(page);
    await page.keyboard.press('l');
    await page.waitForSelector('.lessons select');
    await page.select('.lessons select', 'figure-eight');
    const about = await page.$eval('.lessons .description', (p) => p.textContent);
    assert.equal(about, await page.evaluate(() => window.starsim.lessons().find((l) => l.name === 'figure-eight')
        .description));
    await page.click('xpath/.//div[contains(@class,"lessons")]//button[text()="Open"]');
    // The lesson's run has ended once the page holds another ended run.
    await page.waitForFunction((before) => !window.starsim.running() && !window.starsim.waiting() &&
        window.starsim.dump() !== before, {polling: 100}, kepler);
    const dump = await page.evaluate(() => window.starsim.dump());
    sameText(dump, await runnerDump('figure-eight'), 'figure-eight dumps');

    // A CSV that is not a setup and a saved run's stranger both get one
    // sentence; the run stays as it was.
    const input = await page.$('#open-file');
    const dir = mkdtempSync(join(tmpdir(), 'starsim-bad-'));
    try {
      writeFileSync(join(dir, 'bad.csv'), 'x,y,vx,vy,mass\n0,0,0,0,1000\n10,abc,0,1,1\n');
      await input.uploadFile(join(dir, 'bad.csv'));
      await page.waitForSelector('.message-box');
      assert.deepEqual(await messages(page),
          ['cannot load \'bad.csv\': line 3: "abc" in column y is not a number']);
      assert.equal(await page.evaluate(() => window.starsim.dump()), dump);
      const refused = await page.evaluate(() => {
        try {
          window.starsim.startSetup('x,y,vx,vy,mass\n0,0,0,0,NaN\n');
          return 'started';
        } catch (e) {
          return e.message;
        }
      });
      assert.match(refused, /^line 2: .*NaN/);
      assert.equal(await page.evaluate(() => window.starsim.dump()), dump);
      // E on the display edits the last run's stars; Esc ends editing.
      await focusDisplay(page);
      await page.keyboard.press('e');
      await page.waitForFunction(() => window.starsim.editing());
      assert.equal((await editorSetup(page)).stars.length, 3);
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => window.starsim.editing()), false);
    } finally {
      rmSync(dir, {recursive: true, force: true});
    }
  }, {firefox: true});

pageTest('the editor by mouse and keys: stars added, moved, given a velocity and a mass, one deleted; Enter starts',
  `passes=${kPasses}&pace=0`, async (page) => {
    // Before any run the display is not shown: the menu's Edit shows it.
    await page.click('#toolbar button[data-action="edit"]');
    await page.waitForFunction(() => window.starsim.editing());
    const w = await page.evaluate(() => Module._starsim_view_map(5));
    const h = await page.evaluate(() => Module._starsim_view_map(6));
    const cx = w / 2;
    const cy = h / 2;
    // The editor works through the view: zoomed by a notch of the wheel.
    const middle = await pictureToPage(page, cx, cy);
    await page.mouse.move(middle.x, middle.y);
    await page.mouse.wheel({deltaY: -100});
    await page.waitForFunction(() => Math.abs(Module.page.view.scale() - Math.SQRT2) < 1e-9);
    const click = async (x, y) => {
      const at = await pictureToPage(page, cx + x, cy - y);
      await page.mouse.click(at.x, at.y);
    };
    const drag = async (from, to) => {
      const a = await pictureToPage(page, cx + from[0], cy - from[1]);
      const b = await pictureToPage(page, cx + to[0], cy - to[1]);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2);
      await page.mouse.move(b.x, b.y);
      await page.mouse.up();
    };
    await click(40, 0);    // star 1
    await click(-60, 10);  // star 2
    await click(0, 70);    // star 3, deleted below
    await drag([-60, 10], [-50, -20]);  // star 2 moved
    await click(40, 0);    // star 1 chosen: its handle at its right (at rest)
    const m = await page.evaluate(() => Module._starsim_view_map(0));
    const handle = 16 / m;  // the handle stands 16 CSS pixels off a star at rest
    await drag([40 + handle, 0], [40, 20]);  // velocity (0, 10): the arrow shows 2 units of time
    // Keys: the next star (2) is halved in mass twice and moved right by 10;
    // star 3 deleted; the central star doubled.
    await page.keyboard.press('n');
    await page.keyboard.press('[');
    await page.keyboard.press('[');
    await page.keyboard.down('Shift');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.up('Shift');
    await page.keyboard.press('n');
    await page.keyboard.press('Delete');
    await page.keyboard.press('n');  // back round to the central star
    await page.keyboard.press(']');
    const setup = await editorSetup(page);
    near(setup.stars, [[0, 0, 0, 0, 2000], [40, 0, 0, 10, 1], [-40, -20, 0, 0, 0.25]], 'edited');
    await startAndCompare(page, () => page.keyboard.press('Enter'));
  }, {firefox: true});

pageTest('the editor by touch on a phone: taps add, a drag moves, a long press sets a mass, a link carries the setup',
  `passes=${kPasses}&pace=0`, async (page) => {
    await page.click('#toolbar button[data-action="edit"]');
    await page.waitForFunction(() => window.starsim.editing());
    const w = await page.evaluate(() => Module._starsim_view_map(5));
    const h = await page.evaluate(() => Module._starsim_view_map(6));
    const at = (x, y) => pictureToPage(page, w / 2 + x, h / 2 - y);
    const tap = async (x, y) => {
      const p = await at(x, y);
      await page.touchscreen.tap(p.x, p.y);
    };
    await tap(50, 0);
    await tap(-30, -30);
    const from = await at(50, 0);
    const to = await at(60, 10);
    await page.touchscreen.touchStart(from.x, from.y);
    await page.touchscreen.touchMove((from.x + to.x) / 2, (from.y + to.y) / 2);
    await page.touchscreen.touchMove(to.x, to.y);
    await page.touchscreen.touchEnd();
    // A long press on star 2 opens its box: a mass typed.
    const second = await at(-30, -30);
    await page.touchscreen.touchStart(second.x, second.y);
    await page.waitForSelector('.star-editor input');
    await page.touchscreen.touchEnd();
    await page.$eval('.star-editor input', (i) => {
      i.value = '';
    });
    await page.type('.star-editor input', '3.5');
    await page.click('xpath/.//div[contains(@class,"star-editor")]//button[text()="Set mass"]');
    const setup = await editorSetup(page);
    near(setup.stars, [[0, 0, 0, 0, 1000], [60, 10, 0, 0, 1], [-30, -30, 0, 0, 3.5]], 'edited by touch');

    // The link carries the setup itself; opened, it starts the same run.
    const link = await page.evaluate(() => window.starsim.link());
    assert.match(link, /[?&]setupdata=[A-Za-z0-9_-]+/);
    assert.ok(link.length < 8192, `${link.length} characters`);
    await startAndCompare(page, () => page.click('#editbar button[data-action="startEdited"]'));
    const dump = await page.evaluate(() => window.starsim.dump());
    await load(page, link);
    await runEnded(page);
    sameText(await page.evaluate(() => window.starsim.dump()), dump, 'dumps from the link');

    // A damaged link says so in one sentence and starts nothing.
    await load(page, link.replace(/setupdata=[^&]{6}/, 'setupdata=AAAAAA'));
    assert.match((await messages(page)).join('\n'), /^setupdata=.* is not a setup this page can start: .*\.$/);
    assert.equal(await page.evaluate(() => window.starsim.passes()), 0);
  }, {viewport: {width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 2}});

pageTest('a first plain visit shows one line clear of the windows; it goes once a run starts, and stays gone',
  '', async (page) => {
    const overlaps = await page.evaluate(() => {
      const line = document.getElementById('welcome').getBoundingClientRect();
      return line.height > 0 && [...document.querySelectorAll('#desktop .window')].some((w) => {
        const r = w.getBoundingClientRect();
        return r.width > 0 && r.left < line.right && line.left < r.right && r.top < line.bottom && line.top < r.bottom;
      });
    });
    assert.equal(overlaps, false);
    assert.equal(await page.$eval('#welcome', (w) => w.hidden), false);
    await page.click('xpath/.//button[text()="Simulate"]');
    await page.waitForFunction(() => document.getElementById('welcome').hidden);
    await load(page);
    assert.equal(await page.$eval('#welcome', (w) => w.hidden), true);
  });
