// The browser page in headless Chromium: the same bits as the headless
// runner, the windows as the desktop has them, keys, pause and step, saved
// runs both ways, a hostile file, the URL's setup.
import assert from 'node:assert/strict';
import {readFileSync, writeFileSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after} from 'node:test';

import {browserSuite, clickSimulate, downloads, focusDisplay, menu, messages, open, pagePng, runEnded, runner,
  runnerFailing, sameText, sleep} from './harness.mjs';

const {pageTest, env} = browserSuite();

pageTest('a seeded 1000-star run and a second one give the runner\'s dump and picture byte for byte',
  'stars=1000&end=1100&seed=7&passes=300&run=1', async (page) => {
    const options = ['--stars', '1000', '--end', '1100', '--seed', '7', '--passes', '300'];
    await runEnded(page);
    const first = await runner(options);
    const dump = await page.evaluate(() => window.starsim.dump());
    const counts = JSON.parse(dump).counts;
    assert.ok(counts.merges > 0 && counts.replacements > 0 && counts.removals > 0, JSON.stringify(counts));
    sameText(dump, first.dump, 'the first run\'s dumps');
    assert.ok((await pagePng(page)).equals(first.png), 'the first run\'s pictures differ');

    // Simulate again: the second run goes on with the random history.
    await clickSimulate(page);
    await runEnded(page);
    const second = await runner([...options, '--runs', '2']);
    sameText(await page.evaluate(() => window.starsim.dump()), second.dump, 'the second run\'s dumps');
    assert.ok((await pagePng(page)).equals(second.png), 'the second run\'s pictures differ');
  }, {firefox: true});

pageTest('the windows have the desktop\'s captions, client sizes, controls and tab order', 'passes=1&run=1',
  async (page) => {
  await runEnded(page);
  const windows = await page.$$eval('.window', (frames) => frames.map((f) => ({
    caption: f.querySelector('.caption').textContent,
    width: f.querySelector('.client').offsetWidth,
    height: f.querySelector('.client').offsetHeight,
  })));
  assert.deepEqual(windows, [
    {caption: 'Control Form', width: 312, height: 214},
    {caption: 'Display Form', width: 312, height: 279},
    {caption: 'Table Display', width: 247, height: 204},
  ]);
  // A few controls at their twips / 15 pixels.
  const simulate = await page.$eval('xpath/.//button[text()="Simulate"]', (b) =>
    [b.offsetLeft, b.offsetTop, b.offsetWidth, b.offsetHeight]);
  assert.deepEqual(simulate, [32, 16, 65, 25]);
  const canvas = await page.$eval('.window.display canvas', (c) =>
    [c.width, c.height, c.offsetWidth, c.offsetHeight, getComputedStyle(c).imageRendering]);
  assert.deepEqual(canvas, [312, 279, 312, 279, 'pixelated']);
  await page.focus('xpath/.//button[text()="Simulate"]');
  // Tab from Simulate follows the tab indexes: Timax (1), Tiend (3), Tecc
  // (5), Tmcor (7), Tstars (9), End (11).
  const order = [];
  for (let k = 0; k < 6; ++k) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => {
      const e = document.activeElement;
      return e.tagName === 'BUTTON' ? e.textContent : [e.offsetLeft, e.offsetTop].join(',');
    }));
  }
  assert.deepEqual(order, ['240,56', '104,80', '104,104', '104,128', '104,56', 'End']);
});

pageTest('Space pauses, Right steps exactly one pass, + and - pace the run; the bits stay the runner\'s',
  'stars=100&seed=3&passes=3000&pace=1000&run=1', async (page) => {
    // At full speed the run may reach its 3,000 passes before a look: the
    // corner then says so first.
    const overlay = (text) => page.waitForFunction((t) => [t, 'run ended at pass 3,000 \u00b7 ' + t].includes(
        document.querySelector('.overlay').textContent), {timeout: 30000}, text);
    await overlay('1,000 passes/s');
    // The pace shows as soon as the URL is applied; the run starts when the
    // queued Simulate is taken.
    await page.waitForFunction(() => window.starsim.running() && window.starsim.passes() > 0);
    await focusDisplay(page);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
    const held = await page.evaluate(() => window.starsim.passes());
    const grouped = (n) => n.toLocaleString('en-US');
    await overlay(`paused \u00b7 pass ${grouped(held)} \u00b7 1,000 passes/s on resume`);
    await sleep(300);
    assert.equal(await page.evaluate(() => window.starsim.passes()), held, 'a paused run went on');
    // Every step shows its pass.
    for (let k = 1; k <= 3; ++k) {
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction((n) => window.starsim.passes() === n, {}, held + k);
      await overlay(`paused \u00b7 pass ${grouped(held + k)} \u00b7 1,000 passes/s on resume`);
    }
    await sleep(200);
    assert.equal(await page.evaluate(() => window.starsim.passes()), held + 3, 'a step made more than one pass');
    // A pace chosen while paused shows before it takes effect.
    await page.keyboard.press('+');
    await overlay(`paused \u00b7 pass ${grouped(held + 3)} \u00b7 2,000 passes/s on resume`);
    await page.keyboard.press('Space');
    await overlay('2,000 passes/s');
    await page.keyboard.press('-');
    await overlay('1,000 passes/s');
    await page.keyboard.press('0');
    await overlay('as fast as possible');
    await page.keyboard.press('-');
    await overlay('1,000,000 passes/s');
    await page.keyboard.press('0');
    await overlay('as fast as possible');
    await runEnded(page);
    const straight = await runner(['--stars', '100', '--seed', '3', '--passes', '3000']);
    sameText(await page.evaluate(() => window.starsim.dump()), straight.dump, 'the dumps');
  });

const saves = downloads();
after(() => saves.remove());
pageTest('a run saved in the page goes on in the runner bit for bit', 'stars=300&seed=5&passes=250&run=1',
  async (page) => {
    await runEnded(page);
    await menu(page, 'saveRun');
    const saved = await saves.next('.json');
    assert.match(saved, /starsim-[0-9]{8}-[0-9]{6}\.json$/);
    assert.equal(readFileSync(saved, 'utf8'), await page.evaluate(() => window.starsim.snapshot()));
    const straight = await runner(['--stars', '300', '--seed', '5', '--passes', '600']);
    const resumed = await runner(['--resume', saved, '--passes', '350']);
    sameText(resumed.dump, straight.dump, 'the dumps');
    assert.ok(resumed.png.equals(straight.png), 'the pictures differ');
  }, {downloadPath: saves.dir});

pageTest('a run saved by the runner goes on in the page, paused, and a hostile file changes nothing',
  'passes=350&pace=0', async (page) => {
    const dir = mkdtempSync(join(tmpdir(), 'starsim-open-'));
    try {
      const saved = join(dir, 'saved.json');
      await runner(['--stars', '300', '--seed', '9', '--passes', '250', '--save', saved]);
      const hostile = join(dir, 'hostile.json');
      const text = JSON.parse(readFileSync(saved, 'utf8'));
      text.picture.png = text.picture.png.slice(0, 200);
      writeFileSync(hostile, JSON.stringify(text));
      const notJson = join(dir, 'notes.json');
      writeFileSync(notJson, '\x89PNG\r\n\x1a\n\0\0');

      // The display shows once Clear is pressed; its menu opens the file.
      const [clear] = await page.$$('xpath/.//button[text()="Clear"]');
      await clear.click();
      await page.waitForSelector('.window.display canvas', {visible: true});
      // Open run: the saved run, paused; Space lets it go on to 600 passes.
      const chooser = page.waitForFileChooser();
      await menu(page, 'openRun');
      await (await chooser).accept([saved]);
      await page.waitForFunction(() => window.starsim.running() && window.starsim.passes() === 250);
      await page.waitForFunction(() =>
        document.querySelector('.overlay').textContent === 'paused \u00b7 pass 250 \u00b7 as fast as possible on resume');
      const before = await page.evaluate(() => window.starsim.snapshot());
      assert.equal(before, readFileSync(saved, 'utf8'));

      // Files that are not sound snapshots: the runner's message, nothing changed.
      for (const file of [hostile, notJson]) {
        const refused = await runnerFailing(['--resume', file, '--passes', '1']);
        assert.equal(refused.status, 1);
        // The runner writes the byte that is not UTF-8 as it is (read back
        // here as U+FFFD); the page, as the desktop, shows it as an escape:
        // the one such byte in these messages is notes.json's first, C2.
        const reason = refused.stderr.slice(refused.stderr.indexOf("': ") + 3).trim().replace(/\uFFFD/g, '\\xC2');
        const shown = (await messages(page)).length;
        const picker = page.waitForFileChooser();
        await menu(page, 'openRun');
        await (await picker).accept([file]);
        await page.waitForFunction((n) => document.querySelectorAll('.message-box').length > n, {}, shown);
        const message = (await messages(page)).at(-1);
        const name = file.split('/').at(-1);
        assert.equal(message, `cannot load '${name}': ${reason}`);
        assert.equal(await page.evaluate(() => window.starsim.snapshot()), before, 'a refused file changed the run');
      }

      await focusDisplay(page);
      await page.keyboard.press('Space');
      await runEnded(page);
      const straight = await runner(['--stars', '300', '--seed', '9', '--passes', '600']);
      sameText(await page.evaluate(() => window.starsim.dump()), straight.dump, 'the dumps');
    } finally {
      rmSync(dir, {recursive: true, force: true});
    }
  });

pageTest('URL parameters fill the fields as typed, even texts that are no numbers',
  'stars=30x&end=abc&ecc=-0.5&mcor=&limit=2e0&seed=12&pace=50&passes=40&run=1', async (page) => {
    // (Once the 40 passes are made, "run ended at pass 40 · " comes first.)
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.endsWith('50 passes/s'));
    await runEnded(page, 30000);
    const expected = await runner(['--stars', '30x', '--end', 'abc', '--ecc', '-0.5', '--mcor', '', '--limit', '2e0',
      '--seed', '12', '--passes', '40']);
    sameText(await page.evaluate(() => window.starsim.dump()), expected.dump, 'the dumps');

    // Bad values are reported, never a crash, and the link to the setup
    // gives the fields as they stand.
    const other = await open(env(), 'seed=seven&pace=fast&passes=-1&stars=%00%F0%9F%8C%9F');
    try {
      assert.equal((await messages(other)).length, 3);
      await other.browserContext().overridePermissions(env().origin, ['clipboard-read', 'clipboard-write',
        'clipboard-sanitized-write']);
      const [clear] = await other.$$('xpath/.//button[text()="Clear"]');
      await clear.click();
      await other.waitForSelector('.window.display canvas', {visible: true});
      await menu(other, 'copyLink');
      await other.waitForFunction(() => document.querySelectorAll('.message-box').length === 4);
      const link = new URL((await messages(other)).at(-1).split('\n').at(-1));
      assert.equal(link.searchParams.get('stars'), '\0\u{1F31F}');
      assert.equal(link.searchParams.get('seed'), '5489');
      assert.equal(link.searchParams.get('run'), '1');
      assert.deepEqual(other.errors, []);
    } finally {
      await other.close();
    }
  });
