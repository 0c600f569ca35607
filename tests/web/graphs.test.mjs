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

process.on('exit', () => saves.remove());
