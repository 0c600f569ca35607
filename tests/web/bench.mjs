// The page's speed in headless Chromium, one line per item:
//
//   node tests/web/bench.mjs [--gzip] [--origin URL] ITEM...
//
//   STARS:PASSES       unpaced passes per second, measured as the runner
//                      measures them: one run of a fixed number of passes
//                      from Simulate to its end, as fast as possible (merged
//                      stars replaced, so the count holds); also per second
//                      of the pages' processor time
//   STARS:PASSES:graphs  the same on a laptop's screen with the Graphs
//   STARS:PASSES:closed  window open, and with it closed
//   load:KBITS:MS      the time from navigation to the first frame with the
//                      windows drawn in their font, on a first visit (an
//                      empty cache) over a connection of KBITS kbit/s down
//                      and up and MS ms latency (Chromium's network
//                      emulation; 0:0 for none), the median of three; and
//                      the bytes sent until then (the bodies as they came,
//                      packed where the server packed them)
//   setups             the 1000-star lesson's start (from startLesson to
//                      its first pass made) beside Simulate's of 1000
//                      stars, and the setup editor's drawing of 1001 stars
//
// The page comes from the tests' server (--gzip: compressing as the
// README's configuration does) or from URL (a plain static server).
import {open, start} from './harness.mjs';

const args = process.argv.slice(2);
const flag = (name) => {
  const at = args.indexOf(name);
  if (at < 0) return null;
  const value = name === '--gzip' ? true : args[at + 1];
  args.splice(at, name === '--gzip' ? 1 : 2);
  return value;
};
const gzip = !!flag('--gzip');
const origin = flag('--origin');

// One first visit: milliseconds from navigation to the later of the first
// frame with the windows and the font's arrival (text waits for it).
async function firstFrame(env, kbits, latency) {
  const context = await env.browser.createBrowserContext();
  try {
    const page = await context.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', {cacheDisabled: true});
    if (Number(kbits) > 0) {
      const bytes = (Number(kbits) * 1000) / 8;
      await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: Number(latency),
        downloadThroughput: bytes, uploadThroughput: bytes});
    }
    await page.goto(`${origin ?? env.origin}/`);
    await page.waitForFunction(() => performance.getEntriesByName('starsim-first-frame').length > 0,
        {timeout: 120000, polling: 50});
    return await page.evaluate(async () => {
      await document.fonts.ready;
      const frame = performance.getEntriesByName('starsim-first-frame')[0].startTime;
      const resources = performance.getEntriesByType('resource');
      const fonts = resources.filter((e) => /\.(ttf|woff2?)(\?|$)/.test(e.name));
      const fetched = [...performance.getEntriesByType('navigation'), ...resources.filter((e) => e.startTime <= frame)];
      return {ms: Math.max(frame, ...fonts.map((e) => e.responseEnd)),
        bytes: fetched.reduce((sum, e) => sum + e.encodedBodySize, 0)};
    });
  } finally {
    await context.close();
  }
}

// The processor seconds the pages' processes have used: on a machine
// shared with other work, passes per processor second vary far less than
// passes per second.
async function rendererCpu(env) {
  const cdp = await env.browser.target().createCDPSession();
  try {
    const {processInfo} = await cdp.send('SystemInfo.getProcessInfo');
    return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
  } finally {
    await cdp.detach();
  }
}

const env = await start({gzip});
try {
  for (const item of args) {
    if (item.startsWith('load:')) {
      const [, kbits, latency] = item.split(':');
      const visits = [];
      for (let k = 0; k < 3; ++k) visits.push(await firstFrame(env, kbits, latency));
      const times = visits.map((v) => v.ms).sort((a, b) => a - b);
      console.log(`page load ${kbits}:${latency} first-frame-ms ${times[1].toFixed(0)} (${times.map((t) =>
        t.toFixed(0)).join(' ')}) bytes ${visits[0].bytes}`);
      continue;
    }
    if (item === 'setups') {
      // The 1000-star lesson's start, from startLesson to its run's first
      // pass made (the program takes the request at its next turn), beside
      // Simulate's start of 1000 placed stars measured the same way, turn
      // about; then the setup editor's drawing of the lesson's stars, at a
      // laptop's screen size. Wall and renderer processor time, medians.
      const page = await open(env, 'passes=1&pace=0&stars=1000', null, {width: 1366, height: 768});
      const timed = {lesson: {ms: [], cpu: []}, simulate: {ms: [], cpu: []}};
      // The first round runs before the browser has compiled the program
      // fully: not counted.
      for (let k = 0; k < 6; ++k) {
        for (const kind of ['lesson', 'simulate']) {
          const cpuBefore = await rendererCpu(env);
          const ms = await page.evaluate(async (lesson) => {
            const begin = performance.now();
            if (lesson) window.starsim.startLesson('cold-disc');
            else [...document.querySelectorAll('button')].find((b) => b.textContent === 'Simulate').click();
            await new Promise((ok) => {
              const poll = () => (window.starsim.waiting() || window.starsim.running() ? setTimeout(poll, 1) : ok());
              poll();
            });
            return performance.now() - begin;
          }, kind === 'lesson');
          const cpu = (await rendererCpu(env)) - cpuBefore;
          if (k > 0) {
            timed[kind].ms.push(ms);
            timed[kind].cpu.push(cpu * 1000);
          }
        }
      }
      await page.evaluate(() => window.starsim.startLesson('cold-disc'));
      await page.waitForFunction(() => !window.starsim.waiting() && !window.starsim.running());
      await page.click('#toolbar .tool[data-action="edit"]');
      await page.waitForFunction(() => window.starsim.editing());
      const draws = await page.evaluate(() => {
        const times = [];
        for (let k = 0; k < 60; ++k) times.push(window.starsim.editorDrawTime());
        return times;
      });
      const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
      for (const [kind, t] of Object.entries(timed)) {
        console.log(`start ${kind === 'lesson' ? 'cold-disc lesson' : 'Simulate 1000'} ms median ` +
            `${median(t.ms).toFixed(1)} renderer-cpu-ms median ${median(t.cpu).toFixed(1)}`);
      }
      console.log(`editor-draw 1001 stars ms median ${median(draws).toFixed(2)} max ${Math.max(...draws).toFixed(2)}`);
      await page.close();
      continue;
    }
    const [stars, passes, graphs] = item.split(':');
    const page = await open(env, `stars=${stars}&end=30000&passes=${passes}&pace=0`, null,
        graphs ? {width: 1366, height: 768} : undefined);
    if (graphs === 'graphs') await page.click('#toolbar .tool[data-action="graphs"]');
    // The offline copy is made a moment after the first frame: not while
    // the run is timed.
    await page.waitForFunction(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      return registration && registration.active && registration.active.state === 'activated';
    }, {timeout: 15000, polling: 100}).catch(() => {});
    const cpuBefore = await rendererCpu(env);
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
    const cpu = (await rendererCpu(env)) - cpuBefore;
    console.log(`page${graphs ? '-' + graphs : ''} ${stars} passes/s ${(Number(passes) / seconds).toFixed(1)} cpu-passes/s ` +
        `${(Number(passes) / cpu).toFixed(1)}`);
    await page.close();
  }
} finally {
  await env.close();
}
