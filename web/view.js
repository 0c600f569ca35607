// The display's view in the page: the wheel and a pinch zoom around the
// pointer (1x to 64x), Ctrl+plus and Ctrl+minus (and the toolbar) about the
// centre, a drag pans, Home and Reset view return to the picture; a star
// chosen (a click on it, N and Shift+N, a cell of the table window) gets a
// box that tells what it is, stands beside it within the display and moves
// with it, and Follow keeps it at the centre. The view is the program's
// (web/page_view.cpp): drawn at the screen's resolution into a canvas over
// the picture's, which stays as the run plots it.
'use strict';

(function() {
  const page = Module.page;
  const call = (name, ...args) => Module['_' + name](...args);
  // A click may wobble by a few pixels; beyond that it is a drag.
  const kDragStart = 4;
  let canvas = null;
  let tip = null;
  let following = false;

  const view = {
    note: () => (Module.calledRun ? UTF8ToString(call('starsim_view_note')) : ''),
    reset: () => {
      following = false;
      call('starsim_view_reset');
      changed();
    },
    // Follows the star chosen, or stops following (F, the menu, the box).
    follow: () => {
      const now = call('starsim_view_follow') === 1;
      if (now) hideTip();
      if (now && !following) requestAnimationFrame(tick);
      following = now;
      changed();
    },
    // The menu's item for it: its text and whether it can be chosen.
    followItem: () => (Module.calledRun ? {text: UTF8ToString(call('starsim_view_follow_item')),
      enabled: call('starsim_view_follow_enabled') === 1} : {text: 'Follow star', enabled: false}),
    // The next star by slot (1) or the one before (-1).
    next: (step) => {
      showTip(UTF8ToString(call('starsim_view_next', step)));
      changed();
    },
    // The star of a slot (a cell of the table window).
    choose: (slot) => {
      showTip(UTF8ToString(call('starsim_view_choose', slot)));
      changed();
    },
    // The star's box goes (Escape); the star stays chosen for F.
    closeBox: () => hideTip(),
    // Zooms by `factor` about the centre: a followed star stays followed.
    zoomBy: (factor) => {
      const r = canvas.getBoundingClientRect();
      call('starsim_view_zoom', r.width / 2, r.height / 2, factor);
      changed();
    },
    scale: () => call('starsim_view_scale'),
    shown: () => call('starsim_view_shown') === 1,
    // What the view shows, at its resolution (Save view): its own canvas,
    // or the picture's while it is the picture itself.
    shownCanvas: () => {
      const own = canvas.parentElement.querySelector('canvas.view');
      return view.shown() && own ? own : canvas;
    },
  };
  page.view = view;

  function changed() {
    if (page.viewChanged) page.viewChanged();
  }

  // The star followed stays at the centre, once a frame, until it merges,
  // leaves the run, or the user drags the view.
  function tick() {
    if (!following) return;
    if (!call('starsim_view_tick')) {
      following = false;
      changed();
      return;
    }
    requestAnimationFrame(tick);
  }

  // The canvas's size on the page and the screen's pixels per CSS pixel.
  function sizeChanged() {
    if (!canvas || !Module.calledRun) return;
    const r = canvas.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return;
    call('starsim_view_window', r.width, r.height, devicePixelRatio || 1);
    changed();
  }

  function at(e) {
    const r = canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  function hideTip() {
    if (tip) tip.remove();
    tip = null;
  }

  // The chosen star's box: its words and a Follow button. `text` "" (no
  // star) takes it away.
  function showTip(text) {
    if (!text) {
      hideTip();
      return;
    }
    if (!tip) {
      tip = document.createElement('div');
      tip.className = 'star-tip';
      tip.setAttribute('role', 'status');
      const words = document.createElement('span');
      const follow = document.createElement('button');
      follow.type = 'button';
      follow.textContent = 'Follow';
      follow.title = 'Keep the star at the centre of the view (F)';
      follow.addEventListener('click', view.follow);
      tip.append(words, follow);
      canvas.parentElement.appendChild(tip);
      requestAnimationFrame(track);
    }
    // Said once when chosen; its moving numbers are not read out at every
    // frame (below).
    tip.setAttribute('aria-live', 'polite');
    tip.firstChild.textContent = text;
    placeTip();
  }

  // Beside its star, within the display, as the program places it (the
  // desktop's rule): moved with the star once a frame, hidden while the
  // star is out of view, gone once it merged or left the run.
  function placeTip() {
    const text = UTF8ToString(call('starsim_view_box'));
    if (!text) {
      hideTip();
      return;
    }
    const words = tip.firstChild;
    if (words.textContent !== text) {
      tip.setAttribute('aria-live', 'off');
      words.textContent = text;
    }
    const left = call('starsim_view_box_left', tip.offsetWidth, tip.offsetHeight);
    const top = call('starsim_view_box_top', tip.offsetWidth, tip.offsetHeight);
    if (Number.isNaN(left) || Number.isNaN(top)) {
      tip.style.visibility = 'hidden';
      return;
    }
    tip.style.visibility = '';
    tip.style.left = left + 'px';
    tip.style.top = top + 'px';
  }

  function track() {
    if (!tip) return;
    placeTip();
    requestAnimationFrame(track);
  }

  function setUp() {
    canvas = Module.toolkit.windows[call('starsim_display_window')].canvas;
    // Pinches and drags on the display move the view, not the page.
    canvas.style.touchAction = 'none';
    const pointers = new Map();
    let pinch = null;
    let press = null;
    // A finger held long opens the display's menu (page.js), under the
    // finger: the click its lifting makes (the display takes the touch
    // itself, so the browser does not drop it) must not choose an item.
    const kHeld = 450;
    let swallowClickUntil = 0;
    document.addEventListener('click', (e) => {
      if (performance.now() >= swallowClickUntil) return;
      swallowClickUntil = 0;
      e.preventDefault();
      e.stopPropagation();
    }, true);

    canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      // A notch (100 pixels in most browsers) zooms by the square root of 2.
      const lines = e.deltaMode === 1 ? e.deltaY / 3 : e.deltaMode === 2 ? e.deltaY * 10 : e.deltaY / 100;
      if (!lines) return;
      const [x, y] = at(e);
      call('starsim_view_zoom', x, y, Math.pow(2, -lines / 2));
      changed();
    }, {passive: false});

    canvas.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      pointers.set(e.pointerId, at(e));
      if (pointers.size === 1) {
        press = {start: at(e), last: at(e), dragging: false, since: performance.now(), touch: e.pointerType !== 'mouse'};
      } else if (pointers.size === 2) {
        press = null;
        const [a, b] = [...pointers.values()];
        pinch = {distance: Math.hypot(a[0] - b[0], a[1] - b[1]), middle: [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2]};
      }
    });
    canvas.addEventListener('pointermove', (e) => {
      if (!pointers.has(e.pointerId)) return;
      pointers.set(e.pointerId, at(e));
      if (pinch && pointers.size === 2) {
        const [a, b] = [...pointers.values()];
        const distance = Math.hypot(a[0] - b[0], a[1] - b[1]);
        const middle = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
        call('starsim_view_pan', middle[0] - pinch.middle[0], middle[1] - pinch.middle[1]);
        if (pinch.distance > 0 && distance > 0) call('starsim_view_zoom', middle[0], middle[1], distance / pinch.distance);
        pinch = {distance: distance, middle: middle};
        following = false;
        changed();
        return;
      }
      if (!press) return;
      const p = at(e);
      if (!press.dragging && Math.abs(p[0] - press.start[0]) + Math.abs(p[1] - press.start[1]) <= kDragStart) return;
      press.dragging = true;
      call('starsim_view_pan', p[0] - press.last[0], p[1] - press.last[1]);
      press.last = p;
      if (following) {
        following = false;
      }
      changed();
    });
    const end = (e) => {
      if (!pointers.delete(e.pointerId)) return;
      if (pointers.size < 2) pinch = null;
      if (e.type !== 'pointerup' || !press || press.dragging) {
        if (pointers.size === 0) press = null;
        return;
      }
      const [x, y] = at(e);
      const held = press.touch && performance.now() - press.since >= kHeld;
      press = null;
      if (held) {
        swallowClickUntil = performance.now() + 500;
        return;
      }
      showTip(UTF8ToString(call('starsim_view_pick', x, y)));
    };
    for (const type of ['pointerup', 'pointercancel']) canvas.addEventListener(type, end);
    // A cell of the table window chooses its slot's star: a click into it,
    // or Tab. The cell stays the window's own (text, colours, typing).
    const table = Module.toolkit.windows[call('starsim_table_window')].frame;
    const chooseCell = (e) => {
      const id = /^control-(\d+)$/.exec(e.target.id || '');
      const slot = id ? call('starsim_table_slot', Number(id[1])) : -1;
      if (slot >= 0) view.choose(slot);
    };
    table.addEventListener('focusin', chooseCell);
    table.addEventListener('click', chooseCell);
    // Shown, laid out at another scale, or the browser zoomed.
    new ResizeObserver(sizeChanged).observe(canvas);
    addEventListener('resize', sizeChanged);
    sizeChanged();
  }
  Module.postRun.push(setUp);
})();
