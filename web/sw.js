// The service worker: every file of the site cached on the first visit, so
// the page opens and runs with the network off; served from the cache first.
// The build writes the site's version into it, so a new build is a new
// worker: it caches the new files, takes over, and drops the old cache.
"use strict";

const VERSION = "@SITE_VERSION@";
const FILES = [@SITE_FILES@];
const CACHE = "ecgsim-" + VERSION;

// The page has put the files it downloaded itself (the program's) into the
// cache already; the rest are fetched here.
self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then(async (cache) => {
    for (const f of FILES) {
      if (!(await cache.match(f, { ignoreSearch: true }))) await cache.add(new Request(f, { cache: "reload" }));
    }
  }).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith("ecgsim-") && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// What only a lesson needs (its page files and module, the shipped lessons
// and their record files, as the build lists them) is kept once a page
// fetched it, not on install, so a first visit stays small; a new build is
// a new cache, so it stays current.
const KEPT_ON_USE = new Set([@SITE_KEPT_ON_USE@].map((f) => new URL(f, self.registration.scope).pathname));

self.addEventListener("fetch", (event) => {
  const req = event.request;
  const url = new URL(req.url);
  if (req.method !== "GET" || url.origin !== self.location.origin) return;
  // The page with any query (?seed=S) is the one page.
  const key = req.mode === "navigate" ? new Request("./") : req;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(key, { ignoreSearch: true }).then((hit) => {
    if (hit) return hit;
    return fetch(req).then((res) => {
      if (res.ok && KEPT_ON_USE.has(url.pathname)) cache.put(req, res.clone());
      return res;
    });
  })));
});
