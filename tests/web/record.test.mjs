// Recording the display as an animated GIF in the page: the file of a
// seeded run, started from the display's key and dialog, is the headless
// runner's --gif of the same run and --every byte for byte, and the run
// computes the same bits; a recording stops at its limit with a plain
// message and offers the frames so far.
import assert from 'node:assert/strict';
import {execFile} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {promisify} from 'node:util';
import {after} from 'node:test';

import {batch, browserSuite, clickSimulate, downloads, focusDisplay, inFirefox, messages, runEnded, sameText} from
  './harness.mjs';

const {pageTest} = browserSuite();
const saves = downloads();
const capped = downloads();
after(() => {
  saves.remove();
  capped.remove();
});

pageTest('a run recorded from the toolbar is the runner\'s GIF of the same run, and the run the same bits',
  'stars=200&seed=11&passes=150&pace=0', async (page) => {
    // Before the run: the display shows with it, the toolbar is there.
    await page.click('#toolbar .tool[data-action="record"]');
    await page.waitForSelector('.record-box input[name="every"]');
    await page.$eval('.record-box input[name="every"]', (e) => { e.value = '7'; });
    await page.$eval('.record-box input[name="fps"]', (e) => { e.value = '20'; });
    await page.click('.record-box button[type="submit"]');
    assert.ok(await page.evaluate(() => window.starsim.isRecording()));
    await clickSimulate(page);
    await page.waitForFunction(() => document.querySelector('.overlay .recording-dot') !== null, {timeout: 30000});
    await runEnded(page);
    // The run's end wrote the file (its last pass, 150, has its frame).
    // Firefox driven over BiDi keeps no downloads where the test finds
    // them: there the animation is compared as the page hands it over.
    const file = inFirefox() ? null : await saves.next('.gif');
    if (file) assert.match(file, /starsim-[0-9]{8}-[0-9]{6}\.gif$/);
    assert.equal(await page.evaluate(() => window.starsim.isRecording()), false);
    // R on the display asks again.
    await focusDisplay(page);
    await page.keyboard.press('r');
    await page.waitForSelector('.record-box input[name="every"]');

    const dir = mkdtempSync(join(tmpdir(), 'starsim-record-'));
    try {
      await promisify(execFile)(batch, ['--stars', '200', '--seed', '11', '--passes', '150', '--every', '7', '--fps',
        '20', '--gif', join(dir, 'run.gif'), '--dump', join(dir, 'dump.json'), '--quiet']);
      const gif = readFileSync(join(dir, 'run.gif'));
      if (file) assert.ok(readFileSync(file).equals(gif), 'the recorded animation differs from the runner\'s');
      assert.equal(await page.evaluate(() => window.starsim.recording()), gif.toString('base64'));
      sameText(await page.evaluate(() => window.starsim.dump()), readFileSync(join(dir, 'dump.json'), 'utf8'),
          'the dumps');
    } finally {
      rmSync(dir, {recursive: true, force: true});
    }
  }, {downloadPath: saves.dir, firefox: true});

pageTest('a recording stops at its limit, says so and offers the frames so far while the run goes on',
  'stars=1000&seed=3&pace=0', async (page) => {
    const limit = 150000;
    assert.ok(await page.evaluate((l) => window.starsim.record(1, 25, l), limit));
    await clickSimulate(page);
    await page.waitForFunction(() => document.querySelector('.message-box') !== null, {timeout: 60000});
    assert.match((await messages(page)).join('\n'), /The recording stopped at its limit/);
    const file = readFileSync(await capped.next('.gif'));
    // Past the limit by at most its last frame, and a whole animation.
    assert.ok(file.length >= limit && file.length < limit + 60000, `${file.length} bytes`);
    assert.equal(file.subarray(0, 6).toString(), 'GIF89a');
    assert.equal(file[file.length - 1], 0x3b);
    assert.equal(await page.evaluate(() => window.starsim.isRecording()), false);
    assert.ok(await page.evaluate(() => window.starsim.running()));
    const [end] = await page.$$('xpath/.//button[text()="Stop"]');
    await end.click();
    await runEnded(page);
  }, {downloadPath: capped.dir});
