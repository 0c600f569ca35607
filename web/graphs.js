// The page's Graphs window: the run's star counts, events, energies and
// angular momentum over its passes, as the desktop's Graphs window shows
// them. The program keeps the rows (from each run's first pass, whether or
// not the window is open) and lays out what to draw (graphs.cpp, the
// desktop's own layout); this file only times the rows, paints the layout
// on a canvas, sharp at any device pixel ratio, and saves the picture and
// the rows. Ctrl+G and the toolbar's Graphs button open it (page.js). A drag
// across the curves shows that range of passes (the program keeps it as the
// run goes on); with the window focused, + and - zoom about the middle, Home
// shows every pass and L turns the pass axis logarithmic, as its buttons do.
'use strict';

(function() {
  const graphs = Module.graphs = {};
  const call = (name, ...args) => Module['_' + name](...args);
  // The window's font: the page's, at the size of the desktop's.
  const kFont = '12px "DejaVu Sans", sans-serif';
  const kLineHeight = 15;
  // The most and the least room the curves take (CSS pixels): the page
  // gives them what the screen leaves between the two.
  const kPreferred = {width: 560, height: 640};
  const kLeast = {width: 360, height: 420};
  const kStatusRefreshMs = 250;

  let box = null;     // the window while open
  let canvas = null;
  let actions = null;  // the row of the saves
  let size = null;    // the canvas's CSS size
  let drawn = false;  // drawn once since it opened
  let status = null;  // the status line's timer while open
  let recorder = null;
  let measurer = null;
  let layout = null;  // as last drawn
  let band = null;    // what a drag has chosen so far
  let drag = null;    // {pointer, from, to} while dragging
  let logButton = null, allButton = null;

  const open = () => box !== null && box.frame.isConnected;

  // --- what the program asks of the page ------------------------------

  // A run has made its first pass: rows come from now on, at the pace the
  // program sets, until it has ended and given its last row.
  graphs.runBegan = function(delayMs) {
    if (recorder === null) recorder = setTimeout(record, delayMs);
  };

  // `bold`: 0 or 1.
  graphs.measure = function(text, bold) {
    if (!measurer) measurer = document.createElement('canvas').getContext('2d');
    measurer.font = (bold ? 'bold ' : '') + kFont;
    return measurer.measureText(text).width;
  };

  // The timer fires only inside the run's yields or while it is idle: between
  // two passes.
  function record() {
    recorder = null;
    const next = call('starsim_graphs_record', open() ? 1 : 0);
    if (next > 0) recorder = setTimeout(record, next);
  }

  // --- painting: the layout as it stands --------------------------------

  const rgb = (c) => '#' + c.toString(16).padStart(6, '0');

  function drawLabel(ctx, label) {
    if (!label) return;
    const [left, top, width, height] = label.box;
    ctx.font = (label.bold ? 'bold ' : '') + kFont;
    ctx.fillStyle = rgb(label.colour);
    ctx.textBaseline = 'middle';
    ctx.textAlign = label.align;
    const along = (from) => (label.align === 'left' ? from : label.align === 'right' ? from + width : from + width / 2);
    if (!label.upright) {
      ctx.fillText(label.text, along(left), top + height / 2);
      return;
    }
    // Turned a quarter to the left about the box's centre.
    ctx.save();
    ctx.translate(left + width / 2, top + height / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.fillText(label.text, along(-width / 2), 0);
    ctx.restore();
  }

  // A stroke as a pen: steps get square ends and corners, lines round ones;
  // a dash is four widths on, two off.
  function pen(ctx, stroke, steps) {
    ctx.strokeStyle = rgb(stroke.colour);
    ctx.lineWidth = stroke.width;
    ctx.lineCap = steps ? 'square' : 'round';
    ctx.lineJoin = steps ? 'miter' : 'round';
    ctx.setLineDash(stroke.dashed ? [4 * stroke.width, 2 * stroke.width] : []);
  }

  function drawCurve(ctx, curve) {
    ctx.fillStyle = rgb(curve.stroke.colour);
    for (const [left, top, width, height] of curve.spans) ctx.fillRect(left, top, width, height);
    if (curve.steps && !curve.stroke.dashed) {
      // Level and upright lines as filled rectangles: a square-ended pen's
      // pixels, for less than stroking a polyline of many corners costs.
      const half = curve.stroke.width / 2;
      for (const piece of curve.pieces) {
        for (let k = 2; k + 1 < piece.length; k += 2) {
          const x0 = Math.min(piece[k - 2], piece[k]), x1 = Math.max(piece[k - 2], piece[k]);
          const y0 = Math.min(piece[k - 1], piece[k + 1]), y1 = Math.max(piece[k - 1], piece[k + 1]);
          ctx.fillRect(x0 - half, y0 - half, x1 - x0 + 2 * half, y1 - y0 + 2 * half);
        }
      }
    } else {
      pen(ctx, curve.stroke, curve.steps);
      ctx.beginPath();
      for (const piece of curve.pieces) {
        for (let k = 0; k + 1 < piece.length; k += 2) {
          if (k === 0) ctx.moveTo(piece[k], piece[k + 1]);
          else ctx.lineTo(piece[k], piece[k + 1]);
        }
      }
      ctx.stroke();
      ctx.setLineDash([]);
    }
    for (let k = 0; k + 1 < curve.markers.length; k += 2) {
      ctx.beginPath();
      ctx.arc(curve.markers[k], curve.markers[k + 1], curve.markerRadius, 0, 2 * Math.PI);
      ctx.fill();
    }
  }

  // Grid and frame lines fill whole device pixels, one CSS pixel wide: sharp
  // at any pixel ratio, as the desktop draws them unsmoothed.
  function lines(ctx, ratio) {
    const snap = (v) => Math.round(v * ratio) / ratio;
    const one = Math.max(1, Math.round(ratio)) / ratio;
    return {
      level: (x0, x1, y) => ctx.fillRect(snap(x0), snap(y), snap(x1) - snap(x0) + one, one),
      upright: (x, y0, y1) => ctx.fillRect(snap(x), snap(y0), one, snap(y1) - snap(y0) + one),
    };
  }

  function drawPanel(ctx, panel, layout, ratio) {
    drawLabel(ctx, panel.title);
    for (const entry of panel.legend) {
      pen(ctx, entry.stroke, true);
      ctx.beginPath();
      ctx.moveTo(entry.from[0], entry.from[1]);
      ctx.lineTo(entry.to[0], entry.to[1]);
      ctx.stroke();
      ctx.setLineDash([]);
      drawLabel(ctx, entry.name);
    }
    drawLabel(ctx, panel.unit);
    const [left, top, width, height] = panel.plot;
    const right = left + width, bottom = top + height;
    const line = lines(ctx, ratio);
    ctx.fillStyle = rgb(layout.grid);
    for (const tick of panel.ticks) line.level(left, right, tick.at);
    for (const x of panel.gridX) line.upright(x, top, bottom);
    for (const tick of panel.ticks) drawLabel(ctx, tick.label);
    ctx.fillStyle = rgb(layout.frame);
    line.level(left, right, top);
    line.level(left, right, bottom);
    line.upright(left, top, bottom);
    line.upright(right, top, bottom);

    ctx.save();
    ctx.beginPath();
    ctx.rect(left - 1, top - 1, width + 2, height + 2);
    ctx.clip();
    for (const curve of panel.curves) drawCurve(ctx, curve);
    ctx.restore();
  }

  // Draws a layout from the program (app/graphs_layout.h, as JSON) on a
  // canvas context whose units are CSS pixels, `ratio` device pixels each.
  function paint(ctx, layout, ratio) {
    ctx.fillStyle = rgb(layout.background);
    ctx.fillRect(0, 0, layout.width, layout.height);
    drawLabel(ctx, layout.status);
    for (const panel of layout.panels) drawPanel(ctx, panel, layout, ratio);
    for (const tick of layout.passTicks) drawLabel(ctx, tick.label);
    drawLabel(ctx, layout.passCaption);
    drawLabel(ctx, layout.empty);
  }

  // Draws again if the view's command changed what the window shows.
  function viewed(command, ...args) {
    call(command, ...args);
    if (open()) drawIfStale();
  }

  // The buttons say what the window shows.
  function showState() {
    if (!layout) return;
    logButton.setAttribute('aria-pressed', layout.logarithmic ? 'true' : 'false');
    allButton.disabled = !layout.zoomed;
  }

  // --- a drag across the plots: the passes it covers --------------------

  function plotsBox() {
    if (!layout || layout.panels.length === 0) return null;
    const first = layout.panels[0].plot, last = layout.panels[layout.panels.length - 1].plot;
    return {left: layout.passScale.left, right: layout.passScale.left + layout.passScale.width, top: first[1],
      bottom: last[1] + last[3]};
  }

  function pointAt(e) {
    const r = canvas.getBoundingClientRect();
    return {x: e.clientX - r.left, y: e.clientY - r.top};
  }

  function showBand() {
    const p = plotsBox();
    if (!drag || !p) {
      band.hidden = true;
      return;
    }
    const left = Math.min(drag.from, drag.to), right = Math.max(drag.from, drag.to);
    band.hidden = false;
    band.style.left = canvas.offsetLeft + left + 'px';
    band.style.top = canvas.offsetTop + p.top + 'px';
    band.style.width = right - left + 'px';
    band.style.height = p.bottom - p.top + 'px';
  }

  function dragStart(e) {
    const p = plotsBox();
    const at = pointAt(e);
    if (e.button !== 0 || !p || at.x < p.left || at.x > p.right || at.y < p.top || at.y > p.bottom) return;
    e.preventDefault();
    drag = {pointer: e.pointerId, from: at.x, to: at.x};
    canvas.setPointerCapture(e.pointerId);
    showBand();
  }

  function dragMove(e) {
    if (!drag || e.pointerId !== drag.pointer) return;
    const p = plotsBox();
    drag.to = Math.min(p.right, Math.max(p.left, pointAt(e).x));
    showBand();
  }

  function dragEnd(e) {
    if (!drag || e.pointerId !== drag.pointer) return;
    const done = drag;
    drag = null;
    showBand();
    if (e.type === 'pointerup') viewed('starsim_graphs_drag', done.from, done.to);
  }

  function draw() {
    const started = performance.now();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(size.width * ratio), height = Math.round(size.height * ratio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.style.width = size.width + 'px';
    canvas.style.height = size.height + 'px';
    layout = JSON.parse(UTF8ToString(call('starsim_graphs_layout', size.width, size.height, ratio,
        kLineHeight)));
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    paint(ctx, layout, ratio);
    const said = [layout.status, layout.empty].filter((l) => l).map((l) => l.text + '.');
    const view = [layout.logarithmic ? 'Pass axis logarithmic.' : '',
      layout.zoomed ? 'Passes ' + layout.passTicks.map((t) => t.label && t.label.text)
          .filter((t) => t).join(', ') + ' shown; Home shows all.' : ''].filter((t) => t);
    canvas.setAttribute('aria-label', ['Graphs of the run.', ...said, ...view].join(' '));
    showState();
    call('starsim_graphs_painted', performance.now() - started);
  }

  function drawIfStale() {
    if (call('starsim_graphs_stale')) draw();
  }

  // --- the window -------------------------------------------------------

  // What surrounds the curves: the title bar, the saves and the frame.
  function chrome() {
    return {width: 2, height: box.frame.querySelector('.title').offsetHeight + actions.offsetHeight + 2};
  }

  // The window's least and greatest outer sizes: the page (page.js) lays it
  // out with the program's windows, beside the display where the screen
  // has room, else in turns with it.
  graphs.sizes = function() {
    const c = chrome();
    const outer = (s) => ({width: s.width + c.width, height: s.height + c.height});
    return {least: outer(kLeast), most: outer(kPreferred)};
  };

  // The outer size the page gives it: the curves take what the title bar
  // and the saves leave.
  graphs.place = function(width, height) {
    const c = chrome();
    const next = {width: Math.max(120, Math.floor(width - c.width)), height: Math.max(120, Math.floor(height - c.height))};
    box.frame.style.width = next.width + c.width + 'px';
    if (size.width === next.width && size.height === next.height) return;
    size = next;
    canvas.style.width = size.width + 'px';
    canvas.style.height = size.height + 'px';
    if (drawn) draw();
  };

  // The window while open.
  graphs.window = () => (open() ? box : null);
  // What it shows, as last drawn: the pass axis and its labels.
  graphs.shown = () => (layout ? {logarithmic: layout.logarithmic, zoomed: layout.zoomed, scale: layout.passScale,
    labels: layout.passTicks.map((t) => t.label && t.label.text)} : null);
  // Drawn at once (its turn has come).
  graphs.drawNow = () => {
    if (open()) draw();
  };

  function saveGraph() {
    const tools = Module.page.tools;
    canvas.toBlob((blob) => tools.download('starsim-graphs-' + tools.stamp() + '.png', blob), 'image/png');
  }

  function saveData() {
    const tools = Module.page.tools;
    const pointer = call('starsim_graphs_csv');
    if (!pointer) {
      tools.showBox('Save data', UTF8ToString(call('starsim_graphs_nothing')));
      return;
    }
    tools.download('starsim-series-' + tools.stamp() + '.csv', new Blob([UTF8ToString(pointer)], {type: 'text/csv'}));
  }

  function button(text, keys, action, name) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.title = (name || text) + ' (' + keys + ')';
    b.setAttribute('aria-keyshortcuts', keys);
    b.addEventListener('click', action);
    return b;
  }

  // Opens the window, or brings it to the front when open.
  graphs.show = function() {
    const tools = Module.page.tools;
    if (open()) {
      Module.toolkit.raise(box);
      Module.page.graphsShown();
      box.frame.focus({preventScroll: true});
      return;
    }
    drawn = false;
    box = tools.pageWindow('Graphs', kPreferred.width, 'graphs', 'dialog', true);
    canvas = document.createElement('canvas');
    canvas.setAttribute('role', 'img');
    actions = document.createElement('div');
    actions.className = 'actions';
    actions.appendChild(button('Save graph\u2026', 'Control+S', saveGraph));
    actions.appendChild(button('Save data\u2026', 'Control+Shift+S', saveData));
    logButton = button('Log axis', 'L', () => viewed('starsim_graphs_logarithmic', layout && layout.logarithmic ? 0 : 1),
        'Logarithmic pass axis');
    actions.appendChild(logButton);
    actions.appendChild(button('Zoom in', '+', () => viewed('starsim_graphs_zoom', 1), 'Zoom in on the passes'));
    actions.appendChild(button('Zoom out', '-', () => viewed('starsim_graphs_zoom', 0), 'Zoom out'));
    allButton = button('Show all', 'Home', () => viewed('starsim_graphs_show_all'), 'Show all passes');
    actions.appendChild(allButton);
    band = document.createElement('div');
    band.className = 'band';
    band.hidden = true;
    canvas.addEventListener('pointerdown', dragStart);
    canvas.addEventListener('pointermove', dragMove);
    canvas.addEventListener('pointerup', dragEnd);
    canvas.addEventListener('pointercancel', dragEnd);
    // Until laid out, the size it asks for.
    size = {width: kPreferred.width, height: kPreferred.height};
    canvas.style.width = size.width + 'px';
    canvas.style.height = size.height + 'px';
    box.client.appendChild(canvas);
    box.client.appendChild(band);
    box.client.appendChild(actions);
    box.frame.addEventListener('keydown', (e) => {
      const ctrl = e.ctrlKey || e.metaKey;
      if (!ctrl && !e.altKey) {
        const command = e.key === 'l' || e.key === 'L' ? ['starsim_graphs_logarithmic', layout && layout.logarithmic ? 0 : 1]
          : e.key === '+' || e.key === '=' ? ['starsim_graphs_zoom', 1]
          : e.key === '-' || e.key === '\u2212' ? ['starsim_graphs_zoom', 0]
          : e.key === 'Home' ? ['starsim_graphs_show_all']
          : e.key === 'Escape' && drag ? [] : null;
        if (!command) return;
        e.preventDefault();
        e.stopPropagation();
        if (command.length === 0) {
          drag = null;
          showBand();
        } else {
          viewed(...command);
        }
        return;
      }
      if (!ctrl || e.altKey || (e.key !== 's' && e.key !== 'S')) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.shiftKey) saveData();
      else saveGraph();
    });
    // Laid out by the page, which gives it its size.
    Module.page.graphsShown();
    call('starsim_graphs_opened');
    draw();
    drawn = true;
    clearInterval(status);
    status = setInterval(() => {
      if (open()) drawIfStale();
      else clearInterval(status);
    }, kStatusRefreshMs);
    box.frame.focus({preventScroll: true});
  };
})();
