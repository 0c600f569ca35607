// How the page reaches a browser: the offline copy after one visit, a new
// build taking the copy's place whole, the loading bar clear of the page's
// hint, the page inside a course page's frame, the cut font against every
// text the page shows.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {cpSync, mkdtempSync, readFileSync, appendFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before, test} from 'node:test';

import {keepingScreenshot, menu, pageDir, runner, start} from './harness.mjs';

const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
let env;
before(async () => {
  env = await start();
});
after(async () => {
  await env.close();
});

const ready = (target) => target.waitForFunction(() => window.starsim && window.starsim.ready,
    {timeout: 30000, polling: 50});
const ended = (target) => target.waitForFunction(() => !window.starsim.running() && !window.starsim.waiting(),
    {timeout: 60000, polling: 50});
// The build's offline copy is in place: its worker active, its cache the only one.
const copied = (page, version) => page.waitForFunction(async (v) => {
  const r = await navigator.serviceWorker.getRegistration();
  const names = await caches.keys();
  return !!(r && r.active && r.active.state === 'activated') && names.join() === 'starsim-' + v;
}, {timeout: 30000, polling: 100}, version);

// A build's version and files, as its service worker lists them.
function build(dir) {
  const text = readFileSync(join(dir, 'sw.js'), 'utf8');
  return JSON.parse(text.slice(text.indexOf('{'), text.indexOf('};') + 1));
}

// Each test in a browser context of its own: its own cache and offline copy.
function contextTest(name, body) {
  test(name, async () => {
    const context = await env.browser.createBrowserContext();
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    try {
      await keepingScreenshot(name, page, () => body(page));
      assert.deepEqual(errors, [], 'errors in the page');
    } finally {
      env.site.dir = pageDir;
      env.site.down = false;
      await context.close();
    }
  });
}

contextTest('after one visit the page reloads and runs with no network; its icons are served', async (page) => {
  const query = 'stars=50&seed=3&passes=20&run=1';
  await page.goto(`${env.origin}/?${query}`);
  await ready(page);
  await copied(page, build(pageDir).version);
  const icons = await page.evaluate(async () => {
    const manifest = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
    const sizes = await Promise.all(manifest.icons.map(async (icon) => {
      const bitmap = await createImageBitmap(await (await fetch(icon.src)).blob());
      return [icon.sizes, `${bitmap.width}x${bitmap.height}`];
    }));
    const favicon = await fetch('/favicon.ico');
    return {sizes, favicon: [favicon.status, favicon.headers.get('Content-Type')]};
  });
  for (const [stated, drawn] of icons.sizes) assert.equal(drawn, stated);
  assert.deepEqual(icons.favicon, [200, 'image/x-icon']);
  // The browser would install it as an app (but for this test's private window).
  const cdp = await page.createCDPSession();
  const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
  assert.deepEqual((await cdp.send('Page.getAppManifest')).errors, []);

  env.site.down = true;
  await page.setOfflineMode(true);
  await page.reload();
  await ready(page);
  await ended(page);
  const expected = await runner(['--stars', '50', '--seed', '3', '--passes', '20']);
  assert.equal(await page.evaluate(() => window.starsim.dump()), expected.dump);
});

contextTest('a new build is used on the next visit, whole, and replaces the offline copy', async (page) => {
  // Build B: this build with one file changed.
  const source = mkdtempSync(join(tmpdir(), 'starsim-source-'));
  const b = mkdtempSync(join(tmpdir(), 'starsim-build-'));
  try {
    cpSync(join(root, 'web'), source, {recursive: true});
    appendFileSync(join(source, 'page.js'), "\nwindow.starsimBuild = 'B';\n");
    execFileSync('/usr/bin/python3', [join(root, 'web/assemble.py'), '--source', source, '--program',
      join(dirname(pageDir), 'program'), '--font', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', '--icon',
      join(root, 'packaging/starsim.svg'), '--out', b]);
    const [oldBuild, newBuild] = [build(pageDir), build(b)];
    assert.notEqual(oldBuild.version, newBuild.version);
    // Only what changed is new to a browser: the page that names it, and it.
    const entries = (x) => [...x.files, ...x.packed].map((entry) => entry.join(' '));
    const kept = new Set(entries(oldBuild));
    assert.deepEqual(entries(newBuild).filter((e) => !kept.has(e)).map((e) => e.replace(/[? ].*/, '')),
        ['index.html', 'page.js']);

    await page.goto(`${env.origin}/`);
    await ready(page);
    await copied(page, oldBuild.version);

    // B served: the next visit is B's, every file of it.
    env.site.dir = b;
    const fromB = new Set([...newBuild.files, ...newBuild.packed].map(([url]) => url));
    for (const visit of ['online', 'offline']) {
      if (visit === 'offline') {
        // Once B's copy has taken over, B without a network.
        await copied(page, newBuild.version);
        env.site.down = true;
        await page.setOfflineMode(true);
      }
      await page.goto(`${env.origin}/`);
      await ready(page);
      assert.equal(await page.evaluate(() => window.starsimBuild), 'B', `${visit}: page.js is not B's`);
      const loaded = await page.evaluate(() => performance.getEntriesByType('resource')
          .map((e) => new URL(e.name)).filter((u) => u.search.startsWith('?v=')).map((u) => u.pathname.slice(1) + u.search));
      assert.ok(loaded.length >= 5, loaded.join());
      for (const url of loaded) assert.ok(fromB.has(url), `${visit}: ${url} is not a file of build B`);
    }
  } finally {
    rmSync(source, {recursive: true, force: true});
    rmSync(b, {recursive: true, force: true});
  }
});

contextTest('while the program loads, its name, the bar and the words under it stand clear of the page\'s hint',
  async (page) => {
    // The program's WebAssembly held back: the page as a slow connection
    // shows it, for as long as the test looks.
    const held = [];
    await page.setRequestInterception(true);
    page.on('request', (request) => (/starsim\.wasm/.test(request.url()) ? held.push(request) : request.continue()));
    for (const viewport of [{width: 1280, height: 800}, {width: 390, height: 844}, {width: 1920, height: 1080}]) {
      await page.setViewport(viewport);
      await page.goto(`${env.origin}/`);
      await page.waitForFunction(() => document.getElementById('loading-bar').value > 0, {polling: 50});
      const overlapping = await page.evaluate(() => {
        const parts = ['#loading .name', '#loading-bar', '#loading-state', '#hint', '#toolbar']
            .map((selector) => [selector, document.querySelector(selector).getBoundingClientRect()])
            .filter(([, r]) => r.width > 0 && r.height > 0);
        const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        return parts.flatMap(([a, ra], k) => parts.slice(k + 1).filter(([, rb]) => meet(ra, rb)).map(([b]) => a + ' ' + b));
      });
      assert.deepEqual(overlapping, [], `${viewport.width} x ${viewport.height}`);
    }
    held.splice(0).forEach((request) => request.continue());
    page.on('request', () => held.splice(0).forEach((request) => request.continue()));
    await ready(page);
    assert.ok(await page.$eval('#hint', (h) => !h.hidden && h.offsetHeight > 0), 'no hint once the windows are up');
  });

test('in an 800 x 600 frame of a course page the windows fit and a link runs as the runner does', async () => {
  const page = await env.browser.newPage();
  try {
    await page.setViewport({width: 1000, height: 700});
    await page.setContent(`<!DOCTYPE html><h1>Orbits</h1><iframe src="${env.origin}/?stars=300&seed=5&passes=200&run=1"
      width="800" height="600" style="border: 1px solid #888" title="starsim"></iframe>`);
    await keepingScreenshot('iframe', page, async () => {
      const frame = await (await page.waitForSelector('iframe')).contentFrame();
      await ready(frame);
      await ended(frame);
      const expected = await runner(['--stars', '300', '--seed', '5', '--passes', '200']);
      assert.equal(await frame.evaluate(() => window.starsim.dump()), expected.dump);
      const outside = await frame.$$eval('.window', (frames) => frames.filter((f) => f.offsetParent).map((f) => {
        const r = f.getBoundingClientRect();
        return [f.getAttribute('aria-label'), r.right, r.bottom];
      }).filter(([, right, bottom]) => right > innerWidth || bottom > innerHeight));
      assert.deepEqual(outside, []);
    });
  } finally {
    await page.close();
  }
});

test('the cut font has every character of the font that the page shows, help and menu included', async () => {
  const page = await env.browser.newPage();
  try {
    await page.goto(`${env.origin}/?stars=20&seed=1&pace=50&passes=200&run=1`);
    await ready(page);
    await page.waitForFunction(() => window.starsim.passes() > 0);
    const canvas = await (await page.$('.window.display canvas')).boundingBox();
    await page.mouse.click(canvas.x + 8, canvas.y + 30);
    await page.keyboard.press('Space');
    // The menu before help: help, centred, may cover the display.
    await menu(page, 'copyLink');
    await page.keyboard.press('F1');
    await page.waitForSelector('.help');
    const shown = await page.evaluate(() => {
      const titles = [...document.querySelectorAll('[title]')].map((e) => e.title);
      const help = document.getElementById('help-text').content.textContent;
      return [document.body.innerText, help, ...titles].join('\n');
    });
    // What the whole font could show and the cut one cannot.
    const font = JSON.parse(readFileSync(join(dirname(pageDir), 'font-coverage.json'), 'ascii'));
    const [cut, whole] = [new Set(font.cut), new Set(font.whole)];
    const missing = [...new Set(shown)].filter((c) => whole.has(c.codePointAt(0)) && !cut.has(c.codePointAt(0)));
    assert.ok(shown.includes('paused \u00b7 pass'), 'the overlay did not show');
    assert.deepEqual(missing, []);
  } finally {
    await page.close();
  }
});
