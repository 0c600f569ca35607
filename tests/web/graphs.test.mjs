// The page's Graphs window: drawn while a seeded run goes on, its Save data
// the runner's series rows of the same run at the same passes, the run's
// bits untouched by it; with no run, what it shows and says; the help's
// field descriptions from the program.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';

import {browserSuite, downloads, messages, runEnded, runner, sameText} from './harness.mjs';

const {pageTest} = browserSuite();
const saves = downloads();

const lines = (text) => text.split('\n').filter((line) => line !== '');
const graphsLabel = (page) => page.$eval('.graphs canvas', (c) => c.getAttribute('aria-label'));

pageTest('the Graphs window draws a seeded run as it goes; Save data is the runner\'s series rows at the same passes',
  'stars=200&seed=5&passes=2500&pace=1000&run=1', async (page) => {
    await page.waitForFunction(() => window.starsim.running() && window.starsim.passes() > 0);
    await page.click('#toolbar .tool[data-action="graphs"]');
    // Drawn during the run: the status names a pass, and curves' colours
    // (neither white nor grey) are on the canvas.
    await page.waitForFunction(() => /^Graphs of the run\. Run 1 · pass [0-9,]+\.$/.test(
        document.querySelector('.graphs canvas').getAttribute('aria-label')));
    assert.ok(await page.evaluate(() => window.starsim.running()), 'the run ended before the window was drawn');
    const coloured = await page.$eval('.graphs canvas', (c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let k = 0; k < d.length; k += 4) if (d[k] !== d[k + 1] || d[k + 1] !== d[k + 2]) ++n;
      return n;
    });
    assert.ok(coloured > 100, `${coloured} coloured pixels`);
    await runEnded(page);
    // The run's last row, taken once it has stopped.
    await page.waitForFunction(() => document.querySelector('.graphs canvas').getAttribute('aria-label')
        .endsWith('pass 2,500 · stopped.'));
    await page.click('xpath/.//div[contains(@class,"graphs")]//button[starts-with(text(),"Save data")]');
    const kept = lines(readFileSync(await saves.next('.csv'), 'utf8'));

    const series = `${saves.dir}/runner-series.csv`;
    const batch = await runner(['--stars', '200', '--seed', '5', '--passes', '2500', '--every', '1',
      '--series', series]);
    const all = lines(readFileSync(series, 'utf8'));
    assert.equal(kept[0], all[0], 'the header');
    const rows = new Set(all.slice(1));
    const passes = kept.slice(1).map((line) => Number(line.split(',')[1]));
    assert.equal(passes[0], 1, 'the first row');
    assert.equal(passes.at(-1), 2500, 'the last row');
    assert.ok(passes.length >= 3, kept.join('\n'));
    for (const line of kept.slice(1)) assert.ok(rows.has(line), `not the runner's row: ${line}`);
    // The window open changed nothing the run computed.
    sameText(await page.evaluate(() => window.starsim.dump()), batch.dump, 'the dumps');
  }, {downloadPath: saves.dir});

pageTest('before any run Ctrl+G shows what to expect and Save data says there is nothing to save; help describes ' +
  'every field', '', async (page) => {
  await page.keyboard.down('Control');
  await page.keyboard.press('g');
  await page.keyboard.up('Control');
  assert.match(await graphsLabel(page), /Simulate/);
  // Tab reaches the window's buttons.
  const reached = [];
  for (let k = 0; k < 3; ++k) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.textContent));
  }
  assert.deepEqual(reached, ['\u00d7', 'Save graph\u2026', 'Save data\u2026']);
  await page.keyboard.press('Enter');
  assert.deepEqual(await messages(page),
      ['There is nothing to save yet: the curves begin with a run\'s first pass.']);

  await page.keyboard.press('F1');
  const help = await page.$eval('.help .client', (c) => c.textContent);
  for (const field of ['# of stars', 'Eccentricity', 'Mass Correction', 'Limit', 'Cycle', 'Table Display']) {
    assert.ok(help.includes(field), field);
  }
});

pageTest('L turns the pass axis logarithmic, a drag across the curves shows its passes, + and - zoom, Home shows all',
  'stars=100&seed=7&passes=3000&pace=4000&run=1', async (page) => {
    await runEnded(page);
    await page.click('#toolbar .tool[data-action="graphs"]');
    const shown = () => page.evaluate(() => Module.graphs.shown());
    const until = (test) => page.waitForFunction(test, {polling: 50});
    await until(() => Module.graphs.shown() && Module.graphs.shown().scale.high === 3000);
    await page.focus('.graphs');

    await page.keyboard.press('l');
    await until(() => Module.graphs.shown().logarithmic);
    const log = await shown();
    for (const label of ['1', '10', '100', '1,000']) assert.ok(log.labels.includes(label), log.labels.join(' '));
    assert.match(await graphsLabel(page), /Pass axis logarithmic\./);
    assert.equal(await page.$eval('.graphs button[title^="Logarithmic"]', (b) => b.getAttribute('aria-pressed')),
        'true');
    await page.keyboard.press('l');
    await until(() => !Module.graphs.shown().logarithmic);

    // A drag from pass 1,500 back to pass 500 (in CSS pixels of the canvas).
    const {scale} = await shown();
    const at = (pass) => scale.left + (pass - scale.low) / (scale.high - scale.low) * scale.width;
    const canvas = await page.$eval('.graphs canvas', (c) => {
      const r = c.getBoundingClientRect();
      return {left: r.left, top: r.top, height: r.height};
    });
    const y = canvas.top + canvas.height / 2;
    await page.mouse.move(canvas.left + at(1500), y);
    await page.mouse.down();
    await page.mouse.move(canvas.left + at(1000), y, {steps: 4});
    assert.ok(await page.$eval('.graphs .band', (b) => !b.hidden && b.offsetWidth > 10), 'the band while dragging');
    await page.mouse.move(canvas.left + at(500), y, {steps: 4});
    await page.mouse.up();
    await until(() => Module.graphs.shown().zoomed);
    const zoomed = (await shown()).scale;
    const pixel = 3000 / scale.width;
    assert.ok(Math.abs(zoomed.low - 500) <= 2 * pixel + 1 && Math.abs(zoomed.high - 1500) <= 2 * pixel + 1,
        `${zoomed.low} to ${zoomed.high}`);
    assert.ok(await page.$eval('.graphs .band', (b) => b.hidden));

    await page.focus('.graphs');
    await page.keyboard.press('Home');
    await until(() => !Module.graphs.shown().zoomed && Module.graphs.shown().scale.high === 3000);
    // The keyboard's way to a range: + the middle half, - back to all.
    await page.keyboard.press('+');
    await until(() => Module.graphs.shown().zoomed);
    const middle = (await shown()).scale;
    assert.ok(Math.abs(middle.low - 750) < 20 && Math.abs(middle.high - 2250) < 20, `${middle.low} to ${middle.high}`);
    await page.keyboard.press('-');
    await until(() => !Module.graphs.shown().zoomed);
  }, {firefox: true});

process.on('exit', () => saves.remove());
