// What the browser tests share: a static server for the built page on
// 127.0.0.1, one headless browser (Debian's Chromium, or its Firefox ESR
// through WebDriver BiDi, driven by puppeteer-core), the headless runner to
// compare with, and a screenshot of the page kept when a test fails.
import {execFile} from 'node:child_process';
import {mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {extname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {promisify} from 'node:util';
import {gzipSync} from 'node:zlib';
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import puppeteer from 'puppeteer-core';

const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
export const pageDir = resolve(process.env.STARSIM_WEB_PAGE ?? join(root, 'build-web/page'));
export const batch = resolve(process.env.STARSIM_BATCH ?? join(root, 'build/starsim-batch'));
// Where a failing test leaves its screenshot.
export const failures = resolve(process.env.STARSIM_WEB_FAILURES ?? join(root, 'build-web/web-tests'));

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.ttf': 'font/ttf', '.woff2': 'font/woff2', '.png': 'image/png', '.ico': 'image/x-icon',
  '.webmanifest': 'application/manifest+json'};

// With `gzip`, text and WebAssembly go out compressed when the browser takes
// it (level 6 and the types the README's server configuration names: not
// the program's packed files, fonts or pictures).
// `site.dir` is the folder served (another build can take its place);
// while `site.down`, every request fails as with no network. Long links
// too (a 20,000-character seed), as a real server takes them.
function serve({gzip = false} = {}, site) {
  const server = createServer({maxHeaderSize: 256 * 1024}, (request, response) => {
    if (site.down) {
      request.socket.destroy();
      return;
    }
    const path = new URL(request.url, 'http://localhost').pathname;
    const file = join(site.dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(site.dir)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const type = types[extname(file)] ?? 'application/octet-stream';
      const body = readFileSync(file);
      if (gzip && /gzip/.test(request.headers['accept-encoding'] ?? '') && !/font\/woff2|image\/png|octet-stream/.test(type)) {
        response.writeHead(200, {'Content-Type': type, 'Content-Encoding': 'gzip', 'Vary': 'Accept-Encoding'})
            .end(gzipSync(body, {level: 6}));
      } else {
        response.writeHead(200, {'Content-Type': type}).end(body);
      }
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// The browser the tests of this process drive: 'chromium', or 'firefox'
// for the tests that run in both (firefox.test.mjs).
let browserName = 'chromium';
export const inFirefox = () => browserName === 'firefox';
export function useFirefox() {
  browserName = 'firefox';
}

function launch(name) {
  if (name === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
      headless: true,
      // Nothing of its own on the network: no updates, reports or studies.
      extraPrefsFirefox: {'app.update.enabled': false, 'datareporting.policy.dataSubmissionEnabled': false,
        'toolkit.telemetry.reportingpolicy.firstRun': false, 'app.normandy.enabled': false,
        'browser.safebrowsing.malware.enabled': false, 'browser.safebrowsing.phishing.enabled': false},
    });
  }
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
}

export async function start(options = {}) {
  const site = {dir: pageDir, down: false};
  const server = await serve(options, site);
  const name = options.browser ?? browserName;
  const browser = await launch(name);
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    browser,
    name,
    site,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// A fresh page with the program loaded and the URL's setup applied, in a
// browser context of its own (nothing kept by another test's page, such as
// the pace); with `downloadPath`, downloads go there.
export async function open(env, query = '', downloadPath = null, viewport = {width: 940, height: 400}) {
  const context = await env.browser.createBrowserContext(
      downloadPath ? {downloadBehavior: {policy: 'allow', downloadPath}} : {});
  const page = await context.newPage();
  page.browserName = env.name;
  page.once('close', () => context.close().catch(() => {}));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.setViewport(viewport);
  await load(page, `${env.origin}/${query ? '?' + query : ''}`);
  return page;
}

// Goes to `url` (or reloads) and waits for the program.
export async function load(page, url = null) {
  await (url ? page.goto(url) : page.reload());
  await page.waitForFunction(() => window.starsim && window.starsim.ready, {timeout: 30000, polling: 50});
}

// Waits until no run goes on (a run stopped by its pass limit).
export async function runEnded(page, timeout = 120000) {
  // A click still queued has not started its run: wait for it to be taken.
  await page.waitForFunction(() => !window.starsim.running() && !window.starsim.waiting(), {timeout, polling: 50});
}

// Runs a test body; on failure keeps a screenshot of the page as
// <failures>/<name>_failure.png before the failure is reported.
export async function keepingScreenshot(name, page, body) {
  try {
    await body();
  } catch (e) {
    mkdirSync(failures, {recursive: true});
    const file = join(failures, `${name.replace(/[^A-Za-z0-9_-]+/g, '_')}_failure.png`);
    try {
      await page.screenshot({path: file});
      e.message += `\n(screenshot: ${file})`;
    } catch {}
    throw e;
  }
}

const run = promisify(execFile);

// The headless runner with these options; its files as bytes.
export async function runner(args) {
  const dir = mkdtempSync(join(tmpdir(), 'starsim-web-'));
  try {
    const {stdout, stderr} = await run(batch, [...args, '--quiet', '--dump', join(dir, 'dump.json'), '--png',
      join(dir, 'picture.png')]);
    return {stdout, stderr, dump: readFileSync(join(dir, 'dump.json'), 'utf8'),
      png: readFileSync(join(dir, 'picture.png'))};
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

// The runner's outcome when it fails: exit status and standard error.
export async function runnerFailing(args) {
  try {
    await run(batch, args);
  } catch (e) {
    return {status: e.code, stderr: e.stderr};
  }
  throw new Error(`starsim-batch ${args.join(' ')} did not fail`);
}

// The page's picture as bytes.
export async function pagePng(page) {
  return Buffer.from(await page.evaluate(() => window.starsim.png()), 'base64');
}

// A folder for downloads, and the file that arrives there.
export function downloads() {
  const dir = mkdtempSync(join(tmpdir(), 'starsim-downloads-'));
  return {
    dir,
    async next(suffix, timeout = 10000) {
      const until = Date.now() + timeout;
      while (Date.now() < until) {
        const done = readdirSync(dir).filter((f) => f.endsWith(suffix));
        if (done.length && statSync(join(dir, done[0])).size > 0) return join(dir, done[0]);
        await new Promise((ok) => setTimeout(ok, 50));
      }
      throw new Error(`no ${suffix} file downloaded`);
    },
    remove() {
      rmSync(dir, {recursive: true, force: true});
    },
  };
}

// Opens the display's right-click menu and picks an item by its action.
export async function menu(page, action) {
  const canvas = await page.$('.window.display canvas');
  const box = await canvas.boundingBox();
  await page.mouse.click(box.x + 20, box.y + 20, {button: 'right'});
  await page.click(`.menu button[data-action="${action}"]`);
}

// The text of the message boxes shown, newest last; details below a
// message on a line of their own.
export async function messages(page) {
  return page.$$eval('.message-box .message', (boxes) => boxes.map((b) => {
    const details = b.querySelector('.details');
    return details ? b.firstChild.textContent + '\n' + details.textContent : b.textContent;
  }));
}

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// One browser for a file of tests, and `pageTest(name, query, body,
// {downloadPath, viewport, firefox})`: runs `body` on a fresh page, keeping a
// screenshot if it fails, and fails on any error in the page. Under
// useFirefox() only the tests marked `firefox` run, in one Firefox shared by
// every file the process loads (its start costs several seconds).
let shared = null;
export function browserSuite() {
  let env;
  before(async () => {
    if (inFirefox()) {
      shared ??= start();
      env = await shared;
    } else {
      env = await start();
    }
  });
  after(async () => {
    if (!inFirefox()) {
      await env.close();
    } else if (shared) {
      // Every file's tests have run when the first of these hooks does.
      shared = null;
      await env.close();
    }
  });
  const pageTest = (name, query, body, {downloadPath = null, viewport = undefined, firefox = false} = {}) => {
    if (inFirefox() && !firefox) return;
    test(inFirefox() ? `Firefox: ${name}` : name, async () => {
      const page = await open(env, query, downloadPath, viewport);
      try {
        await keepingScreenshot(inFirefox() ? `Firefox ${name}` : name, page, () => body(page));
        assert.deepEqual(page.errors, [], 'errors in the page');
      } finally {
        await page.close();
      }
    });
  };
  return {pageTest, env: () => env};
}

// Two texts the same byte for byte; a difference is shown where it begins.
export function sameText(actual, expected, what) {
  if (actual === expected) return;
  let at = 0;
  while (at < actual.length && actual[at] === expected[at]) ++at;
  const around = (text) => JSON.stringify(text.slice(Math.max(0, at - 60), at + 60));
  assert.fail(`${what} differ from character ${at} on (of ${actual.length} and ${expected.length}):\n` +
      `  page:   ${around(actual)}\n  runner: ${around(expected)}`);
}

// The colours ([r, g, b]) a screenshot of the page shows at points of the
// viewport (CSS pixels): what the user sees, whatever canvas drew it.
export async function shotPixels(page, points) {
  const shot = await page.screenshot({encoding: 'base64'});
  return page.evaluate(async (data, at) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + data;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    const context = c.getContext('2d');
    context.drawImage(image, 0, 0);
    const ratio = image.width / innerWidth;
    return at.map(([x, y]) =>
      Array.from(context.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data.slice(0, 3)));
  }, shot, points);
}

// Clicks into the display (its top left corner, clear of any message box)
// so that its keys reach it.
export async function focusDisplay(page) {
  const box = await (await page.$('.window.display canvas')).boundingBox();
  await page.mouse.click(box.x + 8, box.y + 30);
}

export async function clickSimulate(page) {
  const [simulate] = await page.$$('xpath/.//button[text()="Simulate"]');
  await simulate.click();
}

// The display's overlay reads `text`.
export function overlayReads(page, text, timeout = 30000) {
  return page.waitForFunction((t) => document.querySelector('.overlay').textContent === t, {timeout}, text);
}
