// The page's setup editor: the stars a run will start from, put on the
// display by mouse, touch and keyboard. A click or tap adds a star, a drag
// moves one (from empty space: the view), a drag from the handle at the tip of the chosen star's
// velocity arrow sets its velocity, a long press (or a right-click, or M)
// opens the star's box (mass, delete); the arrow keys move the chosen star,
// N and Shift+N choose another, [ and ] halve and double its mass, Delete
// removes it (the central star, slot 0, can be moved and weighed, not
// removed). The stars are the editor's until Start: they then go to the
// program as a setup's text, which it reads and checks like a file
// (web/page.cpp), so a run from the editor is a run from that setup.
//
// The editor draws over the display, through its view (zoomed, panned):
// relative to where the central star stood when editing began, as a run
// plots relative to the central star.
'use strict';

(function() {
  const page = Module.page;
  const call = (name, ...args) => Module['_' + name](...args);
  // A velocity's arrow is the way the star goes in this many units of time.
  const kArrowTime = 2;
  // The chosen star's handle stands at least this far (CSS pixels) from it,
  // so that a star at rest can be given a velocity.
  const kHandleLeast = 16;
  // How near (CSS pixels) a pointer must come to a star or a handle, by
  // mouse and by finger.
  const kReachMouse = 8;
  const kReachTouch = 18;
  const kDragStart = 4;
  const kLongPressMs = 500;
  const kMostStars = 1001;

  let ed = null;

  // The view's mapping from the picture to the canvas (CSS pixels).
  function mapping() {
    const m = [0, 1, 2, 3, 4, 5, 6].map((k) => call('starsim_view_map', k));
    return {k: m[0], cx: m[1], cy: m[2], ww: m[3], wh: m[4], pw: m[5], ph: m[6]};
  }

  // A star's place in the canvas, and back. Stars are placed relative to
  // where the central star stood when editing began, the picture centred
  // there.
  function toCanvas(m, x, y) {
    const px = x - ed.ox + ed.setup.width / 2;
    const py = ed.setup.height / 2 - (y - ed.oy);
    return [(px - m.cx) * m.k + m.ww / 2, (py - m.cy) * m.k + m.wh / 2];
  }

  // A point placed by the pointer lands on the finest grid of picture
  // pixels split in halves that a CSS pixel still tells apart, so that the
  // numbers stay short (and a link compact).
  function snap(m, value) {
    const grid = Math.pow(2, Math.max(0, Math.ceil(Math.log2(m.k))));
    return Math.round(value * grid) / grid;
  }

  function fromCanvas(m, cx, cy) {
    const px = (cx - m.ww / 2) / m.k + m.cx;
    const py = (cy - m.wh / 2) / m.k + m.cy;
    return [snap(m, px - ed.setup.width / 2 + ed.ox), snap(m, ed.setup.height / 2 - py + ed.oy)];
  }

  // Where the chosen star's handle stands: the arrow's tip, or at least
  // kHandleLeast from the star (to its right while it is at rest).
  function handleAt(m, i) {
    const s = ed.stars[i];
    const [sx, sy] = toCanvas(m, s[0], s[1]);
    let dx = s[2] * kArrowTime * m.k;
    let dy = -s[3] * kArrowTime * m.k;
    const length = Math.hypot(dx, dy);
    if (length < kHandleLeast) {
      if (length > 0) {
        dx *= kHandleLeast / length;
        dy *= kHandleLeast / length;
      } else {
        dx = kHandleLeast;
        dy = 0;
      }
    }
    return [sx + dx, sy + dy];
  }

  // --- drawing ---------------------------------------------------------

  let drawQueued = false;
  function queueDraw() {
    if (drawQueued || !ed) return;
    drawQueued = true;
    requestAnimationFrame(() => {
      drawQueued = false;
      draw();
    });
  }

  function fitCanvas() {
    const shown = ed.display;
    const c = ed.canvas;
    c.style.left = shown.offsetLeft + 'px';
    c.style.top = shown.offsetTop + 'px';
    c.style.width = shown.offsetWidth + 'px';
    c.style.height = shown.offsetHeight + 'px';
    const ratio = devicePixelRatio || 1;
    const w = Math.max(1, Math.round(shown.offsetWidth * ratio));
    const h = Math.max(1, Math.round(shown.offsetHeight * ratio));
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
  }

  // The stars as dots (the central star larger), every velocity as a line
  // from its star, the chosen star ringed with its arrow's handle.
  function draw() {
    if (!ed) return;
    fitCanvas();
    const c = ed.canvas;
    const g = c.getContext('2d');
    const ratio = c.width / Math.max(1, ed.display.offsetWidth);
    const m = mapping();
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = '#0b1020';
    g.fillRect(0, 0, c.width, c.height);
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    // The picture's edges, where the run's display ends.
    const [x0, y0] = [(0 - m.cx) * m.k + m.ww / 2, (0 - m.cy) * m.k + m.wh / 2];
    g.strokeStyle = '#3a4766';
    g.lineWidth = 1;
    g.strokeRect(x0 + 0.5, y0 + 0.5, ed.setup.width * m.k - 1, ed.setup.height * m.k - 1);
    const at = ed.stars.map((s) => toCanvas(m, s[0], s[1]));
    g.beginPath();
    for (let i = 0; i < at.length; ++i) {
      const s = ed.stars[i];
      if (s[2] === 0 && s[3] === 0) continue;
      g.moveTo(at[i][0], at[i][1]);
      g.lineTo(at[i][0] + s[2] * kArrowTime * m.k, at[i][1] - s[3] * kArrowTime * m.k);
    }
    g.strokeStyle = 'rgba(95, 168, 255, 0.6)';
    g.stroke();
    // Ordinary stars as small squares; heavier ones (a second sun, a
    // planet) as discs growing with their mass.
    const ordinary = 1 / (ed.setup.mcor > 0 ? ed.setup.mcor : 1);
    g.beginPath();
    for (let i = 1; i < at.length; ++i) {
      if (!(ed.stars[i][4] > 4 * ordinary)) g.rect(at[i][0] - 1.5, at[i][1] - 1.5, 3, 3);
    }
    g.fillStyle = '#ffffff';
    g.fill();
    g.beginPath();
    for (let i = 1; i < at.length; ++i) {
      const heavier = ed.stars[i][4] / ordinary;
      if (!(heavier > 4)) continue;
      const r = Math.min(5, 1 + Math.log10(heavier) * 1.3);
      g.moveTo(at[i][0] + r, at[i][1]);
      g.arc(at[i][0], at[i][1], r, 0, 2 * Math.PI);
    }
    g.fill();
    g.beginPath();
    g.arc(at[0][0], at[0][1], 5, 0, 2 * Math.PI);
    g.fillStyle = '#ffd35c';
    g.fill();
    if (ed.selected !== null && ed.selected < at.length) {
      const [sx, sy] = at[ed.selected];
      const [hx, hy] = handleAt(m, ed.selected);
      g.strokeStyle = '#ff6b5f';
      g.lineWidth = 2;
      g.beginPath();
      g.arc(sx, sy, 8, 0, 2 * Math.PI);
      g.stroke();
      g.beginPath();
      g.moveTo(sx, sy);
      g.lineTo(hx, hy);
      g.stroke();
      g.beginPath();
      g.arc(hx, hy, 5, 0, 2 * Math.PI);
      g.fillStyle = '#ff6b5f';
      g.fill();
    }
    ed.drawn = performance.now();
    say();
  }

  // A number as the editor's line shows it: to two decimals.
  const shortly = (v) => String(Math.round(v * 100) / 100);

  // The editor's line: what is chosen, and what to do. One line, whatever
  // it says: the display under it never moves under a finger.
  function say() {
    const s = ed.selected !== null ? ed.stars[ed.selected] : null;
    const count = ed.stars.length - 1;
    const stars = count + (count === 1 ? ' star' : ' stars') + ' around the central star';
    ed.status.textContent = s ?
      (ed.selected === 0 ? 'Central star' : 'Star ' + ed.selected) + ': mass ' + s[4] + ', at (' + shortly(s[0]) +
        ', ' + shortly(s[1]) + '), velocity (' + shortly(s[2]) + ', ' + shortly(s[3]) + ') \u00b7 ' + stars :
      'Click or tap to add a star \u00b7 ' + stars;
  }

  // --- changes ---------------------------------------------------------

  function changed() {
    queueDraw();
  }

  function choose(i) {
    ed.selected = i;
    changed();
  }

  // The star (its slot) or the chosen star's handle under a canvas point.
  function hit(m, cx, cy, reach) {
    if (ed.selected !== null) {
      const [hx, hy] = handleAt(m, ed.selected);
      if (Math.hypot(hx - cx, hy - cy) <= reach) return {handle: ed.selected};
    }
    let best = null;
    let bestDistance = reach;
    for (let i = ed.stars.length - 1; i >= 0; --i) {
      const [sx, sy] = toCanvas(m, ed.stars[i][0], ed.stars[i][1]);
      const d = Math.hypot(sx - cx, sy - cy);
      if (d <= bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    return best === null ? null : {star: best};
  }

  function addStar(x, y) {
    if (ed.stars.length >= kMostStars) {
      page.tools.showBox('Edit', 'A setup holds at most 1000 stars around the central star.');
      return;
    }
    // As heavy as the star added last, or an ordinary star.
    const mass = ed.stars.length > 1 ? ed.stars[ed.stars.length - 1][4] : 1 / (ed.setup.mcor > 0 ? ed.setup.mcor : 1);
    ed.stars.push([x, y, 0, 0, mass]);
    choose(ed.stars.length - 1);
  }

  function removeStar(i) {
    if (i === null || i === 0) return;
    ed.stars.splice(i, 1);
    choose(ed.stars.length > 1 ? Math.min(i, ed.stars.length - 1) : null);
  }

  function setMass(i, mass) {
    if (!(Number.isFinite(mass) && mass > 0 && mass <= 1e50)) return false;
    ed.stars[i][4] = mass;
    changed();
    return true;
  }

  // The star's box: its mass (typed), Delete (not for the central star).
  let starBox = null;
  function openStarBox(i) {
    if (starBox) starBox.close();
    choose(i);
    const w = page.tools.pageWindow(i === 0 ? 'Central star' : 'Star ' + i, 260, 'star-editor');
    starBox = w;
    const label = document.createElement('label');
    label.textContent = 'Mass ';
    const input = document.createElement('input');
    input.type = 'text';
    input.inputMode = 'decimal';
    input.value = String(ed.stars[i][4]);
    input.setAttribute('aria-describedby', w.frame.getAttribute('aria-labelledby'));
    label.appendChild(input);
    const problem = document.createElement('div');
    problem.className = 'details';
    const actions = document.createElement('div');
    actions.className = 'actions';
    const set = document.createElement('button');
    set.type = 'button';
    set.textContent = 'Set mass';
    const apply = () => {
      if (!ed) return;
      if (setMass(i, Number(input.value.trim()))) {
        w.close();
        ed.canvas.focus();
      } else {
        problem.textContent = 'A mass is a number above 0 (at most 1e50).';
      }
    };
    set.addEventListener('click', apply);
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        apply();
      }
    });
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Delete star';
    remove.disabled = i === 0;
    remove.addEventListener('click', () => {
      if (!ed) return;
      removeStar(i);
      w.close();
      ed.canvas.focus();
    });
    actions.append(set, remove);
    w.client.append(label, problem, actions);
    page.tools.keepOnScreen(w);
    input.focus();
    input.select();
  }

  // --- the pointer ---------------------------------------------------------

  function canvasPoint(e) {
    const r = ed.canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  function pointerDown(e) {
    if (e.button !== 0 || !e.isPrimary) return;
    e.preventDefault();
    ed.canvas.focus({preventScroll: true});
    ed.canvas.setPointerCapture(e.pointerId);
    const m = mapping();
    const [cx, cy] = canvasPoint(e);
    const touch = e.pointerType !== 'mouse';
    const found = hit(m, cx, cy, touch ? kReachTouch : kReachMouse);
    const press = {id: e.pointerId, start: [cx, cy], last: [cx, cy], moved: false, found: found, timer: null};
    if (found && found.star !== undefined) {
      const s = ed.stars[found.star];
      const [sx, sy] = toCanvas(m, s[0], s[1]);
      press.offset = [sx - cx, sy - cy];
      choose(found.star);
      if (touch) {
        press.timer = setTimeout(() => {
          press.timer = null;
          if (!press.moved && ed) {
            ed.press = null;
            openStarBox(found.star);
          }
        }, kLongPressMs);
      }
    }
    ed.press = press;
  }

  function pointerMove(e) {
    const press = ed.press;
    if (!press || press.id !== e.pointerId) return;
    const [cx, cy] = canvasPoint(e);
    if (!press.moved && Math.abs(cx - press.start[0]) + Math.abs(cy - press.start[1]) <= kDragStart) return;
    press.moved = true;
    if (press.timer) clearTimeout(press.timer);
    const m = mapping();
    if (press.found && press.found.handle !== undefined) {
      const s = ed.stars[press.found.handle];
      const [sx, sy] = toCanvas(m, s[0], s[1]);
      // The handle dragged onto its star: at rest.
      const near = Math.hypot(cx - sx, cy - sy) < kHandleLeast / 2;
      s[2] = near ? 0 : snap(m, (cx - sx) / m.k / kArrowTime);
      s[3] = near ? 0 : snap(m, -(cy - sy) / m.k / kArrowTime);
      changed();
    } else if (press.found && press.found.star !== undefined) {
      const s = ed.stars[press.found.star];
      [s[0], s[1]] = fromCanvas(m, cx + press.offset[0], cy + press.offset[1]);
      changed();
    } else {
      // A drag from empty space moves the view, as outside the editor.
      call('starsim_view_pan', cx - press.last[0], cy - press.last[1]);
      if (page.viewChanged) page.viewChanged();
    }
    press.last = [cx, cy];
  }

  function pointerUp(e) {
    const press = ed.press;
    if (!press || press.id !== e.pointerId) return;
    ed.press = null;
    if (press.timer) clearTimeout(press.timer);
    if (e.type !== 'pointerup' || press.moved || press.found) return;
    const m = mapping();
    const [x, y] = fromCanvas(m, press.start[0], press.start[1]);
    addStar(x, y);
  }

  function contextMenu(e) {
    e.preventDefault();
    if (!ed) return;
    const m = mapping();
    const [cx, cy] = canvasPoint(e);
    const found = hit(m, cx, cy, kReachMouse);
    if (found && found.star !== undefined) openStarBox(found.star);
    else if (ed.selected !== null && !(found && found.handle !== undefined)) openStarBox(ed.selected);
  }

  function wheel(e) {
    e.preventDefault();
    const lines = e.deltaMode === 1 ? e.deltaY / 3 : e.deltaMode === 2 ? e.deltaY * 10 : e.deltaY / 100;
    if (!lines) return;
    const [cx, cy] = canvasPoint(e);
    call('starsim_view_zoom', cx, cy, Math.pow(2, -lines / 2));
    if (page.viewChanged) page.viewChanged();
  }

  // --- the keyboard --------------------------------------------------------

  function key(e) {
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl || e.altKey) return;  // the view's zoom and the page's keys
    const i = ed.selected;
    const step = e.shiftKey ? 10 : 1;
    const moves = {ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, step], ArrowDown: [0, -step]};
    let done = true;
    if (moves[e.key] && i !== null) {
      ed.stars[i][0] += moves[e.key][0];
      ed.stars[i][1] += moves[e.key][1];
      changed();
    } else if (e.key === 'n' || e.key === 'N') {
      const count = ed.stars.length;
      choose(i === null ? (e.shiftKey ? count - 1 : Math.min(1, count - 1)) :
        (i + (e.shiftKey ? count - 1 : 1)) % count);
    } else if ((e.key === '[' || e.key === ']') && i !== null) {
      setMass(i, e.key === ']' ? ed.stars[i][4] * 2 : ed.stars[i][4] / 2);
    } else if ((e.key === 'm' || e.key === 'M') && i !== null) {
      openStarBox(i);
    } else if (e.key === 'a' || e.key === 'A') {
      // A star at the middle of what the view shows, a little off the
      // central star when that stands there.
      const m = mapping();
      let [x, y] = fromCanvas(m, m.ww / 2, m.wh / 2);
      if (x === ed.stars[0][0] && y === ed.stars[0][1]) x += 20;
      addStar(x, y);
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      removeStar(i);
    } else if (e.key === 'Enter') {
      page.startEdited();
    } else if (e.key === 'Escape') {
      if (i !== null) choose(null);
      else page.stopEditing();
    } else {
      done = false;
    }
    if (done) {
      e.preventDefault();
      e.stopPropagation();
    }
  }

  // --- the editor ----------------------------------------------------------

  // A number as JSON text that reads back as the same double, -0 too.
  const numberText = (v) => (Object.is(v, -0) ? '-0' : String(v));

  // The stars being edited as a setup's JSON text.
  function setupText() {
    const s = ed.setup;
    const head = {format: 'starsim-setup', version: 1, end: s.end, ecc: s.ecc, mcor: s.mcor, limit: s.limit,
      width: s.width, height: s.height, seed: s.seed};
    const fields = Object.entries(head).map(([k, v]) => JSON.stringify(k) + ': ' +
        (typeof v === 'number' ? numberText(v) : JSON.stringify(v)));
    const stars = ed.stars.map((row) => '  [' + row.map(numberText).join(', ') + ']');
    return '{' + fields.join(', ') + ',\n "stars": [\n' + stars.join(',\n') + '\n]}\n';
  }

  const editor = {
    active: () => ed !== null,
    // Begins editing `setup` (a setup object, as its JSON text parses) over
    // `display` (the display's canvas), drawn in `canvas` and told in
    // `status`.
    start: (setup, display, canvas, status) => {
      const stars = setup.stars.map((row) => row.slice());
      ed = {setup: setup, stars: stars, ox: stars[0][0], oy: stars[0][1], selected: null, press: null,
        display: display, canvas: canvas, status: status, drawn: 0};
      canvas.hidden = false;
      draw();
    },
    stop: () => {
      if (!ed) return;
      if (starBox) starBox.close();
      ed.canvas.hidden = true;
      ed = null;
    },
    setupText: () => setupText(),
    starCount: () => (ed ? ed.stars.length : 0),
    redraw: () => queueDraw(),
    // Draws at once; the milliseconds it took (for measurements).
    drawNow: () => {
      const t = performance.now();
      draw();
      return performance.now() - t;
    },
    // The canvas's events, set once.
    wire: (canvas) => {
      canvas.addEventListener('pointerdown', (e) => ed && pointerDown(e));
      canvas.addEventListener('pointermove', (e) => ed && pointerMove(e));
      canvas.addEventListener('pointerup', (e) => ed && pointerUp(e));
      canvas.addEventListener('pointercancel', (e) => ed && pointerUp(e));
      canvas.addEventListener('contextmenu', contextMenu);
      canvas.addEventListener('wheel', (e) => ed && wheel(e), {passive: false});
      canvas.addEventListener('keydown', (e) => ed && key(e));
    },
  };
  page.editor = editor;
})();
