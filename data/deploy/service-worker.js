/* The service worker of {{settings/project/name}}: keeps the packaged files in the cache, so that
   the application starts without a network once it has been loaded. */
const CacheName = 'lumara-{{settings/project/name}}-{{version}}';
const PrecacheFiles = [{{{precacheFiles}}}];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CacheName).then((cache) => cache.addAll(PrecacheFiles)));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys().then((names) => Promise.all(
        names.filter((name) => name !== CacheName).map((name) => caches.delete(name)))));
});

self.addEventListener('fetch', (event) => {
    event.respondWith(caches.match(event.request).then((cached) => cached || fetch(event.request)));
});
