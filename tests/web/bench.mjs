// The page's speed in headless Chromium: unpaced passes per second at the
// given star counts, measured as the runner measures them: one run of a
// fixed number of passes from Simulate to its end, as fast as possible
// (merged stars replaced, so the count holds); then the time from
// navigation to the first frame with the windows drawn. One line each.
//
//   node tests/web/bench.mjs STARS:PASSES...
import {open, start} from './harness.mjs';

const env = await start();
try {
  for (const argument of process.argv.slice(2)) {
    const [stars, passes] = argument.split(':');
    const page = await open(env, `stars=${stars}&end=30000&passes=${passes}&pace=0`);
    const seconds = await page.evaluate(async () => {
      const simulate = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Simulate');
      const begin = performance.now();
      simulate.click();
      await new Promise((ok) => {
        const poll = () => (window.starsim.running() || window.starsim.waiting() ? setTimeout(poll, 5) : ok());
        setTimeout(poll, 5);
      });
      return (performance.now() - begin) / 1000;
    });
    console.log(`page ${stars} passes/s ${(Number(passes) / seconds).toFixed(1)}`);
    await page.close();
  }
  const page = await open(env, '');
  await page.waitForFunction(() => performance.getEntriesByName('starsim-first-frame').length > 0);
  const first = await page.evaluate(() => performance.getEntriesByName('starsim-first-frame')[0].startTime);
  console.log(`page first-frame ms ${first.toFixed(0)}`);
  await page.close();
} finally {
  await env.close();
}
