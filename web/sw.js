// The page's offline copy. BUILD (above, written by web/assemble.py) names
// this build's version and every file of it with its SHA-256; every file
// but index.html is asked for by a URL that carries its own hash, so a URL
// always means one content.
//
// - Installing copies the whole build into a cache of its own
//   ("starsim-<version>"): a file an earlier build had is taken from its
//   cache, the others from the network; each is checked against its hash.
//   One file missing or different (the server moved on to another build
//   meanwhile) and the install fails as a whole: the copy in use stays,
//   and the next visit tries again with the build then served.
// - Once installed, the new copy takes over at once and the older caches
//   go. A page already open keeps what it has loaded.
// - The page itself (index.html) is asked of the network first, for at
//   most a few seconds: a newer build is used as soon as it is served
//   (its files, named by their hashes, come from the network then), and
//   without a network the copy serves this build's page. Every other file
//   comes from the copy when it has it.
'use strict';

const CACHE = 'starsim-' + BUILD.version;
const PAGE_TIMEOUT_MS = 3000;
const scope = new URL(self.registration.scope);
const pageUrl = new URL('index.html', scope).href;
const list = () => BUILD.files.concat(typeof DecompressionStream === 'function' ? BUILD.packed : BUILD.plain);

async function sha256(buffer) {
  const digest = await crypto.subtle.digest('SHA-256', buffer);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

// One file of the build, checked: from an earlier build's cache if it has
// the same URL (the same content), else from the network.
async function copy(cache, [path, hash]) {
  const url = new URL(path, scope).href;
  const candidates = [];
  if (path !== 'index.html') {
    const earlier = await caches.match(url);
    if (earlier) candidates.push(() => earlier);
  }
  candidates.push(() => fetch(url, {cache: 'no-cache', credentials: 'same-origin'}));
  for (const candidate of candidates) {
    const response = await candidate();
    if (!response.ok) continue;
    const body = await response.arrayBuffer();
    if (await sha256(body) !== hash) continue;
    const headers = new Headers(response.headers);
    await cache.put(url, new Response(body, {status: 200, headers: headers}));
    return;
  }
  throw new Error('starsim offline copy: ' + path + ' is not the file of build ' + BUILD.version);
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      await Promise.all(list().map((file) => copy(cache, file)));
    } catch (e) {
      await caches.delete(CACHE);
      throw e;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('starsim-') && name !== CACHE) await caches.delete(name);
    }
  })());
});

// The page: the network's if it answers soon, else this build's.
async function page(request) {
  const cache = await caches.open(CACHE);
  const kept = await cache.match(pageUrl);
  const url = new URL(request.url);
  url.hash = '';
  const network = fetch(url.href, {cache: 'no-cache', credentials: 'same-origin'});
  if (!kept) return network;
  network.catch(() => {});  // answered from the copy below
  let timer;
  const late = new Promise((ok) => {
    timer = setTimeout(() => ok(null), PAGE_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([network, late]);
    if (answer && answer.ok) return answer;
  } catch (e) {
    // No network: this build's page.
  } finally {
    clearTimeout(timer);
  }
  return kept;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const rest = url.pathname.slice(scope.pathname.length);
  if (request.mode === 'navigate') {
    if (rest === '' || rest === 'index.html') event.respondWith(page(request));
    return;
  }
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(request)).then((kept) => kept || fetch(request)));
});
