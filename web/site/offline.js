// The service worker that keeps the page working offline: every file is
// stored when the page is first loaded; online, the network is asked first so
// that a new version is picked up, and the store is refreshed from it.
const STORE = 'adp-page';
importScripts('offline_files.js'); // the list the build makes: self.OFFLINE_FILES

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(STORE)
      .then((store) => store.addAll(self.OFFLINE_FILES))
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
