// The page around the three windows: a toolbar and the display's keys,
// long press and right-click menu (pace, pause, step, pictures, saved runs,
// the link to a setup, showing closed windows, help), the pace overlay,
// message boxes, a layout that fits the windows to the screen, the URL's
// setup, the pace kept in the browser's storage, and window.starsim for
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
  // Where the pace chosen with the keys, the menu or the toolbar is kept.
  const kPaceKey = 'starsim.pace';
  // Set once the first visit's line has been used or dismissed.
  const kVisitedKey = 'starsim.visited';
  // A setup of at most this many stars around the central star travels in
  // a link itself; a larger one as a file.
  const kLinkMostStars = 100;
  // Around the windows, and between them where they wrap.
  const kMargin = 8;
  const kGap = 8;
  // A finger held this long on the display opens its menu.
  const kLongPressMs = 500;
  let displayWindow = null;
  let displayFrame = null;
  let canvas = null;
  let overlay = null;
  let menu = null;
  let menuOpenedAt = 0;
  let helpBox = null;
  let toolbar = null;
  let pace = {text: '', rate: '', paused: false, paced: false};
  let passLimit = 0;
  let boxes = 0;
  let ended = false;

  // The program's functions, called directly: ccall would take any call made
  // while a run sleeps for an asynchronous one.
  const call = (name, ...args) => Module['_' + name](...args);
  const control = (name) => call('starsim_control', ['Tstars', 'Tiend', 'Tecc', 'Tmcor', 'Tlimit',
    'CommandSimulate'].indexOf(name));
  const toolkit = () => Module.toolkit;
  // A text from the user quoted in a message: long ones (a link can carry
  // anything) are cut, so that the message stays readable.
  const quoted = (text) => (text.length > 80 ? text.slice(0, 80) + '\u2026' : text);

  // --- what the program tells the page ---------------------------------

  // A note that stands in for the pace for a while (Pause with no run).
  let note = null;
  page.paceChanged = function(text, rate, paused, paced, running) {
    // A run going on, or another pace, ends the note at once.
    if (note && (running || rate !== pace.rate)) {
      clearTimeout(note);
      note = null;
    }
    pace = {text: text, rate: rate, paused: paused, paced: paced};
    if (running) welcomeDone();
    // A run going on (resumed, or started otherwise) ends editing: the
    // stars edited would no longer be what the display shows.
    if (running && !paused && page.editor && page.editor.active()) queueMicrotask(stopEditing);
    if (overlay && !note) showOverlay(withViewNote(text));
    updateToolbar();
    // Not from inside the program's own call.
    queueMicrotask(describeDisplay);
  };

  // The view's note (web/view.js) after the pace: its scale, where its
  // sharp trails start, the star followed.
  const withViewNote = (text) => {
    const more = page.view ? page.view.note() : '';
    return text && more ? text + ' \u00b7 ' + more : text || more;
  };
  page.viewChanged = function() {
    if (overlay && !note) showOverlay(withViewNote(pace.text));
    // The editor draws through the view.
    if (page.editor) page.editor.redraw();
  };

  // The program's messages say what happened in plain words on their first
  // line; what follows (a reader's own reason) stands below, smaller.
  page.noRun = function(text) {
    clearTimeout(note);
    note = setTimeout(() => {
      note = null;
      page.paceChanged(pace.text, pace.rate, pace.paused, pace.paced);
    }, 2500);
    if (overlay) overlay.textContent = text;
    const shown = document.getElementById('pace');
    if (shown) shown.textContent = text;
  };

  // The corner's text; while recording, led by a red dot and the frames.
  function showOverlay(text) {
    const status = recordingStatus();
    if (!status) {
      overlay.textContent = text;
      return;
    }
    overlay.textContent = '';
    const dot = document.createElement('span');
    dot.className = 'recording-dot';
    dot.textContent = status.slice(0, 1);
    overlay.appendChild(dot);
    overlay.appendChild(document.createTextNode(status.slice(1) + (text ? ' \u00b7 ' + text : '')));
  }

  // --- recording the display as an animated GIF ------------------------
  // The program takes the frames and encodes them (app/recording.h); the
  // page asks for N and the frame rate, and downloads the file once the
  // recording stops: by Record again, the run's end, or the program's
  // limit on what a page holds.

  let recordingTicker = null;
  let lastRecording = null;  // the last file's bytes, for the scripting interface

  const recordingStatus = () => (Module.calledRun ? UTF8ToString(call('starsim_record_status')) : '');
  const isRecording = () => Module.calledRun && call('starsim_recording') !== 0;

  function recordingChanged() {
    const on = isRecording();
    if (on && !recordingTicker) {
      recordingTicker = setInterval(() => page.viewChanged(), 250);
    } else if (!on && recordingTicker) {
      clearInterval(recordingTicker);
      recordingTicker = null;
    }
    page.viewChanged();
    updateToolbar();
  }

  function takeRecording() {
    const pointer = call('starsim_record_file');
    const size = call('starsim_record_file_size');
    lastRecording = HEAPU8.slice(pointer, pointer + size);
    call('starsim_record_forget');
    download('starsim-' + stamp() + '.gif', new Blob([lastRecording], {type: 'image/gif'}));
  }

  // The recording stopped by itself: 1 the run stopped, 2 the limit was
  // reached (the file holds the frames so far), 3 it failed.
  page.recordingEnded = function(why, text) {
    // Not from inside the program's pass: the download and the box wait.
    setTimeout(() => {
      if (why !== 3) takeRecording();
      if (why !== 1) showBox('Record animation', text);
      recordingChanged();
    }, 0);
  };

  function startRecording(every, fps, limit = 0) {
    if (!call('starsim_record_start', every, fps, limit)) {
      showBox('Record animation', UTF8ToString(call('starsim_record_error')));
      return false;
    }
    recordingChanged();
    return true;
  }

  function stopRecording() {
    if (call('starsim_record_stop')) takeRecording();
    else showBox('Record animation', UTF8ToString(call('starsim_record_error')));
    recordingChanged();
  }

  // Record (R): asks for N and the frame rate, suggested for the pace; or
  // stops the recording going on.
  function recordCommand() {
    if (isRecording()) {
      stopRecording();
      return;
    }
    const w = pageWindow('Record animation', 320, 'record-box');
    const form = document.createElement('form');
    form.className = 'record';
    const field = (label, name, value, min, max, step) => {
      const line = document.createElement('label');
      line.textContent = label + ' ';
      const input = document.createElement('input');
      Object.assign(input, {type: 'number', name: name, min: min, max: max, step: step, value: value,
        required: true});
      line.appendChild(input);
      form.appendChild(line);
      return input;
    };
    const text = document.createElement('p');
    text.textContent = 'A frame of the display after every N-th pass and after the run\u2019s last one, ' +
        'downloaded as a GIF when the recording stops (Record again, or the run\u2019s end).';
    form.appendChild(text);
    const every = field('A frame every N passes:', 'every', call('starsim_record_suggested', 0), 1, 1000000, 1);
    const fps = field('Frames per second:', 'fps', call('starsim_record_suggested', 1), 0.01, 50, 0.01);
    const buttons = document.createElement('div');
    buttons.className = 'actions';
    const start = document.createElement('button');
    start.type = 'submit';
    start.textContent = 'Record';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    cancel.addEventListener('click', w.close);
    buttons.appendChild(start);
    buttons.appendChild(cancel);
    form.appendChild(buttons);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      w.close();
      startRecording(Number(every.value), Number(fps.value));
    });
    w.client.appendChild(form);
    every.focus();
    every.select();
  }

  page.message = function(title, text) {
    const cut = text.indexOf('\n');
    showBox(title, cut < 0 ? text : text.slice(0, cut), cut < 0 ? '' : text.slice(cut + 1));
  };

  // × on the control window or End: the program has ended, as the desktop
  // program does; the page offers to start it again.
  page.terminated = function() {
    ended = true;
    closeMenu();
    const graphs = graphsWindow();
    if (graphs) graphs.close();
    document.getElementById('hint').hidden = true;
    updateToolbar();
    const box = pageWindow('starsim', 300, 'ended', 'alertdialog');
    box.frame.querySelector('.close').remove();
    const text = document.createElement('p');
    text.className = 'message';
    text.id = 'ended-text';
    text.textContent = 'starsim has ended.';
    box.frame.setAttribute('aria-describedby', text.id);
    const again = document.createElement('button');
    again.type = 'button';
    again.textContent = 'Start again';
    again.addEventListener('click', () => location.reload());
    const actions = document.createElement('div');
    actions.className = 'actions';
    actions.appendChild(again);
    box.client.appendChild(text);
    box.client.appendChild(actions);
    again.focus();
  };

  Module.onAbort = function(what) {
    const loading = document.getElementById('loading');
    loading.hidden = false;
    loading.textContent = 'starsim cannot run in this browser: it needs WebAssembly with 128-bit SIMD ' +
        '(Chrome or Edge 91, Firefox 89, Safari 16.4 or later). ' + (what ? '(' + what + ')' : '');
  };

  // --- layout: the windows fit the screen --------------------------------

  // The three windows as the program made them: control, display, table.
  const programWindows = () => [0, 1, 2].map((id) => toolkit().windows[id]).filter((w) => w);
  const shown = (w) => w.frame.style.display !== 'none';
  // The Graphs window while it is open (web/graphs.js): laid out with them.
  const graphsWindow = () => (Module.graphs && Module.graphs.window ? Module.graphs.window() : null);
  let titleHeight = 24;
  let lastMode = '';
  let layoutQueued = false;
  // Where Graphs and the display take turns: which of them is shown.
  let turn = 'graphs';
  let turns = null;  // the switch between them, while they take turns

  // A window's outer size, shown or not: its client, title bar and frame.
  function outerSize(w, scale = w.canvas ? (w.scale || 1) : 1) {
    if (w.graphs) return w.graphs;
    return {width: w.width * scale + 2, height: w.height * scale + titleHeight + 2};
  }

  // Places windows one after another, each as high up as it goes: at the
  // left edge or at the right edge of one already placed, below those it
  // would overlap. A window with `least` and `most` sizes (Graphs) takes
  // the largest room between them; null where it finds none. `height`:
  // how far down a window with sizes may reach.
  function pack(items, width, height) {
    const placed = [];
    const places = new Map();
    for (const item of items) {
      let best = null;
      for (const x of [0, ...placed.map((p) => p.left + p.width)]) {
        const size = item.most ? {width: Math.min(item.most.width, width - x), height: 0} : item.size;
        if (item.most ? size.width < item.least.width : x > 0 && x + size.width > width) continue;
        let y = 0;
        for (const p of placed) {
          if (p.left < x + size.width && x < p.left + p.width) y = Math.max(y, p.top + p.height + kGap);
        }
        if (item.most) {
          size.height = Math.min(item.most.height, height - y);
          if (size.height < item.least.height) continue;
        }
        const at = {left: x, top: y, width: size.width, height: size.height};
        const area = (r) => r.width * r.height;
        if (!best || (item.most ? area(at) > area(best) || (area(at) === area(best) && y < best.top) :
          y < best.top || (y === best.top && x < best.left))) {
          best = at;
        }
      }
      if (!best) return null;
      places.set(item.w, best);
      placed.push(best);
    }
    return places;
  }

  // Whether every place lies within the width and the screen's height.
  const within = (places, width, height) => places !== null &&
      [...places.values()].every((p) => p.left + p.width <= width && p.top + p.height <= height);

  // Where the windows go. Where they fit side by side they stand as the
  // program places them, along the top edge, each at the right edge of the
  // one before. The display is shown two or three times as large, pixel
  // for pixel, where the screen has room: three times only with the three
  // windows side by side, twice also with the table window beside the
  // control window above the display or under it beside the display, as on
  // a tablet. Where they do not fit,
  // each goes as high up as it can, under those it would overlap, and where
  // not even two fit side by side they stand one under the other, the
  // display first once a run has started. Graphs, while open, goes beside
  // them where the screen has room for it; where it has not, Graphs and the
  // display take turns in one place, a switch above them choosing which
  // shows. A window the user dragged stays where it was put, within reach.
  function layout() {
    layoutQueued = false;
    const windows = programWindows();
    if (windows.length < 3) return;
    const desktop = document.getElementById('desktop');
    const [control, display, table] = windows;
    const title = control.frame.querySelector('.title');
    if (title.offsetHeight > 0) titleHeight = title.offsetHeight + 1;
    const width = document.documentElement.clientWidth - 2 * kMargin;
    const top = desktop.getBoundingClientRect().top + scrollY;
    const height = innerHeight - (toolbar ? toolbar.offsetHeight : 0) - 2 * kMargin;
    const item = (w, scale) => ({w: w, size: outerSize(w, scale)});

    const rowWidth = (scale) => outerSize(control).width + outerSize(display, scale).width + outerSize(table).width;
    const rowFits = (scale) => rowWidth(scale) <= width && outerSize(display, scale).height <= height;
    // Twice as large with the table window beside the control window above
    // or below the display (a tablet held upright), or under it beside the
    // display.
    const packed = [[control, table, display], [control, display, table]].find((windowsIn) =>
      within(pack(windowsIn.map((w) => item(w, w === display ? 2 : 1)), width, height), width, height));
    let scale = 1;
    if (rowFits(3)) scale = 3;
    else if (rowFits(2) || packed) scale = 2;
    if (scale !== (display.scale || 1)) toolkit().scaleDisplay(display, scale);

    const runStarted = call('starsim_running') !== 0 || call('starsim_passes') > 0;
    // Not even two side by side, at the display's own size.
    const column = outerSize(control).width + outerSize(display, 1).width > width;
    // The three windows in the order they are placed in.
    let order = windows;
    if (scale === 2 && !rowFits(2)) order = packed;
    else if (column && runStarted && shown(display)) order = [display, control, table];
    const arrange = (items) => {
      const shownItems = items.filter((i) => shown(i.w) || i.turns);
      if (rowWidth(scale) <= width && !items.some((i) => i.most || i.turns)) {
        // Side by side, as the program places them.
        const places = new Map();
        let x = 0;
        for (const i of items) {
          places.set(i.w, {left: x, top: 0, ...i.size});
          x += i.size.width;
        }
        return places;
      }
      const places = pack(shownItems, width, height);
      if (places && column) {
        for (const [w, p] of places) {
          if (!shownItems.find((i) => i.w === w).most) p.left = Math.max(0, Math.floor((width - p.width) / 2));
        }
      }
      return places;
    };
    let mode = rowWidth(scale) <= width ? 'row' : scale > 1 ? 'packed' : column ? 'column' : 'rows';
    let places = arrange(order.map((w) => item(w)));

    // Graphs beside the others, in the room they leave or with the table
    // window moved for it; else Graphs and the display take turns.
    const graphs = graphsWindow();
    let shared = null;
    if (graphs) {
      const sizes = Module.graphs.sizes();
      delete graphs.graphs;
      const flexible = {w: graphs, least: sizes.least, most: sizes.most};
      const afterDisplay = order.indexOf(display) + 1;
      const beside = [order.map((w) => item(w)).concat(flexible),
        [...order.slice(0, afterDisplay).map((w) => item(w)), flexible, ...order.slice(afterDisplay).map((w) => item(w))]];
      let found = null;
      for (const items of beside) {
        const tried = pack(items.filter((i) => shown(i.w) || i.most), width, height);
        if (within(tried, width, height)) {
          found = tried;
          break;
        }
      }
      // With the display closed, or no screen to hold both, Graphs goes
      // where it fits, the page growing downwards.
      if (!found && !shown(display)) found = pack(order.map((w) => item(w)).concat(flexible), width, Infinity);
      if (found) {
        places = found;
        mode += '+graphs';
      } else {
        // One place for both, a switch above: as wide as the display or
        // Graphs' preferred width; as tall as the one shown, Graphs as tall
        // as the screen leaves below the switch.
        const tabs = turnsSwitch();
        const displaySize = outerSize(display);
        const slotItem = (graphsHeight) => ({w: display, turns: true, size: {
          width: Math.min(Math.max(displaySize.width, sizes.most.width), Math.max(width, displaySize.width)),
          height: tabs + (turn === 'display' ? displaySize.height : graphsHeight)}});
        const first = arrange(order.map((w) => (w === display ? slotItem(sizes.least.height) : item(w))));
        const slotTop = first.get(display).top + tabs;
        const graphsHeight = Math.max(sizes.least.height, Math.min(sizes.most.height, height - slotTop));
        places = arrange(order.map((w) => (w === display ? slotItem(graphsHeight) : item(w))));
        const slot = places.get(display);
        shared = {slot: slot, tabs: tabs};
        places.set(display, {left: slot.left, top: slot.top + tabs, ...displaySize});
        places.set(graphs, {left: slot.left, top: slot.top + tabs, width: slot.width, height: slot.height - tabs});
        mode += '+turns';
      }
      const p = places.get(graphs);
      graphs.graphs = {width: p.width, height: p.height};
      Module.graphs.place(p.width, p.height);
    }
    showTurns(shared, display, graphs);
    // Another arrangement (a phone turned, a window made narrower, Graphs
    // opened) starts from the layout again.
    const all = graphs ? [...windows, graphs] : windows;
    if (mode !== lastMode) all.forEach((w) => delete w.dragged);
    lastMode = mode;

    let bottom = shared ? shared.slot.top + shared.slot.height : 0;
    for (const w of all) {
      const size = outerSize(w);
      let at = places.get(w) || {left: 0, top: 0};
      if (w.dragged) at = w.dragged;
      bottom = Math.max(bottom, shown(w) ? at.top + size.height : 0);
      w.at = at;
    }
    // A dragged window stays within the page's width and no further down
    // than the screen or the windows reach: never out of reach.
    const lowest = Math.max(bottom, innerHeight - top - kMargin) - titleHeight;
    for (const w of all) {
      const size = outerSize(w);
      const left = Math.max(0, Math.min(w.at.left, width - size.width));
      const down = Math.max(0, Math.min(w.at.top, lowest));
      w.frame.style.left = left + 'px';
      w.frame.style.top = down + 'px';
      if (w.dragged) w.dragged = {left: left, top: down};
    }
    bottom = shared ? shared.slot.top + shared.slot.height : 0;
    for (const w of all) {
      if (shown(w)) bottom = Math.max(bottom, w.frame.offsetTop + outerSize(w).height);
    }
    desktop.style.height = bottom + 'px';
    // What the keyboard's focus or a scroll brings into view stands clear
    // of a toolbar that stays at the top.
    const sticky = toolbar && getComputedStyle(toolbar).position === 'sticky';
    document.documentElement.style.scrollPaddingTop = (sticky ? toolbar.offsetHeight : 0) + kMargin + 'px';
  }

  // The switch between the display and Graphs where they take turns: its
  // height, made the first time.
  function turnsSwitch() {
    if (!turns) {
      turns = document.createElement('div');
      turns.className = 'turns';
      turns.setAttribute('role', 'tablist');
      turns.setAttribute('aria-label', 'Shown in this place');
      for (const [which, text] of [['display', 'Display Form'], ['graphs', 'Graphs']]) {
        const tab = document.createElement('button');
        tab.type = 'button';
        tab.setAttribute('role', 'tab');
        tab.dataset.turn = which;
        tab.textContent = text;
        tab.addEventListener('click', () => takeTurn(which));
        turns.appendChild(tab);
      }
      // One stop for Tab; the arrows choose the other.
      turns.addEventListener('keydown', (e) => {
        if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'].includes(e.key)) return;
        e.preventDefault();
        const next = turn === 'graphs' ? 'display' : 'graphs';
        takeTurn(e.key === 'Home' ? 'display' : e.key === 'End' ? 'graphs' : next);
        turns.querySelector(`[data-turn="${turn}"]`).focus();
      });
      turns.hidden = true;
      const desktop = document.getElementById('desktop');
      desktop.insertBefore(turns, displayFrame);
    }
    const shownNow = !turns.hidden;
    turns.hidden = false;
    const height = turns.offsetHeight;
    turns.hidden = !shownNow;
    return height;
  }

  // Graphs and the display in one place: the one whose turn it is shows,
  // the other is kept as it is, out of sight (its close box with it).
  function showTurns(shared, display, graphs) {
    const taking = shared !== null;
    if (turns) {
      turns.hidden = !taking;
      if (taking) {
        turns.style.left = shared.slot.left + 'px';
        turns.style.top = shared.slot.top + 'px';
        turns.style.width = shared.slot.width + 'px';
        for (const tab of turns.children) {
          const selected = tab.dataset.turn === turn;
          tab.setAttribute('aria-selected', String(selected));
          tab.tabIndex = selected ? 0 : -1;
        }
      }
    }
    display.frame.classList.toggle('away', taking && turn !== 'display');
    if (graphs) graphs.frame.classList.toggle('away', taking && turn !== 'graphs');
  }

  function takeTurn(which) {
    turn = which;
    layout();
    const graphs = graphsWindow();
    if (which === 'graphs' && graphs) Module.graphs.drawNow();
  }

  function queueLayout() {
    if (layoutQueued) return;
    layoutQueued = true;
    // After the program's stretch of work, before the browser draws.
    queueMicrotask(layout);
  }
  page.windowsChanged = queueLayout;

  // Graphs opened or asked for again: where it takes turns with the
  // display, its turn comes.
  page.graphsShown = function() {
    turn = 'graphs';
    layout();
    // Its top (the switch, where they take turns) in view.
    const graphs = graphsWindow();
    const first = turns && !turns.hidden ? turns : graphs && graphs.frame;
    if (first) {
      const r = first.getBoundingClientRect();
      const clear = toolbar ? toolbar.getBoundingClientRect().bottom : 0;
      if (r.top < clear || r.top > innerHeight - 60) first.scrollIntoView({block: 'start'});
    }
  };

  // A drag by the title bar: the program's windows and Graphs within the
  // page, boxes within the screen.
  page.dragTo = function(w, left, top) {
    if (programWindows().includes(w) || w === graphsWindow()) {
      w.dragged = {left: left, top: top};
      layout();
      return;
    }
    const width = w.frame.offsetWidth;
    w.frame.style.left = Math.max(0, Math.min(left, innerWidth - width)) + 'px';
    w.frame.style.top = Math.max(0, Math.min(top, innerHeight - titleHeight)) + 'px';
  };

  // --- boxes: messages and help, windows of the page -------------------

  // A box stands over the page within the screen, whatever the page's
  // scrolling; what does not fit scrolls inside it.
  // A window laid out with the program's (`laidOut`: Graphs) stands in the
  // page beside them instead, and after them in the keyboard's tour.
  function pageWindow(title, width, className, role, laidOut = false) {
    const returnFocus = document.activeElement;
    const frame = document.createElement('div');
    frame.className = 'window ' + (laidOut ? 'laid-out ' : 'box ') + (className || '');
    frame.setAttribute('role', role || 'dialog');
    frame.tabIndex = -1;
    const bar = document.createElement('div');
    bar.className = 'title';
    const caption = document.createElement('span');
    caption.className = 'caption';
    caption.id = 'box-title-' + Math.random().toString(36).slice(2);
    caption.textContent = title;
    frame.setAttribute('aria-labelledby', caption.id);
    const close = document.createElement('button');
    close.className = 'close';
    close.type = 'button';
    close.title = 'Close';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '\u00d7';
    bar.appendChild(caption);
    bar.appendChild(close);
    const client = document.createElement('div');
    client.className = 'client';
    frame.style.width = width + 2 + 'px';
    frame.appendChild(bar);
    frame.appendChild(client);
    const w = {frame: frame, client: client};
    const remove = () => {
      frame.remove();
      if (laidOut) queueLayout();
      if (returnFocus && returnFocus.isConnected) returnFocus.focus();
    };
    w.close = remove;
    bar.addEventListener('pointerdown', (e) => {
      if (e.target !== close) toolkit().dragging(w, e);
    });
    frame.addEventListener('pointerdown', () => toolkit().raise(w), true);
    close.addEventListener('click', remove);
    frame.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') remove();
    });
    if (laidOut) {
      document.getElementById('desktop').appendChild(frame);
      toolkit().raise(w);
      return w;
    }
    document.getElementById('boxes').appendChild(frame);
    toolkit().raise(w);
    // Over the display, or where it would stand (right of the control
    // window), clear of the control window's buttons; within the screen.
    boxes = (boxes + 1) % 6;
    let anchor = {left: 0, top: 0};
    if (displayFrame && shown(displayWindow)) {
      anchor = displayFrame.getBoundingClientRect();
    } else if (programWindows().length) {
      const r = programWindows()[0].frame.getBoundingClientRect();
      anchor = {left: r.right, top: r.top};
    }
    const left = Math.min(anchor.left + 30 + 16 * boxes, innerWidth - frame.offsetWidth - kMargin);
    const top = Math.min(Math.max(anchor.top, 0) + 40 + 16 * boxes, innerHeight - frame.offsetHeight - kMargin);
    frame.style.left = Math.max(0, left) + 'px';
    frame.style.top = Math.max(0, top) + 'px';
    return w;
  }

  // A box filled after it was placed moves up as far as it needs to stand
  // within the screen.
  function keepOnScreen(w) {
    const r = w.frame.getBoundingClientRect();
    if (r.bottom > innerHeight - kMargin) w.frame.style.top = Math.max(0, innerHeight - kMargin - r.height) + 'px';
  }

  // A message that does not hold up the run.
  function showBox(title, text, details = '') {
    const w = pageWindow(title, 380, 'message-box', 'alertdialog');
    const message = document.createElement('div');
    message.className = 'message';
    message.id = w.frame.getAttribute('aria-labelledby') + '-text';
    message.textContent = text;
    if (details) {
      const more = document.createElement('div');
      more.className = 'details';
      more.textContent = details;
      message.appendChild(more);
    }
    w.frame.setAttribute('aria-describedby', message.id);
    const actions = document.createElement('div');
    actions.className = 'actions';
    const ok = document.createElement('button');
    ok.type = 'button';
    ok.textContent = 'OK';
    ok.addEventListener('click', w.close);
    actions.appendChild(ok);
    w.client.appendChild(message);
    w.client.appendChild(actions);
    ok.focus();
    return w;
  }

  function showHelp() {
    if (helpBox && helpBox.frame.isConnected) {
      toolkit().raise(helpBox);
      helpBox.frame.focus();
      return;
    }
    helpBox = pageWindow('starsim help', 520, 'help');
    helpBox.client.appendChild(document.getElementById('help-text').content.cloneNode(true));
    // What every field means, takes and does with a value out of range: the
    // desktop's help, from the program.
    for (const e of helpBox.client.querySelectorAll('.fields-help')) {
      e.innerHTML = UTF8ToString(call('starsim_fields_help'));
    }
    for (const e of helpBox.client.querySelectorAll('.default-pace')) {
      e.textContent = call('starsim_default_rate').toLocaleString('en-US');
    }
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

  // A text the program hands over, whole (a field may hold a NUL).
  function programText(pointer) {
    return new TextDecoder().decode(HEAPU8.subarray(pointer, pointer + call('starsim_text_size')));
  }

  function snapshotText() {
    const pointer = call('starsim_snapshot');
    if (!pointer) throw new Error(UTF8ToString(call('starsim_error')));
    return UTF8ToString(pointer, call('starsim_text_size'));
  }

  // Fills a question's window: its text, then a button for each
  // [answer, text, then], each closing the window before it acts; returns
  // the row of buttons.
  function fillQuestion(w, text, answers) {
    const message = document.createElement('div');
    message.className = 'message';
    message.id = w.frame.getAttribute('aria-labelledby') + '-text';
    message.textContent = text;
    w.frame.setAttribute('aria-describedby', message.id);
    const actions = document.createElement('div');
    actions.className = 'actions';
    for (const [answer, label, then] of answers) {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.answer = answer;
      button.textContent = label;
      button.addEventListener('click', () => {
        w.close();
        then();
      });
      actions.appendChild(button);
    }
    w.client.appendChild(message);
    w.client.appendChild(actions);
    return actions;
  }

  // Downloads the JSON `take` gives as PREFIX + a time stamp; false (and a
  // message under TITLE saying why) when it throws, having nothing to save.
  function saveJson(title, prefix, take) {
    let text;
    try {
      text = take();
    } catch (e) {
      showBox(title, e.message);
      return false;
    }
    download(prefix + stamp() + '.json', new Blob([text], {type: 'application/json'}));
    return true;
  }

  // Downloads the run; false when there is none to save.
  function saveRun() {
    return saveJson('Save run', 'starsim-', snapshotText);
  }

  // × on the Control Form ends the program, as End does when no run goes
  // on. While a run goes on, or stands paused, it asks first: the page
  // would throw the run away with the program. The run goes on meanwhile.
  let endQuestion = null;
  function askBeforeEnding(control) {
    const close = control.frame.querySelector('.title .close');
    control.frame.addEventListener('click', (e) => {
      if (e.target !== close || ended || !window.starsim.running()) return;
      e.stopPropagation();
      if (endQuestion && endQuestion.frame.isConnected) {
        endQuestion.frame.querySelector('[data-answer="cancel"]').focus();
        return;
      }
      const w = pageWindow('Control Form', 380, 'message-box', 'alertdialog');
      endQuestion = w;
      const end = () => toolkit().post({kind: 3, arg: control.id});
      fillQuestion(w, 'End the program? The run is lost unless saved.', [
        ['save', 'Save run', () => saveRun() && end()],
        ['end', 'End', end],
        ['cancel', 'Cancel', () => {}]]).querySelector('[data-answer="cancel"]').focus();
    }, true);
  }

  // A file goes to the program's file system under its own name, where the
  // program reads and checks it as the desktop program reads a file. Of a
  // large one only the first bytes go first: the program's memory grows for
  // whatever it reads and never shrinks, and a file those bytes refuse (a
  // picture, a text, other JSON) is refused without the rest.
  const kWholeBytes = 1024 * 1024;
  const kHeadBytes = 64 * 1024;
  const largeFiles = new Map();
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
    const large = file.size > kWholeBytes;
    if (large) largeFiles.set(name, file);
    sendFile(name, large ? file.slice(0, kHeadBytes) : file, large ? 2 : 1);
  }

  function sendFile(name, blob, action) {
    blob.arrayBuffer().then((buffer) => {
      FS.writeFile(name, new Uint8Array(buffer));
      toolkit().action(action, name);
    }, (e) => showBox('Open run', "cannot load '" + name + "': " + e.message));
  }

  page.openWhole = function(name) {
    const file = largeFiles.get(name);
    largeFiles.delete(name);
    if (file) sendFile(name, file, 1);
  };

  function openRun() {
    const input = document.getElementById('open-file');
    input.value = '';
    input.click();
  }

  function showWindows() {
    call('starsim_show_windows');
    queueLayout();
  }

  // --- the link to a setup ---------------------------------------------

  const kFields = ['stars', 'end', 'ecc', 'mcor', 'limit'];

  // The setup the current run started from: its fields as they stood when
  // Simulate was pressed (the run rewrites some of them) and its seed; with
  // no such run, the fields as they stand. The pace and a pass limit come
  // along; run=1 starts the run.
  function setupLink() {
    const params = new URLSearchParams();
    kFields.forEach((param, k) => params.set(param, programText(call('starsim_setup_field', k))));
    params.set('seed', String(call('starsim_setup_seed')));
    params.set('pace', String(call('starsim_rate')));
    if (passLimit > 0) params.set('passes', String(passLimit));
    params.set('run', '1');
    return location.origin + location.pathname + '?' + params.toString();
  }

  async function copyLink() {
    let link;
    try {
      link = await setupLinkNow();
    } catch (e) {
      showBox('Copy link to this setup', e.message);
      return;
    }
    if (link === null) {
      const w = showBox('Copy link to this setup', 'A link carries a setup of up to ' + kLinkMostStars +
          ' stars; this one has more, so Save setup downloads it as a file to pass on instead.');
      const save = document.createElement('button');
      save.type = 'button';
      save.textContent = 'Save setup';
      save.addEventListener('click', () => {
        w.close();
        saveSetup();
      });
      w.client.querySelector('.actions').prepend(save);
      save.focus();
      return;
    }
    // A second run goes on with the random history where the first left it:
    // a link, which names only the seed, starts the first.
    const note = call('starsim_setup_kind') === 2 && !page.editor.active() ? 'This run is not the first since the page started, so the link ' +
        'starts another one from the same fields and seed. Save run keeps this very run.\n\n' : '';
    const shown = () => showBox('Copy link to this setup', note + link);
    if (!navigator.clipboard) {
      shown();
      return;
    }
    navigator.clipboard.writeText(link).then(() => {
      showBox('Copy link to this setup', note + 'The link is on the clipboard:\n' + link);
    }, shown);
  }

  // --- setups: lessons, the editor, setup links -------------------------

  // A text handed to the program, for the length of one call.
  function withText(text, use) {
    const bytes = new TextEncoder().encode(text);
    const pointer = Module._malloc(bytes.length + 1);
    HEAPU8.set(bytes, pointer);
    HEAPU8[pointer + bytes.length] = 0;
    try {
      return use(pointer, bytes.length);
    } finally {
      Module._free(pointer);
    }
  }

  // A setup's text (CSV or JSON), or a lesson's name, read and checked by
  // the program: its JSON text; throws with the one sentence saying why not.
  function readSetup(text, lesson = false) {
    const json = withText(text, (pointer, size) => {
      const result = call('starsim_read_setup', pointer, size, lesson ? 1 : 0);
      return result ? UTF8ToString(result, call('starsim_text_size')) : null;
    });
    if (json === null) throw new Error(UTF8ToString(call('starsim_error')));
    return json;
  }

  // The lessons never change: read once.
  let lessonList = null;
  function lessons() {
    if (!lessonList) {
      const text = UTF8ToString(call('starsim_lessons'), call('starsim_text_size'));
      lessonList = text.split('\x1e').filter((record) => record).map((record) => {
        const [name, title, description] = record.split('\x1f');
        return {name: name, title: title, description: description};
      });
    }
    return lessonList.map((lesson) => ({...lesson}));
  }

  // Starts a run from a setup's text, once checked: true; else the reason
  // in a box (or thrown, `quiet`), and the run going on goes on.
  function startSetupText(text, title = 'Open setup', quiet = false) {
    let json;
    try {
      json = readSetup(text);
    } catch (e) {
      if (quiet) throw e;
      showBox(title, e.message);
      return false;
    }
    stopEditing();
    welcomeDone();
    toolkit().action(3, json);
    return true;
  }

  // A lesson the program knows starts from its own copy; another name gets
  // the program's refusal.
  function startLesson(name, quiet = false) {
    if (!withText(name, (pointer, size) => call('starsim_is_lesson', pointer, size))) {
      try {
        readSetup(name, true);
      } catch (e) {
        if (quiet) throw e;
        showBox('Lessons', e.message);
      }
      return false;
    }
    stopEditing();
    welcomeDone();
    toolkit().action(4, name);
    return true;
  }

  // Something that would end the run going on asks first, as ending the
  // program does; with no run it goes ahead.
  function askBeforeReplacing(title, question, act) {
    if (!window.starsim.running()) {
      act();
      return;
    }
    const w = pageWindow(title, 380, 'message-box', 'alertdialog');
    const actions = fillQuestion(w, question + ' The run going on is lost unless saved.', [
      ['save', 'Save run', () => saveRun() && act()],
      ['start', 'Start', act],
      ['cancel', 'Cancel', () => {}]]);
    keepOnScreen(w);
    actions.querySelector('[data-answer="start"]').focus();
  }

  // The lessons: their titles in a list, the chosen one's description
  // below; Open (or Enter, or a double click) starts it.
  let lessonsBox = null;
  function showLessons() {
    if (lessonsBox && lessonsBox.frame.isConnected) {
      toolkit().raise(lessonsBox);
      lessonsBox.frame.querySelector('select').focus();
      return;
    }
    const all = lessons();
    const w = pageWindow('Lessons', 440, 'lessons');
    lessonsBox = w;
    const list = document.createElement('select');
    list.size = Math.min(all.length, 8);
    list.setAttribute('aria-label', 'Lessons');
    for (const lesson of all) {
      const option = document.createElement('option');
      option.value = lesson.name;
      option.textContent = lesson.title;
      list.appendChild(option);
    }
    list.selectedIndex = 0;
    const about = document.createElement('p');
    about.className = 'description';
    about.id = w.frame.getAttribute('aria-labelledby') + '-about';
    about.setAttribute('aria-live', 'polite');
    list.setAttribute('aria-describedby', about.id);
    const describe = () => {
      const lesson = all[list.selectedIndex];
      about.textContent = lesson ? lesson.description : '';
    };
    list.addEventListener('change', describe);
    const open = () => {
      const lesson = all[list.selectedIndex];
      if (!lesson) return;
      w.close();
      askBeforeReplacing('Lessons', 'Start the lesson \u201c' + lesson.title + '\u201d?',
          () => startLesson(lesson.name));
    };
    list.addEventListener('dblclick', open);
    list.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        open();
      }
    });
    const actions = document.createElement('div');
    actions.className = 'actions';
    const openButton = document.createElement('button');
    openButton.type = 'button';
    openButton.textContent = 'Open';
    openButton.addEventListener('click', open);
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    cancel.addEventListener('click', w.close);
    actions.append(openButton, cancel);
    w.client.append(list, about, actions);
    describe();
    keepOnScreen(w);
    list.focus();
  }

  // The setup of what is on the display: the stars being edited, else the
  // run's (going on, or the last) as they stand; throws when there is none.
  function currentSetup() {
    if (page.editor.active()) return readSetup(page.editor.setupText());
    const pointer = call('starsim_capture_setup');
    if (!pointer) throw new Error(UTF8ToString(call('starsim_error')));
    return UTF8ToString(pointer, call('starsim_text_size'));
  }

  function saveSetup() {
    return saveJson('Save setup', 'starsim-setup-', currentSetup);
  }

  // --- the editor's place on the page ---

  let editCanvas = null;
  let editBar = null;

  // Edit (E): the stars of a paused run (a running one pauses first), or of
  // the last run, else a central star alone, ready to be edited.
  function edit() {
    if (page.editor.active()) {
      stopEditing();
      return;
    }
    if (window.starsim.running() && !pace.paused) call('starsim_pace', 1, 0);
    let setup;
    try {
      setup = JSON.parse(currentSetup());
    } catch (e) {
      setup = JSON.parse(readSetup('x,y,vx,vy,mass\n0,0,0,0,1000\n'));
    }
    showWindows();
    // Drawn over the display's picture and its size, whatever the setup
    // said before.
    const width = call('starsim_view_map', 5);
    const height = call('starsim_view_map', 6);
    if (width >= 40 && height >= 40) {
      setup.width = width;
      setup.height = height;
    }
    if (!editCanvas) {
      editCanvas = document.createElement('canvas');
      editCanvas.className = 'editor';
      editCanvas.tabIndex = 0;
      editCanvas.setAttribute('role', 'application');
      editCanvas.setAttribute('aria-label', 'Setup editor: click or tap adds a star, a drag moves it, a drag ' +
          'from its handle sets its velocity; N chooses, arrows move, [ and ] halve and double the mass, M ' +
          'its box, Delete removes, Enter starts, Esc ends editing');
      editCanvas.style.touchAction = 'none';
      canvas.parentElement.appendChild(editCanvas);
      page.editor.wire(editCanvas);
    }
    editBar = document.getElementById('editbar');
    editBar.hidden = false;
    page.editor.start(setup, canvas, editCanvas, document.getElementById('edit-status'));
    updateToolbar();
    queueLayout();
    editCanvas.focus({preventScroll: true});
  }

  function stopEditing() {
    if (!page.editor || !page.editor.active()) return;
    page.editor.stop();
    if (editBar) editBar.hidden = true;
    updateToolbar();
    queueLayout();
    if (canvas) canvas.focus({preventScroll: true});
  }
  page.stopEditing = stopEditing;

  // Start from this setup (Enter): the stars edited start a run.
  function startEdited() {
    if (!page.editor.active()) return;
    startSetupText(page.editor.setupText(), 'Start from this setup');
  }
  page.startEdited = startEdited;

  // --- a setup in a link ---
  //
  // setup=NAME names a lesson; setupdata= carries a setup of up to 100
  // stars itself: its numbers as little-endian doubles (End, Eccentricity,
  // Mass Correction, Limit, then x, y, vx, vy and mass of every star) after
  // a version byte, the width and height (16 bits each) and the seed (32
  // bits), deflated where the browser can and base64url'd.

  const kLinkVersionPlain = 1;
  const kLinkVersionDeflated = 2;
  const kLinkHead = 1 + 4 + 4 + 4 * 8;

  const base64url = (bytes) => base64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

  async function streamed(bytes, stream) {
    return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
  }

  async function packSetup(json) {
    const setup = JSON.parse(json);
    const plain = new Uint8Array(kLinkHead + setup.stars.length * 40);
    const data = new DataView(plain.buffer);
    data.setUint16(1, setup.width, true);
    data.setUint16(3, setup.height, true);
    data.setUint32(5, setup.seed, true);
    [setup.end, setup.ecc, setup.mcor, setup.limit].forEach((v, k) => data.setFloat64(9 + 8 * k, v, true));
    setup.stars.forEach((row, i) => row.forEach((v, k) => data.setFloat64(kLinkHead + 40 * i + 8 * k, v, true)));
    plain[0] = kLinkVersionPlain;
    if (typeof CompressionStream !== 'undefined') {
      const body = await streamed(plain.subarray(1), new CompressionStream('deflate-raw'));
      if (body.length + 1 < plain.length) {
        const packed = new Uint8Array(body.length + 1);
        packed[0] = kLinkVersionDeflated;
        packed.set(body, 1);
        return base64url(packed);
      }
    }
    return base64url(plain);
  }

  // The setup a setupdata= text carries, as a setup's JSON text; throws
  // with what is wrong with it.
  async function unpackSetup(text) {
    if (!/^[A-Za-z0-9_-]+$/.test(text) || text.length > 12000) throw new Error('it is not base64url text');
    let binary;
    try {
      binary = atob(text.replace(/-/g, '+').replace(/_/g, '/') + '==='.slice((text.length + 3) % 4));
    } catch (e) {
      throw new Error('it is not base64url text');
    }
    let bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    if (bytes[0] === kLinkVersionDeflated && typeof DecompressionStream !== 'undefined') {
      let body;
      try {
        body = await streamed(bytes.subarray(1), new DecompressionStream('deflate-raw'));
      } catch (e) {
        throw new Error('its data is damaged');
      }
      bytes = new Uint8Array(body.length + 1);
      bytes[0] = kLinkVersionPlain;
      bytes.set(body, 1);
    }
    if (bytes[0] !== kLinkVersionPlain) throw new Error('it is not of a kind this page reads');
    const stars = (bytes.length - kLinkHead) / 40;
    if (!Number.isInteger(stars) || stars < 1 || stars > kLinkMostStars + 1) {
      throw new Error('its data is cut short or too long');
    }
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const number = (at) => {
      const v = data.getFloat64(at, true);
      return Object.is(v, -0) ? '-0' : Number.isFinite(v) ? String(v) : '"' + String(v) + '"';
    };
    const rows = [];
    for (let i = 0; i < stars; ++i) {
      rows.push('[' + [0, 1, 2, 3, 4].map((k) => number(kLinkHead + 40 * i + 8 * k)).join(', ') + ']');
    }
    return '{"format": "starsim-setup", "version": 1, "end": ' + number(9) + ', "ecc": ' + number(17) +
        ', "mcor": ' + number(25) + ', "limit": ' + number(33) + ', "width": ' + data.getUint16(1, true) +
        ', "height": ' + data.getUint16(3, true) + ', "seed": ' + data.getUint32(5, true) + ',\n"stars": [' +
        rows.join(',\n') + ']}\n';
  }

  // The link to a setup: a lesson by its name, a setup of up to 100 stars
  // in the link; null for a larger one. The pace and a pass limit come
  // along.
  async function setupDataLink(json) {
    const params = new URLSearchParams();
    const setup = JSON.parse(json);
    if (setup.name && lessons().some((l) => l.name === setup.name)) {
      params.set('setup', setup.name);
    } else if (setup.stars.length <= kLinkMostStars + 1) {
      params.set('setupdata', await packSetup(json));
    } else {
      return null;
    }
    params.set('pace', String(call('starsim_rate')));
    if (passLimit > 0) params.set('passes', String(passLimit));
    return location.origin + location.pathname + '?' + params.toString();
  }

  // The setup the link gives: the one being edited, else the one the run
  // started from when it started from a setup; null for a run from
  // Simulate (its fields and seed make the link).
  function linkedSetup() {
    if (page.editor.active()) return readSetup(page.editor.setupText());
    if (call('starsim_setup_kind') === 3) return UTF8ToString(call('starsim_run_stars'));
    return null;
  }

  async function setupLinkNow() {
    const json = linkedSetup();
    return json === null ? setupLink() : setupDataLink(json);
  }

  // --- the first visit ---------------------------------------------------

  // One line on the first plain visit says what to do; it goes once a run
  // starts, a lesson is opened or it is dismissed, for good.
  function showWelcome() {
    let seen = true;
    try {
      seen = localStorage.getItem(kVisitedKey) !== null;
    } catch (e) {
      seen = true;  // no storage: the line would come back at every visit
    }
    const line = document.getElementById('welcome');
    // A link opened says what it is for itself.
    if (seen || !line || location.search !== '') return;
    line.hidden = false;
    line.querySelector('[data-action="lessons"]').addEventListener('click', () => showLessons());
    line.querySelector('.dismiss').addEventListener('click', welcomeDone);
    queueLayout();
  }

  function welcomeDone() {
    const line = document.getElementById('welcome');
    if (line && !line.hidden) {
      line.hidden = true;
      queueLayout();
    }
    try {
      if (localStorage.getItem(kVisitedKey) === null) localStorage.setItem(kVisitedKey, '1');
    } catch (e) {
      // Not kept: nothing to do.
    }
  }

  // --- the pace, kept in the browser -----------------------------------

  // A pace's text as a link or the storage gives it: 0 (as fast as
  // possible) or 0.1 to 10,000,000 passes a second; else null.
  function paceValue(text) {
    if (text === null || text.trim() === '') return null;
    const value = Number(text);
    return Number.isFinite(value) && (value === 0 || (value >= 0.1 && value <= 1e7)) ? value : null;
  }

  function storedPace() {
    try {
      return paceValue(localStorage.getItem(kPaceKey));
    } catch (e) {
      return null;  // storage refused (a sandboxed frame, private settings)
    }
  }

  function keepPace() {
    try {
      localStorage.setItem(kPaceKey, String(call('starsim_rate')));
    } catch (e) {
      // Not kept; the pace still holds for this page.
    }
  }

  // The URL's setup: the fields as typed, the seed, the pace, a pass limit,
  // and Simulate pressed. Texts go into the fields as a user would type
  // them, whatever they are. Without a pace in the link, the page starts at
  // the pace last chosen here, else at the desktop's.
  function applyUrl() {
    const params = new URLSearchParams(location.search);
    const seed = params.get('seed');
    if (seed !== null) {
      if (/^[0-9]{1,10}$/.test(seed) && Number(seed) <= 4294967295) {
        call('starsim_seed', Number(seed));
      } else {
        showBox('Link', 'seed=' + quoted(seed) + ' is not a seed (a whole number from 0 to 4294967295): the ' +
            'default is used.');
      }
    }
    const rate = params.get('pace');
    const linked = paceValue(rate);
    if (rate !== null && linked === null) {
      showBox('Link', 'pace=' + quoted(rate) + ' is not a pace (0.1 to 10000000 passes per second, or 0 for as ' +
          'fast as possible): the usual pace is used.');
    }
    const usual = storedPace();
    call('starsim_pace', 6, linked !== null ? linked : usual !== null ? usual : call('starsim_default_rate'));
    const passes = params.get('passes');
    if (passes !== null) {
      if (/^[0-9]{1,10}$/.test(passes) && Number(passes) >= 1 && Number(passes) <= 2147483647) {
        passLimit = Number(passes);
        call('starsim_set_pass_limit', passLimit);
      } else {
        showBox('Link', 'passes=' + quoted(passes) + ' is not a number of passes (1 to 2147483647): runs do not ' +
            'stop by themselves.');
      }
    }
    kFields.forEach((param, k) => {
      const text = params.get(param);
      if (text !== null) toolkit().type(control(['Tstars', 'Tiend', 'Tecc', 'Tmcor', 'Tlimit'][k]), text);
    });
    // A lesson by its name, or a setup the link carries, starts by itself.
    const lesson = params.get('setup');
    const data = params.get('setupdata');
    if (lesson !== null) {
      try {
        startLesson(lesson, true);
      } catch (e) {
        showBox('Link', 'setup=' + quoted(lesson) + ' does not open: ' + e.message + '.');
      }
      return Promise.resolve();
    }
    if (data !== null) {
      return unpackSetup(data).then((json) => startSetupText(json, 'Link', true)).catch((e) => {
        showBox('Link', 'setupdata=' + quoted(data) + ' is not a setup this page can start: ' + e.message + '.');
      });
    }
    if (params.get('run') === '1') toolkit().click(control('CommandSimulate'));
    return Promise.resolve();
  }

  // --- commands: the display's keys and menu, the toolbar ----------------

  const paceAction = (code, keep) => () => {
    call('starsim_pace', code, 0);
    if (keep) keepPace();
    toolkit().wake(false);
  };
  const actions = {
    pause: paceAction(1, false),
    step: paceAction(2, false),
    faster: paceAction(3, true),
    slower: paceAction(4, true),
    fullSpeed: paceAction(5, true),
    savePicture: savePicture,
    copyPicture: copyPicture,
    saveRun: saveRun,
    openRun: openRun,
    copyLink: copyLink,
    lessons: showLessons,
    edit: edit,
    startEdited: startEdited,
    saveSetup: saveSetup,
    showWindows: showWindows,
    graphs: () => Module.graphs.show(),
    help: showHelp,
    record: recordCommand,
    // The display's view (web/view.js).
    resetView: () => page.view && page.view.reset(),
    saveView: () => page.view && page.view.shownCanvas().toBlob((blob) => {
      if (blob) download('starsim-view-' + stamp() + '.png', blob);
    }, 'image/png'),
    follow: () => page.view && page.view.follow(),
    zoomIn: () => page.view && page.view.zoomBy(2),
    zoomOut: () => page.view && page.view.zoomBy(0.5),
    nextStar: () => page.view && page.view.next(1),
    previousStar: () => page.view && page.view.next(-1),
    closeStarBox: () => page.view && page.view.closeBox(),
  };

  // The commands as the menu lists them: text, keys, action, disabled.
  function menuItems() {
    const follow = page.view ? page.view.followItem() : {text: 'Follow star', enabled: false};
    const editing = !!(page.editor && page.editor.active());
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
      [isRecording() ? 'Stop recording' : 'Record animation\u2026', 'R', 'record'],
      null,
      ['Save view\u2026', '', 'saveView'],
      ['Zoom in', 'Ctrl++', 'zoomIn'],
      ['Zoom out', 'Ctrl+\u2212', 'zoomOut'],
      ['Reset view', 'Home', 'resetView'],
      [follow.text, 'F', 'follow', !follow.enabled],
      ['Next star', 'N', 'nextStar'],
      ['Previous star', 'Shift+N', 'previousStar'],
      null,
      ['Save run\u2026', 'Ctrl+Shift+S', 'saveRun'],
      ['Open run\u2026', 'Ctrl+O', 'openRun'],
      null,
      ['Lessons\u2026', 'L', 'lessons'],
      [editing ? 'End editing' : 'Edit', 'E', 'edit'],
      ['Start from this setup', editing ? 'Enter' : '', 'startEdited', !editing],
      ['Save setup\u2026', '', 'saveSetup'],
      ['Copy link to this setup', '', 'copyLink'],
      null,
      ['Graphs', 'Ctrl+G', 'graphs'],
      ['Show windows', 'Ctrl+D', 'showWindows'],
      ['Help', 'F1', 'help'],
    ];
  }

  function closeMenu() {
    if (menu) menu.remove();
    menu = null;
  }

  function openMenu(x, y) {
    closeMenu();
    menuOpenedAt = performance.now();
    menu = document.createElement('div');
    menu.className = 'menu';
    menu.setAttribute('role', 'menu');
    menu.setAttribute('aria-label', 'Display Form');
    for (const item of menuItems()) {
      if (!item) {
        const line = document.createElement('hr');
        line.setAttribute('role', 'separator');
        menu.appendChild(line);
        continue;
      }
      const [text, keys, action, disabled] = item;
      const button = document.createElement('button');
      button.type = 'button';
      button.setAttribute('role', 'menuitem');
      button.tabIndex = -1;
      button.dataset.action = action;
      button.disabled = !!disabled;
      if (keys) button.setAttribute('aria-keyshortcuts', keys.replace('Right', 'ArrowRight'));
      const label = document.createElement('span');
      label.textContent = text;
      const shortcut = document.createElement('span');
      shortcut.className = 'keys';
      shortcut.setAttribute('aria-hidden', 'true');
      shortcut.textContent = keys;
      button.appendChild(label);
      button.appendChild(shortcut);
      button.addEventListener('click', () => {
        closeMenu();
        if (canvas) canvas.focus();
        actions[action]();
      });
      menu.appendChild(button);
    }
    menu.addEventListener('keydown', menuKey);
    document.body.appendChild(menu);
    const r = menu.getBoundingClientRect();
    menu.style.left = Math.max(0, Math.min(x, innerWidth - r.width - 2)) + 'px';
    menu.style.top = Math.max(0, Math.min(y, innerHeight - r.height - 2)) + 'px';
    menu.querySelector('button:not([disabled])').focus();
  }

  // Arrows move through the menu's items (round at either end), Home and
  // End go to the first and last, Escape and Tab close it.
  function menuKey(e) {
    const items = [...menu.querySelectorAll('button:not([disabled])')];
    const at = items.indexOf(document.activeElement);
    let next = null;
    if (e.key === 'ArrowDown') next = (at + 1) % items.length;
    else if (e.key === 'ArrowUp') next = (at + items.length - 1) % items.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = items.length - 1;
    else if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      e.stopPropagation();
      closeMenu();
      if (canvas) canvas.focus();
      return;
    }
    if (next === null) return;
    e.preventDefault();
    items[next].focus();
  }

  // The display's keys, as the desktop's; Shift+F10 and the context-menu
  // key open its menu.
  function displayKey(e) {
    const ctrl = e.ctrlKey || e.metaKey;
    if ((e.key === 'F10' && e.shiftKey && !ctrl) || e.key === 'ContextMenu') {
      e.preventDefault();
      const r = canvas.getBoundingClientRect();
      openMenu(r.left + 16, r.top + 16);
      return;
    }
    let action = null;
    if (ctrl && e.shiftKey && (e.key === 'S' || e.key === 's')) action = 'saveRun';
    else if (ctrl && !e.shiftKey && (e.key === 's' || e.key === 'S')) action = 'savePicture';
    else if (ctrl && (e.key === 'c' || e.key === 'C')) action = 'copyPicture';
    else if (ctrl && (e.key === 'o' || e.key === 'O')) action = 'openRun';
    // + and - are the pace's: the zoom takes Ctrl with them (the browser's
    // own zoom keeps Ctrl+0 and works everywhere else on the page).
    else if (ctrl && !e.altKey && (e.key === '+' || e.key === '=')) action = 'zoomIn';
    else if (ctrl && !e.altKey && (e.key === '-' || e.key === '\u2212' || e.key === '_')) action = 'zoomOut';
    else if (ctrl || e.altKey) return;
    else if (e.key === ' ') action = 'pause';
    else if (e.key === 'ArrowRight') action = 'step';
    else if (e.key === '+' || e.key === '=') action = 'faster';
    else if (e.key === '-' || e.key === '\u2212') action = 'slower';
    else if (e.key === '0') action = 'fullSpeed';
    else if (e.key === 'Home') action = 'resetView';
    else if ((e.key === 'f' || e.key === 'F') && page.view) action = 'follow';
    else if (e.key === 'n' || e.key === 'N') action = e.shiftKey ? 'previousStar' : 'nextStar';
    else if ((e.key === 'l' || e.key === 'L') && !e.shiftKey) action = 'lessons';
    else if ((e.key === 'e' || e.key === 'E') && !e.shiftKey) action = 'edit';
    else if (e.key === 'r' || e.key === 'R') action = 'record';
    else if (e.key === 'Escape' && !menu) action = 'closeStarBox';
    if (!action) return;
    e.preventDefault();
    actions[action]();
  }

  // A finger held still on the display opens its menu, as a right-click
  // does; moving it (scrolling the page) or lifting it sooner does not.
  function longPress(target) {
    let press = null;
    const cancel = () => {
      if (press) clearTimeout(press.timer);
      press = null;
    };
    target.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'mouse') return;
      cancel();
      const x = e.clientX, y = e.clientY;
      press = {x: x, y: y, timer: setTimeout(() => {
        press = null;
        openMenu(x, y);
      }, kLongPressMs)};
    });
    target.addEventListener('pointermove', (e) => {
      if (press && Math.hypot(e.clientX - press.x, e.clientY - press.y) > 10) cancel();
    });
    for (const end of ['pointerup', 'pointercancel', 'pointerleave']) target.addEventListener(end, cancel);
  }

  // --- the toolbar -----------------------------------------------------

  // Icons drawn in the page's own strokes (no font needed), 24 x 24.
  const kIcons = {
    pause: '<path class="solid" d="M6 5h4v14H6zM14 5h4v14h-4z"/>',
    resume: '<path class="solid" d="M7 4l13 8-13 8z"/>',
    step: '<path class="solid" d="M4 4l11 8-11 8zM16 4h4v16h-4z"/>',
    slower: '<path d="M5 12h14"/>',
    faster: '<path d="M5 12h14M12 5v14"/>',
    fullSpeed: '<path class="solid" d="M2 5l10 7-10 7zM12 5l10 7-10 7z"/>',
    savePicture: '<rect x="2" y="3" width="14" height="12" rx="1"/><path d="M2 12l4-4 3 3 2-2 5 5"/>' +
        '<path d="M19 11v10M15.5 17.5L19 21l3.5-3.5"/>',
    copyPicture: '<rect x="8" y="8" width="13" height="13" rx="1"/><path d="M16 4H4v12"/>' +
        '<path d="M8 18l4-4 3 3 2-2 4 4"/>',
    saveRun: '<path d="M12 3v11M7 9.5l5 5 5-5M4 16v5h16v-5"/>',
    openRun: '<path d="M3 6h6l2 2h10v11H3z"/><path d="M12 17v-6M9.5 13.5L12 11l2.5 2.5"/>',
    copyLink: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7L11.5 6.8"/>' +
        '<path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.5-1.5"/>',
    showWindows: '<rect x="2" y="8" width="13" height="12" rx="1"/><path d="M2 11.5h13"/>' +
        '<path d="M7 8V4h15v12h-7M7 7.5h15"/>',
    graphs: '<path d="M3 3v18h18"/><path d="M7 15l4-5 3 3 6-7"/>',
    lessons: '<path d="M3 5c3-1.5 6-1.5 9 .5 3-2 6-2 9-.5v14c-3-1.5-6-1.5-9 .5-3-2-6-2-9-.5z"/><path d="M12 5.5v14"/>',
    edit: '<circle cx="6" cy="17" r="2.5"/><path d="M8 15l8-8M12.5 7H16v3.5"/><circle class="solid" cx="17" cy="5" r="1.5"/>' +
        '<path d="M14 21l6.5-6.5-2-2L12 19z"/>',
    resetView: '<rect x="3" y="3" width="18" height="18" rx="1"/><path d="M7 12h10M12 7v10"/>' +
        '<circle cx="12" cy="12" r="3"/>',
    record: '<circle cx="12" cy="12" r="9"/><circle class="solid rec" cx="12" cy="12" r="5"/>',
    zoomIn: '<circle cx="10" cy="10" r="7"/><path d="M15 15l6.5 6.5M6.5 10h7M10 6.5v7"/>',
    zoomOut: '<circle cx="10" cy="10" r="7"/><path d="M15 15l6.5 6.5M6.5 10h7"/>',
    help: '<circle cx="12" cy="12" r="9.5"/><path d="M9 9.5a3 3 0 1 1 4 2.8c-.7.3-1 .8-1 1.5v.7"/>' +
        '<path class="solid" d="M10.8 16.6h2.4V19h-2.4z"/>',
  };

  // The toolbar's commands in their order: the menu's, with the pace shown
  // between Slower and Faster.
  const kToolbar = ['pause', 'step', 'slower', 'pace', 'faster', 'fullSpeed', '|', 'savePicture', 'copyPicture',
    'record', 'zoomIn', 'zoomOut', 'resetView', 'saveRun', 'openRun', '|', 'lessons', 'edit', 'copyLink', '|',
    'graphs', 'showWindows', 'help'];

  // Shorter words beside a few icons, so that the names fit where there is
  // room for them (a 1920 px screen); the button's name and tooltip keep
  // the menu's.
  const kToolbarText = {step: 'Step', fullSpeed: 'Fastest', resetView: 'Reset', copyLink: 'Copy link',
    showWindows: 'Windows'};

  function buildToolbar() {
    toolbar = document.getElementById('toolbar');
    for (const action of kToolbar) {
      if (action === '|') {
        const line = document.createElement('span');
        line.className = 'separator';
        line.setAttribute('role', 'separator');
        line.setAttribute('aria-orientation', 'vertical');
        toolbar.appendChild(line);
        continue;
      }
      if (action === 'pace') {
        const shown = document.createElement('span');
        shown.id = 'pace';
        shown.className = 'pace';
        shown.title = 'The pace: passes per second';
        toolbar.appendChild(shown);
        continue;
      }
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'tool';
      button.dataset.action = action;
      button.tabIndex = -1;
      button.innerHTML = '<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false"></svg>' +
          '<span class="text"></span>';
      button.addEventListener('click', () => {
        closeMenu();
        actions[action]();
      });
      toolbar.appendChild(button);
    }
    toolbar.firstElementChild.tabIndex = 0;
    // One stop for Tab; the arrows move along the buttons.
    toolbar.addEventListener('keydown', (e) => {
      const buttons = [...toolbar.querySelectorAll('button:not([disabled])')];
      const at = buttons.indexOf(document.activeElement);
      let next = null;
      if (e.key === 'ArrowRight' || e.key === 'ArrowDown') next = (at + 1) % buttons.length;
      else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') next = (at + buttons.length - 1) % buttons.length;
      else if (e.key === 'Home') next = 0;
      else if (e.key === 'End') next = buttons.length - 1;
      if (next === null || at < 0) return;
      e.preventDefault();
      rove(buttons[next]);
    });
    toolbar.addEventListener('focusin', (e) => {
      if (e.target.classList.contains('tool')) rove(e.target, false);
    });
    toolbar.hidden = false;
    namesOnLongPress();
    updateToolbar();
    nameWhereRoom();
    addEventListener('resize', nameWhereRoom);
    document.fonts.ready.then(nameWhereRoom);
  }

  // Height from which the toolbar may take a second row for its names.
  const kTallScreen = 1000;

  // The buttons carry their names beside their icons where the toolbar has
  // room for them: where it takes no more rows with them than without, or,
  // on a screen tall enough that a second row costs the windows nothing
  // they need, two rows.
  function nameWhereRoom() {
    // Rows counted by the buttons' tops: the pace's text and the separators
    // sit at other heights within a row.
    const rows = () => new Set([...toolbar.querySelectorAll('button')]
        .map((e) => Math.round(e.getBoundingClientRect().top))).size;
    const pace = document.getElementById('pace');
    const text = pace.textContent;
    // Measured with the pace's usual words, whatever a note says now.
    pace.textContent = '1,000,000 passes/s';
    toolbar.classList.remove('named');
    const plain = rows();
    toolbar.classList.add('named');
    const named = rows();
    pace.textContent = text;
    toolbar.classList.toggle('named', named <= plain || (named <= 2 && innerHeight >= kTallScreen));
    queueLayout();
  }

  // On a touch screen, where there are no tooltips, a finger held on a
  // button shows its name; lifting it then does not press the button.
  function namesOnLongPress() {
    let press = null;
    let name = null;
    let swallowClickUntil = 0;
    const hide = () => {
      if (name) name.remove();
      name = null;
    };
    const cancel = () => {
      if (press) clearTimeout(press.timer);
      press = null;
    };
    toolbar.addEventListener('pointerdown', (e) => {
      // A new press is no lifting of a held one.
      swallowClickUntil = 0;
      const button = e.target.closest('.tool');
      if (e.pointerType === 'mouse' || !button) return;
      cancel();
      hide();
      press = {x: e.clientX, y: e.clientY, held: false, timer: setTimeout(() => {
        press.held = true;
        name = document.createElement('div');
        name.className = 'tool-name';
        name.setAttribute('aria-hidden', 'true');  // the button's own name says it
        name.textContent = button.getAttribute('aria-label');
        document.body.appendChild(name);
        const r = button.getBoundingClientRect();
        const w = name.offsetWidth;
        name.style.left = Math.max(2, Math.min(r.left + r.width / 2 - w / 2, innerWidth - w - 2)) + 'px';
        name.style.top = r.bottom + 6 + 'px';
      }, kLongPressMs)};
    });
    toolbar.addEventListener('pointermove', (e) => {
      if (press && !press.held && Math.hypot(e.clientX - press.x, e.clientY - press.y) > 10) cancel();
    });
    for (const type of ['pointerup', 'pointercancel']) {
      toolbar.addEventListener(type, () => {
        if (press && press.held) {
          swallowClickUntil = performance.now() + 600;
          setTimeout(hide, 1500);
        }
        cancel();
      });
    }
    toolbar.addEventListener('click', (e) => {
      if (performance.now() >= swallowClickUntil) return;
      swallowClickUntil = 0;
      e.preventDefault();
      e.stopPropagation();
    }, true);
    // A held finger is no right-click here.
    toolbar.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  // The button that Tab reaches in the toolbar: the one last used.
  function rove(button, focus = true) {
    for (const b of toolbar.querySelectorAll('.tool')) b.tabIndex = b === button ? 0 : -1;
    if (focus) button.focus();
  }

  // Each button is named by the menu item's text and says its keys; Pause
  // turns into Resume, and As fast as possible is greyed while it holds.
  function updateToolbar() {
    if (!toolbar) return;
    const items = new Map(menuItems().filter((i) => i).map((i) => [i[2], i]));
    for (const button of toolbar.querySelectorAll('.tool')) {
      const [text, keys, , disabled] = items.get(button.dataset.action);
      const icon = button.dataset.action === 'pause' && pace.paused ? 'resume' : button.dataset.action;
      if (button.dataset.icon !== icon) {
        button.dataset.icon = icon;
        button.querySelector('svg').innerHTML = kIcons[icon];
      }
      // Record's name beside its icon is short too; while it records, the
      // button stops it and says so.
      const shortName = {record: isRecording() ? 'Stop recording' : 'Record'}[button.dataset.action];
      button.querySelector('.text').textContent =
          shortName || kToolbarText[button.dataset.action] || text.replace(/\u2026$/, '');
      button.setAttribute('aria-label', text);
      button.title = keys ? text + ' (' + keys + ')' : text;
      if (keys) button.setAttribute('aria-keyshortcuts', keys.replace('Right', 'ArrowRight'));
      button.disabled = ended || !!disabled;
    }
    // A disabled button cannot be Tab's stop: the first one then is.
    if (!toolbar.querySelector('.tool[tabindex="0"]:not([disabled])')) {
      const first = toolbar.querySelector('.tool:not([disabled])');
      if (first) rove(first, false);
    }
    if (!note) document.getElementById('pace').textContent = pace.rate;
  }

  // The display's words for those who cannot see it: the pass and the
  // stars, once a second and at every change of pace or pause.
  function describeDisplay() {
    if (!canvas || !Module.calledRun) return;
    canvas.setAttribute('aria-label', 'Display Form. ' + UTF8ToString(call('starsim_display_text')));
  }

  function setUp() {
    document.getElementById('loading').hidden = true;
    // Shown with the windows: while the page loads, the bar stands alone.
    document.getElementById('hint').hidden = false;
    FS.mkdir('/upload');
    FS.chdir('/upload');
    const t = toolkit();
    displayWindow = t.windows[call('starsim_display_window')];
    displayFrame = displayWindow.frame;
    canvas = displayWindow.canvas;
    overlay = document.createElement('div');
    overlay.className = 'overlay';
    overlay.setAttribute('aria-hidden', 'true');
    displayWindow.client.appendChild(overlay);
    t.nameFields();
    buildToolbar();
    page.paceChanged(pace.text, pace.rate, pace.paused, pace.paced);
    displayFrame.addEventListener('keydown', displayKey);
    displayFrame.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      // A long press that already opened the menu, or the menu key.
      if (menu && performance.now() - menuOpenedAt < 1000) return;
      openMenu(e.clientX, e.clientY);
    });
    longPress(canvas);
    for (const button of document.querySelectorAll('#editbar [data-action]')) {
      button.addEventListener('click', () => actions[button.dataset.action]());
    }
    askBeforeEnding(t.windows[0]);
    document.addEventListener('pointerdown', (e) => {
      if (menu && !menu.contains(e.target)) closeMenu();
    }, true);
    document.addEventListener('keydown', (e) => {
      const ctrl = e.ctrlKey || e.metaKey;
      if (e.key === 'F1') {
        e.preventDefault();
        if (!ended) showHelp();
      } else if (ctrl && !e.shiftKey && !e.altKey && (e.key === 'd' || e.key === 'D')) {
        e.preventDefault();
        if (!ended) showWindows();
      } else if (ctrl && !e.shiftKey && !e.altKey && (e.key === 'g' || e.key === 'G')) {
        e.preventDefault();
        if (!ended) actions.graphs();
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
    addEventListener('resize', queueLayout);
    setInterval(describeDisplay, 1000);
    layout();
    if (t.focusAtStart) t.focusAtStart.focus();
    showWelcome();
    applyUrl().then(() => {
      window.starsim.ready = true;
    });
    // When the windows first reach the screen, for measurements.
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('starsim-first-frame')));
  }
  Module.postRun.push(setUp);

  // What the page's other windows (graphs.js) build on.
  page.tools = {pageWindow: pageWindow, showBox: showBox, download: download, stamp: stamp,
    keepOnScreen: keepOnScreen};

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
    // Whether clicks, keys or typed texts are queued for the program and not
    // yet taken: a Simulate just clicked has not started its run until this
    // is false, so "the run has ended" is !running() && !waiting().
    waiting: () => toolkit().queue.length > 0,
    // The same JSON text starsim-batch --dump writes for the same run.
    dump: () => UTF8ToString(call('starsim_dump')),
    // The picture as base64 PNG, the same bytes as starsim-batch --png.
    png: () => base64(pngBytes()),
    // Records as Record does (a frame every `every` passes at `fps`
    // frames a second; `limit`: the bytes kept at most, 0 the page's own);
    // false when refused. Stopped by stopRecording() or the run's end.
    record: (every, fps, limit = 0) => startRecording(every, fps, limit),
    stopRecording: () => stopRecording(),
    isRecording: () => isRecording(),
    // The last recorded file as base64 (null before one was made).
    recording: () => (lastRecording ? base64(lastRecording) : null),
    // The run as a snapshot file's text (Save run); throws when there is no
    // run to save.
    snapshot: () => snapshotText(),
    // The link Copy link to this setup gives (a promise: a setup in a link
    // is packed asynchronously); null for a setup too large for a link.
    link: () => setupLinkNow(),
    // The built-in lessons: [{name, title, description}], in teaching order.
    lessons: () => lessons(),
    // Starts a lesson by its name, or a run from a setup's text (CSV or
    // JSON), as Open does; throws with the reason when refused (the run
    // going on then goes on).
    startLesson: (name) => startLesson(name, true),
    startSetup: (text) => startSetupText(text, 'Open setup', true),
    // The current setup as JSON text: the stars being edited, else the
    // run's as they stand (going on, or the last); throws when there is none.
    setup: () => currentSetup(),
    // Whether the editor is on, and how long (ms) it takes to draw once.
    editing: () => page.editor.active(),
    editorDrawTime: () => page.editor.drawNow(),
  };
})();
