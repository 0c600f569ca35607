// The page as a class uses it: it never freezes, starts at a watchable pace
// and keeps the one chosen, works by touch and by keyboard alone, fits
// every screen (Graphs beside the display or taking turns with it), brings
// closed windows back, asks before × throws a run away, and links to the
// run going on.
import assert from 'node:assert/strict';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after} from 'node:test';

import {browserSuite, downloads, focusDisplay, load, messages, open, overlayReads, runEnded, runner, sameText,
  shotPixels, sleep} from './harness.mjs';

const {pageTest, env} = browserSuite();

const passes = (page) => page.evaluate(() => window.starsim.passes());

// How long the page kept the next key waiting: from the moment the browser
// had it to the moment the page's handler ran.
async function keyDelay(page, key) {
  await page.evaluate(() => {
    document.addEventListener('keydown', (e) => {
      window.keyDelay = performance.now() - e.timeStamp;
    }, {capture: true, once: true});
  });
  await page.keyboard.press(key);
  return page.evaluate(() => window.keyDelay);
}

pageTest('a pace above what a slowed processor makes runs as fast as it can, says so, and a key acts at once',
  'stars=10&pace=1000000&run=1', async (page) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
    await page.waitForFunction(() => /^1,000,000 passes\/s asked · [0-9,]+ held$/.test(
        document.querySelector('.overlay').textContent), {timeout: 15000});
    await focusDisplay(page);
    const delay = await keyDelay(page, 'Space');
    assert.ok(delay < 200, `Space waited ${delay.toFixed(0)} ms`);
    assert.match(await page.$eval('.overlay', (o) => o.textContent), /^paused · pass [0-9,]+ · 1,000,000/);
    const held = await passes(page);
    await sleep(300);
    assert.equal(await passes(page), held, 'the run went on after Space');
  });

pageTest('a page starts at the desktop\'s pace and keeps the one chosen; a link\'s pace is used, not kept',
  'stars=10', async (page) => {
    const tool = (action) => page.click(`#toolbar button[data-action="${action}"]`);
    const paceShown = (text) => page.waitForFunction((t) =>
      document.getElementById('pace').textContent === t && document.querySelector('.overlay').textContent === t,
    {timeout: 5000}, text);
    await paceShown('2,000 passes/s');
    await tool('faster');
    await paceShown('5,000 passes/s');
    await load(page);
    await paceShown('5,000 passes/s');
    const origin = env().origin;
    for (const [query, shown] of [['pace=100', '100 passes/s'], ['pace=0', 'as fast as possible'],
      ['', '5,000 passes/s']]) {
      await load(page, `${origin}/?${query}`);
      await paceShown(shown);
    }
  });

// Every toolbar button: what it is called (the menu item's text first) and
// what a tap on it shows, tapped in this order during a run of 10 stars at
// 1,000 passes a second (`at`: the pass the run was paused at).
const paused = (page, at, pace) => overlayReads(page, `paused · pass ${at.toLocaleString('en-US')} · ${pace} on resume`,
    5000);
const kTools = [
  ['pause', 'Pause', async (page, run) => {
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
    run.at = await passes(page);
    await paused(page, run.at, '1,000 passes/s');
  }],
  ['step', 'Step one pass', (page, run) => page.waitForFunction((n) => window.starsim.passes() === n, {}, ++run.at)],
  ['slower', 'Slower', (page, run) => paused(page, run.at, '500 passes/s')],
  ['faster', 'Faster', (page, run) => paused(page, run.at, '1,000 passes/s')],
  ['fullSpeed', 'As fast as possible', (page) => page.waitForSelector('#toolbar [data-action="fullSpeed"][disabled]')],
  ['savePicture', 'Save picture', null],
  ['copyPicture', 'Copy picture', null],
  ['record', 'Record animation', async (page) => {
    await page.waitForSelector('.record-box');
    await page.tap('.record-box .actions button[type="button"]');
  }],
  ['zoomIn', 'Zoom in', (page) => page.waitForFunction(() => Module.page.view.scale() === 2)],
  ['zoomOut', 'Zoom out', (page) => page.waitForFunction(() => Module.page.view.scale() === 1)],
  ['resetView', 'Reset view', (page) => page.waitForFunction(() => !Module.page.view.shown())],
  ['saveRun', 'Save run', null],
  ['openRun', 'Open run', null],
  ['lessons', 'Lessons', async (page) => {
    await page.waitForSelector('.lessons select');
    await page.tap('.lessons .close');
  }],
  // A paused run's stars, edited; a second tap ends editing.
  ['edit', 'Edit', async (page) => {
    await page.waitForFunction(() => window.starsim.editing() && JSON.parse(window.starsim.setup()).stars.length === 11);
    await page.tap('#toolbar button[data-action="edit"]');
    await page.waitForFunction(() => !window.starsim.editing());
  }],
  ['copyLink', 'Copy link to this setup', (page) => page.waitForFunction(() =>
    [...document.querySelectorAll('.message-box .message')].some((m) => m.textContent.includes('?stars=10&')))],
  ['graphs', 'Graphs', async (page) => {
    await page.waitForSelector('.graphs canvas[aria-label]');
    // The link's message stands over the place Graphs shares with the
    // display here.
    while (await page.$('.message-box')) await page.tap('.message-box .actions button');
    await page.tap('.graphs .close');
  }],
  ['showWindows', 'Show windows', null],
  ['help', 'Help', (page) => page.waitForSelector('.help')],
];

pageTest('by touch: the toolbar\'s buttons are named and large enough, taps work, a long press opens the menu',
  'stars=10&pace=1000', async (page) => {
    const buttons = await page.$$eval('#toolbar button', (all) => all.map((b) => {
      const r = b.getBoundingClientRect();
      return [b.dataset.action, b.getAttribute('aria-label'), r.width, r.height];
    }));
    assert.deepEqual(buttons.map(([action]) => action), kTools.map(([action]) => action));
    for (const [action, name, width, height] of buttons) {
      const [, text] = kTools.find(([a]) => a === action);
      assert.ok(name.startsWith(text), `${action} is called ${name}`);
      assert.ok(width >= 40 && height >= 40, `${action} is ${width} x ${height} px`);
    }
    // There are no tooltips: a finger held on a button shows its name, and
    // lifting it then presses nothing.
    const pause = await (await page.$('#toolbar button[data-action="pause"]')).boundingBox();
    await page.touchscreen.touchStart(pause.x + pause.width / 2, pause.y + pause.height / 2);
    await page.waitForFunction(() => document.querySelector('.tool-name')?.textContent === 'Pause', {timeout: 5000});
    const name = await page.$eval('.tool-name', (e) => {
      const r = e.getBoundingClientRect();
      return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    });
    assert.ok(name, 'the name stands off the screen');
    await page.touchscreen.touchEnd();
    await sleep(300);
    assert.equal(await page.$eval('#pace', (p) => p.textContent), '1,000 passes/s', 'the held button was pressed');
    // Before any run there is nothing to pause, and the toolbar says so.
    await page.tap('#toolbar button[data-action="pause"]');
    await page.waitForFunction(() => document.getElementById('pace').textContent.startsWith('no run going on'));
    await page.tap('xpath/.//button[text()="Simulate"]');
    await page.waitForFunction(() => window.starsim.passes() > 0);
    const run = {};
    for (const [action, , shows] of kTools) {
      if (!shows) continue;
      await page.tap(`#toolbar button[data-action="${action}"]`);
      await shows(page, run);
    }
    assert.equal(await page.$eval('#toolbar [data-action="pause"]', (b) => b.getAttribute('aria-label')), 'Resume');
    await page.keyboard.press('Escape');
    while (await page.$('.message-box')) await page.tap('.message-box .actions button');

    // A finger held on the display opens its menu; Resume there goes on.
    const box = await (await page.$('.window.display canvas')).boundingBox();
    await page.touchscreen.touchStart(box.x + 150, box.y + 120);
    await sleep(800);
    await page.touchscreen.touchEnd();
    await page.waitForSelector('.menu[role="menu"] [role="menuitem"]');
    await page.tap('.menu button[data-action="pause"]');
    await page.waitForFunction(() => window.starsim.passes() > 50);
  }, {viewport: {width: 390, height: 844, hasTouch: true, isMobile: true}, firefox: true});

// The control window's tab order, as the desktop's: its fields by their
// labels (the lower result row's i field is Tjprint(1)).
const kControlTabs = ['Simulate', '# of stars', '# of stars End', 'Eccentricity', 'Mass Correction',
  '# of stars Start', 'Stop', 'Cycle', 'Limit', 'i', 'j', 'R', 'Clear', 'R col', 'i', 'j'];

pageTest('by keyboard alone: Tab goes through the control window in its order to the display, which shows the ' +
  'focus ring; Space pauses, Shift+F10 opens the menu', 'stars=10&pace=1000&run=1', async (page) => {
    await page.waitForFunction(() => window.starsim.running());
    // From Simulate, where the focus starts, Tab follows the window's tab
    // order and then reaches the display.
    const stops = [];
    for (let k = 0; k <= kControlTabs.length; ++k) {
      stops.push(await page.evaluate(() => {
        const e = document.activeElement;
        const label = e.getAttribute('aria-labelledby');
        return e.tagName === 'CANVAS' ? 'display' : label ? document.getElementById(label).textContent : e.textContent;
      }));
      if (k < kControlTabs.length) await page.keyboard.press('Tab');
    }
    assert.deepEqual(stops, [...kControlTabs, 'display'].slice(0, stops.length));
    assert.ok(await page.evaluate(() => document.activeElement.tagName === 'CANVAS'), 'Tab did not reach the display');
    // The ring: seen at every edge of the display, over the picture and
    // the view drawn over it at twice its size.
    const edges = await page.$eval('.window.display .client', (c) => {
      const r = c.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      return [[x, r.top + 1], [x, r.bottom - 2], [r.left + 1, y], [r.right - 2, y]];
    });
    assert.deepEqual(await shotPixels(page, edges), edges.map(() => [11, 61, 145]), 'no focus ring on the display');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
    const held = await passes(page);
    await page.keyboard.down('Shift');
    await page.keyboard.press('F10');
    await page.keyboard.up('Shift');
    await page.waitForFunction(() => document.activeElement.getAttribute('role') === 'menuitem' &&
        document.activeElement.closest('[role="menu"]') !== null);
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'step');
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => window.starsim.passes() === n + 1, {}, held);
    assert.equal(await page.evaluate(() => document.activeElement.tagName), 'CANVAS');

    // What a screen reader says: every field by its label, the picture by
    // its pass and stars (asked of Chromium's accessibility tree).
    if (page.browserName !== 'chromium') return;
    const names = [];
    const walk = (node) => {
      if (['textbox', 'image', 'img'].includes(node.role)) names.push(node.name);
      (node.children ?? []).forEach(walk);
    };
    walk(await page.accessibility.snapshot());
    for (const label of ['# of stars Start', '# of stars', '# of stars End', 'Cycle', 'Eccentricity', 'Limit',
      'Mass Correction', 'i', 'j', 'R', 'R col', '0']) {
      assert.ok(names.includes(label), `no field is called ${label}: ${names}`);
    }
    // The table's rows by their slots: which of the ten are left depends on
    // the mergers so far.
    assert.ok(names.some((n) => /^([1-9]|10)$/.test(n)), `no table row is named by its slot: ${names}`);
    const grouped = (held + 1).toLocaleString('en-US');
    assert.ok(names.some((n) => n.includes(`pass ${grouped}: `) && /\d stars?$/.test(n)), names.join(' | '));
  }, {viewport: {width: 1366, height: 768}, firefox: true});

// Screens from a small phone to a large monitor; 640 x 360 is a 1280 x 720
// laptop at 200 % zoom. A 20,000-character seed makes a message. Graphs
// stands beside the display where the screen holds both, else they take
// turns; the toolbar's buttons carry their names where it has room.
const kScreens = [
  {width: 360, height: 640, touch: true, stacked: true, scale: 1, graphs: 'turns', named: false},
  {width: 390, height: 844, touch: true, stacked: true, scale: 1, graphs: 'turns', named: false},
  {width: 640, height: 360, touch: false, stacked: true, scale: 1, graphs: 'turns', named: false},
  {width: 768, height: 1024, touch: true, stacked: false, scale: 2, graphs: 'turns', named: false},
  {width: 1024, height: 768, touch: true, stacked: false, scale: 2, graphs: 'turns', named: true},
  {width: 1366, height: 768, touch: false, stacked: false, scale: 2, graphs: 'beside', named: false},
  {width: 1920, height: 1080, touch: false, stacked: false, scale: 3, graphs: 'beside', named: true},
];

// The windows in sight, each with whether its × is the topmost thing at
// its own place (not covered by another window).
const closeBoxesInReach = (page) => page.evaluate(() => [...document.querySelectorAll('#desktop > .window')]
    .filter((f) => f.style.display !== 'none' && getComputedStyle(f).visibility !== 'hidden')
    .map((f) => {
      const close = f.querySelector('.title .close');
      close.scrollIntoView({block: 'center'});
      const r = close.getBoundingClientRect();
      return [f.querySelector('.caption').textContent,
        document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === close];
    }));
for (const screen of kScreens) {
  const viewport = {width: screen.width, height: screen.height, hasTouch: screen.touch, isMobile: screen.touch};
  pageTest(`${screen.width} x ${screen.height}: no sideways scrolling, boxes within the screen, windows in reach`,
    `stars=10&pace=1000&run=1&seed=${'9'.repeat(20000)}`, async (page) => {
      const withinScreen = (selector) => page.$$eval(selector, (all) => all.every((e) => {
        const r = e.getBoundingClientRect();
        return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      }));
      const noSideways = async () => {
        const [scroll, client] = await page.evaluate(() =>
          [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
        assert.ok(scroll <= client, `the page is ${scroll} px wide in ${client}`);
      };
      await page.waitForFunction(() => window.starsim.passes() > 0);
      assert.ok(await withinScreen('.message-box, .message-box button'), 'the message is off the screen');
      await page.click('.message-box .actions button');
      await noSideways();
      const [control, display, canvas] = await page.evaluate(() => {
        const frames = [...document.querySelectorAll('#desktop .window')].map((f) => f.getBoundingClientRect());
        const c = document.querySelector('.window.display canvas');
        return [frames[0].top, frames[1].top, [c.width, c.offsetWidth]];
      });
      assert.equal(display < control, screen.stacked, 'the display stands first only on narrow screens');
      assert.deepEqual(canvas, [312, 312 * screen.scale]);
      assert.equal(await page.$eval('#toolbar .tool .text', (t) => t.offsetWidth > 0), screen.named);

      await page.click('#toolbar button[data-action="graphs"]');
      await page.waitForSelector('.graphs canvas[aria-label]');
      const taking = await page.evaluate(() => !!document.querySelector('.turns:not([hidden])'));
      assert.equal(taking ? 'turns' : 'beside', screen.graphs);
      const inReach = (shown) => closeBoxesInReach(page).then((all) =>
        assert.deepEqual(all, shown.map((caption) => [caption, true])));
      if (taking) {
        await inReach(['Control Form', 'Table Display', 'Graphs']);
        await page.click('.turns [data-turn="display"]');
        await inReach(['Control Form', 'Display Form', 'Table Display']);
        await page.click('.turns [data-turn="graphs"]');
      } else {
        // Both whole on the screen at once, side by side.
        await page.evaluate(() => scrollTo(0, 0));
        const [shownDisplay, graphs] = await page.$$eval('.window.display, .window.graphs', (frames) =>
          frames.map((f) => f.getBoundingClientRect().toJSON()));
        assert.ok(graphs.left >= shownDisplay.right || graphs.right <= shownDisplay.left, 'Graphs covers the display');
        for (const r of [shownDisplay, graphs]) assert.ok(r.top >= 0 && r.right <= screen.width && r.bottom <= screen.height);
        await inReach(['Control Form', 'Display Form', 'Table Display', 'Graphs']);
      }
      await page.click('.graphs .close');
      assert.ok(await page.evaluate(() => !document.querySelector('.graphs') &&
          (document.querySelector('.turns')?.hidden ?? true) &&
          getComputedStyle(document.querySelector('.window.display')).visibility === 'visible'));

      await page.click('#toolbar button[data-action="help"]');
      assert.ok(await withinScreen('.help, .help .close'), 'help is off the screen');
      await page.keyboard.press('Escape');

      // The table's title bar dragged far beyond the right and bottom edges.
      const bar = (await page.$$('#desktop .window .title'))[2];
      await bar.scrollIntoView();
      const title = await bar.boundingBox();
      await page.mouse.move(title.x + 40, title.y + 10);
      await page.mouse.down();
      await page.mouse.move(5000, 5000, {steps: 4});
      await page.mouse.up();
      await noSideways();
      const table = await page.$$eval('#desktop .window', (frames) => {
        const r = frames[2].getBoundingClientRect();
        return {right: r.right, top: r.top + scrollY, page: document.documentElement.scrollHeight};
      });
      assert.ok(table.right <= screen.width && table.top < table.page - 20, JSON.stringify(table));
    }, {viewport});
}

pageTest('closed windows come back as they were with Ctrl+D and Show windows while the run goes on; × ends',
  'stars=10&pace=2000&run=1', async (page) => {
    await page.waitForFunction(() => window.starsim.passes() > 100);
    const visible = () => page.$$eval('#desktop .window', (frames) => frames.map((f) => f.style.display !== 'none'));
    const close = (k) => page.$$eval('#desktop .window .close', (all, n) => all[n].click(), k);
    for (const show of [() => page.keyboard.down('Control').then(() => page.keyboard.press('d'))
        .then(() => page.keyboard.up('Control')),
    () => page.click('#toolbar button[data-action="showWindows"]')]) {
      await close(1);
      await close(2);
      await page.waitForFunction(() => [...document.querySelectorAll('#desktop .window')]
          .filter((f) => f.style.display !== 'none').length === 1);
      const before = await passes(page);
      await sleep(200);
      await show();
      await page.waitForFunction(() => [...document.querySelectorAll('#desktop .window')]
          .every((f) => f.style.display !== 'none'));
      assert.ok(await passes(page) > before, 'the run did not go on');
      assert.ok(await page.evaluate(() => window.starsim.running()), 'the run ended');
    }
    assert.deepEqual(await visible(), [true, true, true]);

    // × on the control window while the run goes on asks first: Cancel
    // leaves the run going, End ends the program, and the page offers to
    // start it again.
    await close(0);
    await page.waitForSelector('[data-answer="cancel"]');
    assert.equal((await messages(page)).at(-1), 'End the program? The run is lost unless saved.');
    await page.click('[data-answer="cancel"]');
    const going = await passes(page);
    await page.waitForFunction((n) => window.starsim.passes() > n, {}, going);
    assert.equal(await page.$('.ended'), null);
    await close(0);
    await page.click('[data-answer="end"]');
    await page.waitForSelector('.ended[role="alertdialog"] button');
    assert.ok(await page.$$eval('#toolbar button', (all) => all.every((b) => b.disabled)));
    await Promise.all([page.waitForNavigation(), page.click('.ended button')]);
    await page.waitForFunction(() => window.starsim && window.starsim.ready);
  });

const runs = downloads();
after(() => runs.remove());
pageTest('× on the control window of a paused run asks, and Save run there saves the run before it ends; with no ' +
  'run going on × ends at once', 'stars=20&seed=4&pace=500&run=1', async (page) => {
    const close = () => page.$eval('#desktop .window .close', (b) => b.click());
    await page.waitForFunction(() => window.starsim.passes() > 100);
    await page.click('#toolbar button[data-action="pause"]');
    await page.waitForFunction(() => document.querySelector('.overlay').textContent.startsWith('paused'));
    const run = await page.evaluate(() => window.starsim.snapshot());
    await close();
    await page.click('[data-answer="save"]');
    assert.equal(readFileSync(await runs.next('.json'), 'utf8'), run);
    await page.waitForSelector('.ended[role="alertdialog"] button');

    // A run that has ended: nothing is lost, nothing asked.
    await load(page, `${env().origin}/?stars=20&passes=50&pace=0&run=1`);
    await runEnded(page);
    await close();
    await page.waitForSelector('.ended[role="alertdialog"] button');
    assert.equal(await page.$('[data-answer]'), null);
  }, {downloadPath: runs.dir});

pageTest('a link copied mid-run sets up the run as it started and repeats it byte for byte',
  'stars=50&end=80&seed=11&pace=0&run=1', async (page) => {
    // The run rewrites the count fields; the link keeps what was typed.
    await page.waitForFunction(() => window.starsim.passes() > 3000);
    const link = new URL(await page.evaluate(() => window.starsim.link()));
    assert.deepEqual(Object.fromEntries(link.searchParams),
        {stars: '50', end: '80', ecc: '0', mcor: '1', limit: '1', seed: '11', pace: '0', run: '1'});
    await page.click('#toolbar button[data-action="copyLink"]');
    await page.waitForSelector('.message-box');
    assert.equal((await messages(page)).at(-1).split('\n').at(-1), link.href);

    link.searchParams.set('passes', '2000');
    await load(page, link.href);
    await runEnded(page);
    const straight = await runner(['--stars', '50', '--end', '80', '--seed', '11', '--passes', '2000']);
    sameText(await page.evaluate(() => window.starsim.dump()), straight.dump, 'the dumps');
  });

pageTest('files that are no saved runs are named in plain words, and refusing them leaves the memory as it was',
  '', async (page) => {
    const dir = mkdtempSync(join(tmpdir(), 'starsim-refused-'));
    const sixty = 60 * 1024 * 1024;
    const kinds = [
      ['picture.png', Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), Buffer.alloc(sixty)]),
        'this is a PNG picture, not a saved run'],
      ['numbers.json', Buffer.from('[' + '0,'.repeat(sixty / 2) + '0]'), 'this is JSON, but not a saved run'],
      ['notes.txt', Buffer.from('Orbits to try: 1000 stars, eccentricity 0.3\n'), 'this is plain text, not a saved run'],
    ];
    try {
      const memory = () => page.evaluate(() => HEAPU8.length);
      const before = await memory();
      for (const [name, bytes, says] of kinds) {
        const file = join(dir, name);
        writeFileSync(file, bytes);
        const shown = (await messages(page)).length;
        const chooser = page.waitForFileChooser();
        await page.click('#toolbar button[data-action="openRun"]');
        await (await chooser).accept([file]);
        await page.waitForFunction((n) => document.querySelectorAll('.message-box').length > n, {}, shown);
        assert.ok((await messages(page)).at(-1).startsWith(`cannot load '${name}': ${says}\n`),
            (await messages(page)).at(-1));
      }
      const grown = (await memory()) - before;
      assert.ok(grown <= 4 * 1024 * 1024, `the memory grew by ${grown} bytes`);
    } finally {
      rmSync(dir, {recursive: true, force: true});
    }
  });
