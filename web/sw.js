// The service worker: every file of the site cached on the first visit, so
// the page opens and runs with the network off, the list of lessons and
// every shipped lesson too (the import of a device's recording once it was
// used); served from the cache first.
// The build writes the site's version into it, so a new build is a new
// worker: it caches the new files, takes over, and drops the old cache.
"use strict";

const VERSION = "@SITE_VERSION@";
const FILES = [@SITE_FILES@];
// What only the lessons need (their page files and module, the list, each
// shipped lesson and its record files), the bench's Rhythm view and Design
// panel, and the installed app's own icon.
// The page registers this worker once
// its first screen is up, so they never share the first visit's budget; one
// that fails is fetched again when a lesson needs it.
const LATER = [@SITE_KEPT_ON_USE@];
// What only an import needs (its module is about 170 KB compressed): kept
// once a page fetched it, never fetched for a visitor who does not import.
const ON_USE = [@SITE_ON_USE@];
const CACHE = "ecgsim-" + VERSION;

// The page has put the files it downloaded itself (the program's) into the
// cache already; the rest are fetched here.
self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then(async (cache) => {
    for (const f of FILES) {
      if (!(await cache.match(f, { ignoreSearch: true }))) await cache.add(new Request(f, { cache: "reload" }));
    }
    for (const f of LATER) {
      if (await cache.match(f, { ignoreSearch: true })) continue;
      try {
        await cache.add(new Request(f, { cache: "reload" }));
      } catch (e) {
        // Kept on use instead (below).
      }
    }
  }).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith("ecgsim-") && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// What only a lesson needs is kept once a page fetched it as well, should
// the install have missed it; a new build is a new cache, so it stays
// current.
const KEPT_ON_USE = new Set([...LATER, ...ON_USE].map((f) => new URL(f, self.registration.scope).pathname));

self.addEventListener("fetch", (event) => {
  const req = event.request;
  const url = new URL(req.url);
  if (req.method !== "GET" || url.origin !== self.location.origin) return;
  // The page with any query (?seed=S) is the one page; the list of lessons
  // is a page of its own.
  const key = req.mode !== "navigate" ? req : new Request(/\/lessons\.html$/.test(url.pathname) ? "lessons.html" : "./");
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(key, { ignoreSearch: true }).then((hit) => {
    if (hit) return hit;
    return fetch(req).then((res) => {
      if (res.ok && KEPT_ON_USE.has(url.pathname)) cache.put(req, res.clone());
      return res;
    });
  })));
});
