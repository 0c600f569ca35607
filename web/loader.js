// The page while it loads: the program's name and a bar that follows the
// program's bytes as they arrive. The program comes packed (gzip) where the
// browser can unpack it, so that a server that compresses nothing still
// sends a third of the bytes; both parts are fetched at once and the
// WebAssembly is compiled while it arrives. Once the program runs, the
// offline copy (sw.js) is set up, after the first frame so that it never
// competes with the page for a slow connection.
'use strict';

(function() {
  // The program's files as this build names them, with their sizes
  // (filled in by web/assemble.py).
  const program = "{{program}}";
  const packed = typeof DecompressionStream === 'function';
  const js = program[packed ? 'starsim.js.gz' : 'starsim.js'];
  const wasm = program[packed ? 'starsim.wasm.gz' : 'starsim.wasm'];
  const loading = document.getElementById('loading');
  const bar = document.getElementById('loading-bar');
  const state = document.getElementById('loading-state');
  const total = js.bytes + wasm.bytes;
  let received = 0;

  function advance(bytes) {
    received += bytes;
    const share = Math.min(1, received / total);
    bar.value = share;
    if (share >= 1) state.textContent = 'Starting\u2026';
  }

  function failed(e) {
    if (e instanceof WebAssembly.CompileError && Module.onAbort) {
      Module.onAbort(String(e));
      return;
    }
    loading.hidden = false;
    loading.classList.add('failed');
    state.textContent = 'starsim could not be loaded (' + (e && e.message ? e.message : e) + '). ' +
        'Reload the page to try again.';
  }

  // A file's bytes as a stream, counted as they arrive and unpacked when
  // they are gzip (a server that unpacked them itself sends them as they
  // are meant to be).
  async function fetchCounted(url) {
    const response = await fetch(url, {credentials: 'same-origin'});
    if (!response.ok) throw new Error(url.replace(/\?.*/, '') + ': ' + response.status);
    const reader = response.body.getReader();
    let head = await reader.read();
    const gzip = !head.done && head.value.length >= 2 && head.value[0] === 0x1f && head.value[1] === 0x8b;
    const stream = new ReadableStream({
      async pull(controller) {
        const chunk = head || await reader.read();
        head = null;
        if (chunk.done) {
          controller.close();
          return;
        }
        advance(chunk.value.byteLength);
        controller.enqueue(chunk.value);
      },
      cancel(reason) {
        return reader.cancel(reason);
      },
    });
    return gzip ? stream.pipeThrough(new DecompressionStream('gzip')) : stream;
  }

  const wasmStream = fetchCounted(wasm.url);
  wasmStream.catch(() => {});  // reported where it is used

  Module.instantiateWasm = function(imports, receive) {
    wasmStream
        .then((stream) => WebAssembly.instantiateStreaming(
            new Response(stream, {headers: {'Content-Type': 'application/wasm'}}), imports))
        .then((result) => receive(result.instance, result.module), failed);
    return {};
  };

  function run(src, otherwise) {
    const script = document.createElement('script');
    script.src = src;
    script.onerror = otherwise;
    document.body.appendChild(script);
  }
  fetchCounted(js.url)
      .then((stream) => new Response(stream).blob())
      .then((text) => {
        // A server whose rules allow no script from blob: gets the plain
        // file asked for instead.
        const plain = program['starsim.js'].url;
        run(URL.createObjectURL(new Blob([text], {type: 'text/javascript'})),
            () => run(plain, () => failed(new Error('starsim.js did not run'))));
      })
      .catch(failed);

  // The offline copy: once the page has drawn its windows, with the
  // browser idle. Where there is none (an address that is not https or
  // localhost, a browser without service workers), the page simply needs
  // the network each time.
  Module.postRun.push(() => {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    const register = () => navigator.serviceWorker.register('sw.js').catch((e) => {
      console.warn('starsim: no offline copy: ' + e.message);
    });
    requestAnimationFrame(() => setTimeout(register, 500));
  });
})();
