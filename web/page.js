// The page around the three windows: the display's keys and right-click
// menu (pace, pause, step, pictures, saved runs, the link to a setup, help),
// the pace overlay, message boxes, the URL's setup, and window.starsim for
// pages that embed the program and for tests. The windows themselves are
// the program's (platform/web/toolkit_web.js).
'use strict';

var Module = {
  page: {},
  postRun: [],
  print: function(text) { console.log(text); },
  printErr: function(text) { console.warn(text); },
};

(function() {
  const page = Module.page;
  const kSnapshotMostBytes = 64 * 1024 * 1024;
  let displayFrame = null;
  let overlay = null;
  let menu = null;
  let helpBox = null;
  let pace = {text: '', paused: false, paced: false};
  let passLimit = 0;
  let boxes = 0;

  // The program's functions, called directly: ccall would take any call made
  // while a run sleeps for an asynchronous one.
  const call = (name, ...args) => Module['_' + name](...args);
  const control = (name) => call('starsim_control', ['Tstars', 'Tiend', 'Tecc', 'Tmcor', 'Tlimit',
    'CommandSimulate'].indexOf(name));
  const toolkit = () => Module.toolkit;

  // --- what the program tells the page ---------------------------------

  page.paceChanged = function(text, paused, paced) {
    pace = {text: text, paused: paused, paced: paced};
    if (overlay) {
      overlay.textContent = text;
      overlay.hidden = text === '';
    }
  };

  page.message = function(title, text) { showBox(title, text); };

  page.terminated = function() {
    closeMenu();
    document.getElementById('hint').hidden = true;
    const ended = document.createElement('div');
    ended.id = 'ended';
    ended.textContent = 'starsim has ended. ';
    const again = document.createElement('button');
    again.type = 'button';
    again.textContent = 'Start again';
    again.addEventListener('click', () => location.reload());
    ended.appendChild(again);
    document.body.appendChild(ended);
  };

  Module.onAbort = function(what) {
    const loading = document.getElementById('loading');
    loading.hidden = false;
    loading.textContent = 'starsim cannot run in this browser: it needs WebAssembly with 128-bit SIMD ' +
        '(Chrome or Edge 91, Firefox 89, Safari 16.4 or later). ' + (what ? '(' + what + ')' : '');
  };

  // --- boxes: messages and help, windows of the page -------------------

  function pageWindow(title, width, className) {
    const frame = document.createElement('div');
    frame.className = 'window box ' + (className || '');
    frame.setAttribute('role', 'dialog');
    frame.setAttribute('aria-label', title);
    const bar = document.createElement('div');
    bar.className = 'title';
    const caption = document.createElement('span');
    caption.textContent = title;
    const close = document.createElement('button');
    close.className = 'close';
    close.type = 'button';
    close.title = 'Close';
    close.textContent = '\u00d7';
    bar.appendChild(caption);
    bar.appendChild(close);
    const client = document.createElement('div');
    client.className = 'client';
    client.style.width = width + 'px';
    frame.appendChild(bar);
    frame.appendChild(client);
    const w = {frame: frame, client: client};
    bar.addEventListener('pointerdown', (e) => {
      if (e.target !== close) toolkit().dragging(w, e);
    });
    frame.addEventListener('pointerdown', () => toolkit().raise(w), true);
    close.addEventListener('click', () => frame.remove());
    frame.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') frame.remove();
    });
    const desktop = document.getElementById('desktop');
    const anchor = displayFrame || desktop;
    boxes = (boxes + 1) % 6;
    frame.style.left = (anchor.offsetLeft + 30 + 16 * boxes) + 'px';
    frame.style.top = (anchor.offsetTop + 40 + 16 * boxes) + 'px';
    desktop.appendChild(frame);
    toolkit().raise(w);
    return w;
  }

  // A message that does not hold up the run.
  function showBox(title, text) {
    const w = pageWindow(title, 380, 'message-box');
    const message = document.createElement('div');
    message.className = 'message';
    message.textContent = text;
    const actions = document.createElement('div');
    actions.className = 'actions';
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.textContent = 'OK';
    ok.addEventListener('click', () => w.frame.remove());
    actions.appendChild(ok);
    w.client.appendChild(message);
    w.client.appendChild(actions);
    ok.focus();
    return w;
  }

  function showHelp() {
    if (helpBox && helpBox.frame.isConnected) {
      toolkit().raise(helpBox);
      return;
    }
    helpBox = pageWindow('starsim help', 520, 'help');
    helpBox.client.style.height = '420px';
    helpBox.client.appendChild(document.getElementById('help-text').content.cloneNode(true));
    helpBox.frame.tabIndex = -1;
    helpBox.frame.focus();
  }

  // --- pictures and runs -----------------------------------------------

  function stamp() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' + two(d.getHours()) +
        two(d.getMinutes()) + two(d.getSeconds());
  }

  function download(name, blob) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  // The picture as PNG bytes: the same bytes starsim-batch --png writes.
  function pngBytes() {
    const pointer = call('starsim_png');
    const size = call('starsim_text_size');
    return HEAPU8.slice(pointer, pointer + size);
  }

  function savePicture() {
    download('starsim-' + stamp() + '.png', new Blob([pngBytes()], {type: 'image/png'}));
  }

  function copyPicture() {
    const blob = new Blob([pngBytes()], {type: 'image/png'});
    if (!navigator.clipboard || typeof ClipboardItem === 'undefined') {
      showBox('Copy picture', 'This browser does not let a page put a picture on the clipboard. ' +
          'Save picture (Ctrl+S) downloads it instead.');
      return;
    }
    navigator.clipboard.write([new ClipboardItem({'image/png': blob})]).catch((e) => {
      showBox('Copy picture', 'The browser did not allow the picture on the clipboard: ' + e.message);
    });
  }

  function snapshotText() {
    const pointer = call('starsim_snapshot');
    if (!pointer) throw new Error(UTF8ToString(call('starsim_error')));
    return UTF8ToString(pointer, call('starsim_text_size'));
  }

  function saveRun() {
    let text;
    try {
      text = snapshotText();
    } catch (e) {
      showBox('Save run', e.message);
      return;
    }
    download('starsim-' + stamp() + '.json', new Blob([text], {type: 'application/json'}));
  }

  // A file goes to the program's file system under its own name, where the
  // program reads and checks it as the desktop program reads a file.
  function openFile(file) {
    if (!file) return;
    let name = file.name.replace(/[\/\0]/g, '_');
    if (name === '' || name === '.' || name === '..') name = 'run.json';
    if (file.size > kSnapshotMostBytes) {
      const mib = (n) => String(Math.floor(n / 1048576 * 10) / 10) + ' MiB';
      showBox('Open run', "cannot load '" + name + "': it is " + mib(file.size) + ', more than the ' +
          mib(kSnapshotMostBytes) + ' a snapshot may take');
      return;
    }
    file.arrayBuffer().then((buffer) => {
      FS.writeFile(name, new Uint8Array(buffer));
      toolkit().action(1, name);
    }, (e) => showBox('Open run', "cannot load '" + name + "': " + e.message));
  }

  function openRun() {
    const input = document.getElementById('open-file');
    input.value = '';
    input.click();
  }

  // --- the link to a setup ---------------------------------------------

  const kFields = [['stars', 'Tstars'], ['end', 'Tiend'], ['ecc', 'Tecc'], ['mcor', 'Tmcor'], ['limit', 'Tlimit']];

  function setupLink() {
    const params = new URLSearchParams();
    for (const [param, name] of kFields) {
      const c = toolkit().controls[control(name)];
      params.set(param, c.element.value);
    }
    params.set('seed', String(call('starsim_seed_used')));
    const rate = call('starsim_rate');
    if (rate > 0) params.set('pace', String(rate));
    if (passLimit > 0) params.set('passes', String(passLimit));
    params.set('run', '1');
    return location.origin + location.pathname + '?' + params.toString();
  }

  function copyLink() {
    const link = setupLink();
    const shown = () => showBox('Copy link to this setup', link);
    if (!navigator.clipboard) {
      shown();
      return;
    }
    navigator.clipboard.writeText(link).then(() => {
      showBox('Copy link to this setup', 'The link is on the clipboard:\n' + link);
    }, shown);
  }

  // The URL's setup: the fields as typed, the seed, the pace, a pass limit,
  // and Simulate pressed. Texts go into the fields as a user would type
  // them, whatever they are.
  function applyUrl() {
    const params = new URLSearchParams(location.search);
    const seed = params.get('seed');
    if (seed !== null) {
      if (/^[0-9]{1,10}$/.test(seed) && Number(seed) <= 4294967295) {
        call('starsim_seed', Number(seed));
      } else {
        showBox('Link', 'seed=' + seed + ' is not a seed (a whole number from 0 to 4294967295): the default is used.');
      }
    }
    const rate = params.get('pace');
    if (rate !== null) {
      const value = Number(rate);
      if (rate.trim() !== '' && Number.isFinite(value) && (value === 0 || (value >= 0.1 && value <= 1e7))) {
        call('starsim_pace', 6, value);
      } else {
        showBox('Link', 'pace=' + rate + ' is not a pace (0.1 to 10000000 passes per second, or 0): the run goes ' +
            'as fast as possible.');
      }
    }
    const passes = params.get('passes');
    if (passes !== null) {
      if (/^[0-9]{1,10}$/.test(passes) && Number(passes) >= 1 && Number(passes) <= 2147483647) {
        passLimit = Number(passes);
        call('starsim_set_pass_limit', passLimit);
      } else {
        showBox('Link', 'passes=' + passes + ' is not a number of passes (1 to 2147483647): runs do not stop by ' +
            'themselves.');
      }
    }
    for (const [param, name] of kFields) {
      const text = params.get(param);
      if (text !== null) toolkit().type(control(name), text);
    }
    if (params.get('run') === '1') toolkit().click(control('CommandSimulate'));
  }

  // --- the display's keys and menu --------------------------------------

  const paceAction = (code) => () => {
    call('starsim_pace', code, 0);
    toolkit().wake(false);
  };
  const actions = {
    pause: paceAction(1),
    step: paceAction(2),
    faster: paceAction(3),
    slower: paceAction(4),
    fullSpeed: paceAction(5),
    savePicture: savePicture,
    copyPicture: copyPicture,
    saveRun: saveRun,
    openRun: openRun,
    copyLink: copyLink,
    help: showHelp,
  };

  function menuItems() {
    return [
      [pace.paused ? 'Resume' : 'Pause', 'Space', 'pause'],
      ['Step one pass', 'Right', 'step'],
      null,
      ['Faster', '+', 'faster'],
      ['Slower', '\u2212', 'slower'],
      ['As fast as possible', '0', 'fullSpeed', !pace.paced],
      null,
      ['Save picture\u2026', 'Ctrl+S', 'savePicture'],
      ['Copy picture', 'Ctrl+C', 'copyPicture'],
      null,
      ['Save run\u2026', 'Ctrl+Shift+S', 'saveRun'],
      ['Open run\u2026', 'Ctrl+O', 'openRun'],
      null,
      ['Copy link to this setup', '', 'copyLink'],
      null,
      ['Help', 'F1', 'help'],
    ];
  }

  function closeMenu() {
    if (menu) menu.remove();
    menu = null;
  }

  function openMenu(x, y) {
    closeMenu();
    menu = document.createElement('div');
    menu.className = 'menu';
    menu.setAttribute('role', 'menu');
    for (const item of menuItems()) {
      if (!item) {
        menu.appendChild(document.createElement('hr'));
        continue;
      }
      const [text, keys, action, disabled] = item;
      const button = document.createElement('button');
      button.type = 'button';
      button.setAttribute('role', 'menuitem');
      button.dataset.action = action;
      button.disabled = !!disabled;
      const label = document.createElement('span');
      label.textContent = text;
      const shortcut = document.createElement('span');
      shortcut.className = 'keys';
      shortcut.textContent = keys;
      button.appendChild(label);
      button.appendChild(shortcut);
      button.addEventListener('click', () => {
        closeMenu();
        if (displayFrame) displayFrame.focus();
        actions[action]();
      });
      menu.appendChild(button);
    }
    document.body.appendChild(menu);
    const r = menu.getBoundingClientRect();
    menu.style.left = Math.max(0, Math.min(x, innerWidth - r.width - 2)) + 'px';
    menu.style.top = Math.max(0, Math.min(y, innerHeight - r.height - 2)) + 'px';
    menu.querySelector('button:not([disabled])').focus();
  }

  function displayKey(e) {
    const ctrl = e.ctrlKey || e.metaKey;
    let action = null;
    if (ctrl && e.shiftKey && (e.key === 'S' || e.key === 's')) action = 'saveRun';
    else if (ctrl && !e.shiftKey && (e.key === 's' || e.key === 'S')) action = 'savePicture';
    else if (ctrl && (e.key === 'c' || e.key === 'C')) action = 'copyPicture';
    else if (ctrl && (e.key === 'o' || e.key === 'O')) action = 'openRun';
    else if (ctrl || e.altKey) return;
    else if (e.key === ' ') action = 'pause';
    else if (e.key === 'ArrowRight') action = 'step';
    else if (e.key === '+' || e.key === '=') action = 'faster';
    else if (e.key === '-' || e.key === '\u2212') action = 'slower';
    else if (e.key === '0') action = 'fullSpeed';
    if (!action) return;
    e.preventDefault();
    actions[action]();
  }

  function setUp() {
    document.getElementById('loading').hidden = true;
    FS.mkdir('/upload');
    FS.chdir('/upload');
    const t = toolkit();
    const display = t.windows[call('starsim_display_window')];
    displayFrame = display.frame;
    overlay = document.createElement('div');
    overlay.className = 'overlay';
    display.client.appendChild(overlay);
    page.paceChanged(pace.text, pace.paused, pace.paced);
    displayFrame.addEventListener('keydown', displayKey);
    displayFrame.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      openMenu(e.clientX, e.clientY);
    });
    document.addEventListener('pointerdown', (e) => {
      if (menu && !menu.contains(e.target)) closeMenu();
    }, true);
    document.addEventListener('keydown', (e) => {
      if (e.key === 'F1') {
        e.preventDefault();
        showHelp();
      } else if (e.key === 'Escape') {
        closeMenu();
      }
    });
    document.getElementById('open-file').addEventListener('change', (e) => openFile(e.target.files[0]));
    document.addEventListener('dragover', (e) => {
      e.preventDefault();
      document.body.classList.add('dropping');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dropping');
      if (e.dataTransfer && e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
    });
    if (t.focusAtStart) t.focusAtStart.focus();
    applyUrl();
    window.starsim.ready = true;
    // When the windows first reach the screen, for measurements.
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('starsim-first-frame')));
  }
  Module.postRun.push(setUp);

  // --- the scripting interface -----------------------------------------

  function base64(bytes) {
    let binary = '';
    for (let k = 0; k < bytes.length; k += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
    }
    return btoa(binary);
  }

  window.starsim = {
    // True once the program has started and the URL's setup is applied.
    ready: false,
    // The passes of the run going on, or of the last run.
    passes: () => call('starsim_passes'),
    // Whether a run is going on (paused or waiting included).
    running: () => call('starsim_running') !== 0,
    // The same JSON text starsim-batch --dump writes for the same run.
    dump: () => UTF8ToString(call('starsim_dump')),
    // The picture as base64 PNG, the same bytes as starsim-batch --png.
    png: () => base64(pngBytes()),
    // The run as a snapshot file's text (Save run); throws when there is no
    // run to save.
    snapshot: () => snapshotText(),
  };
})();
