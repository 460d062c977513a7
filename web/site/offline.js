// The service worker that keeps the page working offline: every file is
// stored when the page is first loaded; online, the network is asked first so
// that a new version is picked up, and the store is refreshed from it.
const STORE = 'adp-page';
const FILES = [
  './',
  'index.html',
  'style.css',
  'app.js',
  'adp_core.js',
  'adp_worker.js',
  'audio_input.js',
  'pcm_wav.js',
  'player.js',
  'sixteen_bits.js',
  'waveform.js',
  'worker_pool.js',
  'zip_file.js',
  'adp_core_simd.js',
  'adp_core_simd.wasm',
  'adp_core_plain.js',
  'adp_core_plain.wasm',
];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(STORE)
      .then((store) => store.addAll(FILES))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(
    fetch(event.request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(STORE).then((store) => store.put(event.request, copy));
        }
        return response;
      })
      .catch(() => caches.match(event.request, { ignoreSearch: true }).then((stored) => stored ?? Response.error())),
  );
});
