// The page's side of the browser toolkit (toolkit_web.cpp): windows with a
// title bar that can be dragged and closed, controls at their pixel
// positions, the display's canvas, the queue of events the program takes at
// its yields, and the sleep that hands control back to the browser.
mergeInto(LibraryManager.library, {
  $WebToolkit__postset: 'Module["toolkit"] = WebToolkit;',
  $WebToolkit: {
    windows: [],
    controls: [],
    queue: [],
    current: null,
    busy: false,
    pumpScheduled: false,
    sleeper: null,
    channel: null,
    topZ: 10,

    root: function() { return document.getElementById('desktop'); },
    colour: function(c) { return '#' + ('00000' + c.toString(16)).slice(-6); },

    // An event for the program: taken at its next yield, or at once when no
    // run is going on.
    post: function(event) {
      WebToolkit.queue.push(event);
      WebToolkit.flagEvents();
      WebToolkit.wake(true);
      WebToolkit.schedulePump();
    },
    // Tells the program's yields that events wait.
    flagEvents: function() {
      if (WebToolkit.eventFlag) HEAP32[WebToolkit.eventFlag >> 2] = WebToolkit.queue.length ? 1 : 0;
    },
    click: function(id) { WebToolkit.post({kind: 1, arg: id}); },
    // Text as a user types it into a field.
    type: function(id, text) {
      var c = WebToolkit.controls[id];
      if (!c || c.kind !== 0) return;
      c.element.value = text;
      WebToolkit.fit(c);
      WebToolkit.post({kind: 2, arg: id, text: text});
    },
    action: function(code, text) { WebToolkit.post({kind: 4, arg: code, text: text}); },

    // Ends a sleep of the program early: any sleep when `byEvent` is false,
    // an interruptible one (a paced or paused wait) for an event.
    wake: function(byEvent) {
      var s = WebToolkit.sleeper;
      if (!s || (byEvent && !s.interruptible)) return;
      WebToolkit.sleeper = null;
      if (s.timer) clearTimeout(s.timer);
      // From a task of its own: no program code may be on the stack when the
      // program goes on.
      setTimeout(s.wakeUp, 0);
    },
    schedulePump: function() {
      if (WebToolkit.busy || WebToolkit.pumpScheduled || !WebToolkit.queue.length) return;
      WebToolkit.pumpScheduled = true;
      setTimeout(WebToolkit.runPump, 0);
    },
    runPump: function() {
      WebToolkit.pumpScheduled = false;
      if (WebToolkit.busy) return;
      WebToolkit.busy = true;
      var done = function() {
        WebToolkit.busy = false;
        WebToolkit.schedulePump();
      };
      var result;
      try {
        result = Module.ccall('starsim_pump', null, [], [], {async: true});
      } catch (e) {
        done();
        throw e;
      }
      Promise.resolve(result).then(done, function(e) {
        done();
        throw e;
      });
    },

    // The display shown `scale` times, pixel for pixel (never smoothed): a
    // view of the same picture, which stays width x height.
    scaleDisplay: function(w, scale) {
      w.scale = scale;
      var width = w.width * scale + 'px', height = w.height * scale + 'px';
      w.canvas.style.width = width;
      w.canvas.style.height = height;
      w.client.style.width = width;
      w.client.style.height = height;
      if (w.viewCanvas) {
        w.viewCanvas.style.width = width;
        w.viewCanvas.style.height = height;
      }
    },

    raise: function(w) {
      WebToolkit.topZ += 1;
      w.frame.style.zIndex = WebToolkit.topZ;
    },

    // A text that does not fit its field shrinks its font rather than losing
    // its leading digits. Measured on a canvas: asking the field would lay
    // out the page.
    fit: function(c) {
      var text = c.element.value;
      if (c.fitted === text) return;
      c.fitted = text;
      if (!WebToolkit.measure) WebToolkit.measure = document.createElement('canvas').getContext('2d');
      var room = c.width - 8;  // borders and padding
      var size = 11;
      for (; size > 8; size -= 1) {
        WebToolkit.measure.font = size + 'px "DejaVu Sans", sans-serif';
        if (WebToolkit.measure.measureText(text).width <= room) break;
      }
      if (c.fontSize !== size) {
        c.fontSize = size;
        c.element.style.fontSize = size + 'px';
      }
    },

    // Every field is named by the label just left of it on its line (its
    // caption on the desktop's form), as the control window and the table
    // lay them out: a screen reader says "Eccentricity", not "edit text".
    nameFields: function() {
      var controls = WebToolkit.controls.filter(function(c) { return c; });
      controls.forEach(function(field) {
        if (field.kind !== 0) return;
        var best = null;
        controls.forEach(function(label) {
          if (label.kind !== 1 || label.window !== field.window || Math.abs(label.top - field.top) > 4) return;
          if (label.left < field.left && (!best || label.left > best.left)) best = label;
        });
        if (best) field.element.setAttribute('aria-labelledby', best.element.id);
      });
    },

    // Where the page puts a window it is given, and where a drag may take
    // it: the page (page.js) keeps windows within reach; without it, any
    // position at or right of and below the origin.
    place: function(w, left, top) {
      if (Module.page && Module.page.dragTo) {
        Module.page.dragTo(w, left, top);
        return;
      }
      w.frame.style.left = Math.max(0, left) + 'px';
      w.frame.style.top = Math.max(0, top) + 'px';
    },
    changed: function() {
      if (Module.page && Module.page.windowsChanged) Module.page.windowsChanged();
    },

    dragging: function(w, event) {
      if (event.button !== 0) return;
      var startX = event.clientX, startY = event.clientY;
      var left = w.frame.offsetLeft, top = w.frame.offsetTop;
      var move = function(e) { WebToolkit.place(w, left + e.clientX - startX, top + e.clientY - startY); };
      var up = function() {
        document.removeEventListener('pointermove', move);
        document.removeEventListener('pointerup', up);
      };
      document.addEventListener('pointermove', move);
      document.addEventListener('pointerup', up);
      event.preventDefault();
    },
  },

  web_create_window__deps: ['$WebToolkit'],
  web_create_window: function(id, caption, width, height, display) {
    var w = {id: id};
    var frame = document.createElement('div');
    frame.className = 'window' + (display ? ' display' : '');
    frame.style.display = 'none';
    frame.setAttribute('role', 'dialog');
    frame.setAttribute('aria-label', UTF8ToString(caption));
    frame.tabIndex = -1;
    var title = document.createElement('div');
    title.className = 'title';
    var text = document.createElement('span');
    text.className = 'caption';
    text.textContent = UTF8ToString(caption);
    var close = document.createElement('button');
    close.className = 'close';
    close.type = 'button';
    close.tabIndex = -1;
    close.title = 'Close';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '\u00d7';
    title.appendChild(text);
    title.appendChild(close);
    var client = document.createElement('div');
    client.className = 'client';
    client.style.width = width + 'px';
    client.style.height = height + 'px';
    frame.appendChild(title);
    frame.appendChild(client);
    if (display) {
      var canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
      // A stop of the keyboard's tour of the page, where the display's keys
      // work; the page gives it its words (the pass and the stars).
      canvas.tabIndex = 0;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', UTF8ToString(caption));
      client.appendChild(canvas);
      w.canvas = canvas;
      w.context = canvas.getContext('2d', {alpha: false});
    }
    title.addEventListener('pointerdown', function(e) {
      if (e.target !== close) WebToolkit.dragging(w, e);
    });
    frame.addEventListener('pointerdown', function() { WebToolkit.raise(w); }, true);
    close.addEventListener('click', function() { WebToolkit.post({kind: 3, arg: id}); });
    w.frame = frame;
    w.width = width;
    w.height = height;
    w.client = client;
    WebToolkit.windows[id] = w;
    WebToolkit.root().appendChild(frame);
  },

  web_create_control__deps: ['$WebToolkit'],
  web_create_control: function(id, window, kind, left, top, width, height, text, tabIndex) {
    var w = WebToolkit.windows[window];
    var element;
    var value = UTF8ToString(text);
    if (kind === 0) {
      element = document.createElement('input');
      element.type = 'text';
      element.spellcheck = false;
      element.autocomplete = 'off';
      element.value = value;
      element.addEventListener('input', function() {
        WebToolkit.fit(c);
        WebToolkit.post({kind: 2, arg: id, text: element.value});
      });
    } else if (kind === 2) {
      element = document.createElement('button');
      element.type = 'button';
      element.textContent = value;
      element.addEventListener('click', function() { WebToolkit.click(id); });
    } else {
      element = document.createElement('div');
      element.className = 'label';
      element.textContent = value;
      element.style.lineHeight = height + 'px';
    }
    element.classList.add('control');
    element.id = 'control-' + id;
    element.style.left = left + 'px';
    element.style.top = top + 'px';
    element.style.width = width + 'px';
    element.style.height = height + 'px';
    element.tabIndex = tabIndex >= 0 ? 0 : -1;
    var c = {id: id, window: window, kind: kind, element: element, tabIndex: tabIndex, visible: true, width: width,
             left: left, top: top, fontSize: 11, back: -1, textColour: -1};
    WebToolkit.controls[id] = c;
    // The controls that take the focus stand in the page in their tab
    // order (equal indexes in creation order), so that Tab walks a window's
    // chain as the desktop's does and then goes on to the rest of the page.
    var before = null;
    if (tabIndex >= 0) {
      WebToolkit.controls.forEach(function(o) {
        if (o && o.window === window && o.tabIndex > tabIndex && (!before || o.tabIndex < before.tabIndex)) before = o;
      });
    }
    w.client.insertBefore(element, before ? before.element : null);
    if (kind === 0) WebToolkit.fit(c);
  },

  web_update_control__deps: ['$WebToolkit'],
  web_update_control: function(id, text, backColor, textColor, visible) {
    var c = WebToolkit.controls[id];
    var e = c.element;
    if (text) {
      var value = UTF8ToString(text);
      if (c.kind === 0) {
        if (e.value !== value) {
          e.value = value;
          WebToolkit.fit(c);
          e.scrollLeft = 0;
        }
      } else {
        e.textContent = value;
      }
    }
    if (c.back !== backColor) {
      c.back = backColor;
      e.style.backgroundColor = backColor < 0 ? '' : WebToolkit.colour(backColor);
    }
    if (c.textColour !== textColor) {
      c.textColour = textColor;
      e.style.color = textColor < 0 ? '' : WebToolkit.colour(textColor);
    }
    if (c.visible !== !!visible) {
      c.visible = !!visible;
      e.style.visibility = visible ? '' : 'hidden';
    }
  },

  web_update_window__deps: ['$WebToolkit'],
  web_update_window: function(id, visible, left, top) {
    var w = WebToolkit.windows[id];
    // Where the program puts it (side by side along the top); the page may
    // lay the windows out otherwise to fit the screen.
    w.left = left;
    w.top = top;
    if (!Module.page || !Module.page.windowsChanged) {
      w.frame.style.left = left + 'px';
      w.frame.style.top = top + 'px';
    }
    var shown = !!visible;
    if (shown && w.frame.style.display === 'none') WebToolkit.raise(w);
    var was = w.frame.style.display;
    w.frame.style.display = shown ? '' : 'none';
    if (was !== w.frame.style.display) WebToolkit.changed();
  },

  web_resize_display__deps: ['$WebToolkit'],
  web_resize_display: function(id, width, height) {
    var w = WebToolkit.windows[id];
    w.canvas.width = width;
    w.canvas.height = height;
    w.width = width;
    w.height = height;
    WebToolkit.scaleDisplay(w, w.scale || 1);
    WebToolkit.changed();
  },

  // The part of the display that changed goes to the canvas once per frame
  // of the browser, however often the program hands control back: the
  // pixels are read then (the program stands between two passes whenever
  // the page runs), from a view of its memory, only the changed part copied.
  web_put_pixels__deps: ['$WebToolkit'],
  web_put_pixels: function(id, pixels, width, height, left, top, right, bottom) {
    var w = WebToolkit.windows[id];
    var d = w.pending;
    if (d && d.pixels === pixels && d.width === width && d.height === height) {
      d.left = Math.min(d.left, left);
      d.top = Math.min(d.top, top);
      d.right = Math.max(d.right, right);
      d.bottom = Math.max(d.bottom, bottom);
      return;
    }
    w.pending = {pixels: pixels, width: width, height: height, left: left, top: top, right: right, bottom: bottom};
    if (w.frameRequested) return;
    w.frameRequested = true;
    requestAnimationFrame(function() {
      w.frameRequested = false;
      var p = w.pending;
      w.pending = null;
      if (!p || p.width !== w.canvas.width || p.height !== w.canvas.height) return;
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, p.pixels, p.width * p.height * 4);
      w.context.putImageData(new ImageData(bytes, p.width, p.height), 0, 0, p.left, p.top, p.right - p.left + 1,
                             p.bottom - p.top + 1);
    });
  },

  // The display's view (the program's platform/view.h) while it is not the
  // picture itself: a canvas of its own over the picture's, at the screen's
  // resolution, taken whole once per frame. No pixels: the picture shows.
  web_put_view__deps: ['$WebToolkit'],
  web_put_view: function(id, pixels, width, height) {
    var w = WebToolkit.windows[id];
    if (!pixels) {
      w.viewPending = null;
      if (w.viewCanvas) w.viewCanvas.style.display = 'none';
      return;
    }
    if (!w.viewCanvas) {
      var c = document.createElement('canvas');
      c.className = 'view';
      c.setAttribute('aria-hidden', 'true');
      c.style.position = 'absolute';
      c.style.left = '0';
      c.style.top = '0';
      c.style.pointerEvents = 'none';  // the picture's canvas takes the pointer
      // Over the picture, under the overlay.
      w.canvas.insertAdjacentElement('afterend', c);
      w.viewCanvas = c;
      w.viewContext = c.getContext('2d', {alpha: false});
    }
    w.viewPending = {pixels: pixels, width: width, height: height};
    if (w.viewFrameRequested) return;
    w.viewFrameRequested = true;
    requestAnimationFrame(function() {
      w.viewFrameRequested = false;
      var p = w.viewPending;
      w.viewPending = null;
      if (!p || p.pixels + p.width * p.height * 4 > HEAPU8.length) return;
      var c = w.viewCanvas;
      if (c.width !== p.width || c.height !== p.height) {
        c.width = p.width;
        c.height = p.height;
      }
      c.style.width = w.canvas.style.width;
      c.style.height = w.canvas.style.height;
      c.style.display = '';
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, p.pixels, p.width * p.height * 4);
      w.viewContext.putImageData(new ImageData(bytes, p.width, p.height), 0, 0);
    });
  },

  web_set_tooltip__deps: ['$WebToolkit'],
  web_set_tooltip: function(id, text) { WebToolkit.controls[id].element.title = UTF8ToString(text); },

  web_focus__deps: ['$WebToolkit'],
  web_focus: function(id) {
    var c = WebToolkit.controls[id];
    WebToolkit.focusAtStart = c.element;
  },

  web_terminate__deps: ['$WebToolkit'],
  web_terminate: function() {
    if (Module.page && Module.page.terminated) Module.page.terminated();
  },

  web_set_event_flag__deps: ['$WebToolkit'],
  web_set_event_flag: function(flag) { WebToolkit.eventFlag = flag; },

  web_take_event__deps: ['$WebToolkit'],
  web_take_event: function(argument) {
    var e = WebToolkit.queue.shift();
    WebToolkit.flagEvents();
    WebToolkit.current = e || null;
    if (!e) return 0;
    HEAP32[argument >> 2] = e.arg;
    return e.kind;
  },

  // The event's text as UTF-8 in memory the program frees; its length in
  // bytes goes to `size`, since a typed text may hold a NUL.
  web_event_text__deps: ['$WebToolkit', 'malloc'],
  web_event_text: function(size) {
    var e = WebToolkit.current;
    if (!e || e.text === undefined || e.text === null) return 0;
    var text = String(e.text);
    var bytes = lengthBytesUTF8(text);
    var pointer = _malloc(bytes + 1);
    stringToUTF8(text, pointer, bytes + 1);
    HEAP32[size >> 2] = bytes;
    return pointer;
  },

  web_sleep__deps: ['$WebToolkit', '$Asyncify'],
  web_sleep: function(ms, interruptible) {
    return Asyncify.handleSleep(function(wakeUp) {
      var s = {interruptible: !!interruptible, timer: 0, done: false};
      s.wakeUp = function() {
        if (s.done) return;
        s.done = true;
        if (WebToolkit.sleeper === s) WebToolkit.sleeper = null;
        wakeUp();
      };
      WebToolkit.sleeper = s;
      if (s.interruptible && WebToolkit.queue.length) {
        WebToolkit.wake(true);
      } else if (ms === 0) {
        // After the browser's pending work (input, drawing), without the
        // clamping of timers.
        if (!WebToolkit.channel) {
          WebToolkit.channel = new MessageChannel();
          WebToolkit.channel.port1.onmessage = function() {
            var next = WebToolkit.channelWaiter;
            WebToolkit.channelWaiter = null;
            if (next) next();
          };
        }
        WebToolkit.channelWaiter = s.wakeUp;
        WebToolkit.channel.port2.postMessage(0);
      } else if (ms > 0) {
        s.timer = setTimeout(s.wakeUp, ms);
      }
    });
  },
});
