// The one way the page loads a module of the site's and the one way the
// page and its worker call a C function of the site's
// WebAssembly modules: each string argument goes in as a C string (UTF-8)
// and each typed array as a copy of its bytes (its address passed; the
// caller passes its length too), both freed after the call; numbers go as
// they are. The function answers with a C string, returned as text. The
// lesson panel, the lab module's worker and the build's lesson index call so.
"use strict";

export function callIn(m, name, ...args) {
  const made = [];
  const put = (bytes, end) => {
    const at = m._malloc(Math.max(1, bytes.length + end));
    m.HEAPU8.set(bytes, at);
    if (end) m.HEAPU8[at + bytes.length] = 0;
    made.push(at);
    return at;
  };
  try {
    const cargs = args.map((a) => {
      if (typeof a === "string") return put(new TextEncoder().encode(a), 1);
      if (ArrayBuffer.isView(a)) return put(new Uint8Array(a.buffer, a.byteOffset, a.byteLength), 0);
      return a;
    });
    const at = m["_" + name](...cargs);
    const heap = m.HEAPU8;  // after the call: memory may have grown
    let end = at;
    while (heap[end] !== 0) ++end;
    return new TextDecoder().decode(heap.subarray(at, end));
  } finally {
    for (const at of made) m._free(at);
  }
}

const loaded = new Map();

// The module whose glue is `glue` (a script beside the page, which fetches
// its .wasm) and whose factory it defines as window[factory]: loaded once
// and shared; a load that fails is forgotten, so the next call tries again.
export function loadModule(glue, factory) {
  if (!loaded.has(glue)) {
    const made = new Promise((resolve, reject) => {
      const s = document.createElement("script");
      s.src = glue;
      s.onload = () => (typeof window[factory] === "function" ? window[factory]().then(resolve, reject)
        : reject(new Error(`${glue} defines no module`)));
      s.onerror = () => reject(new Error(`${glue} could not be loaded`));
      document.head.appendChild(s);
    });
    made.catch(() => loaded.delete(glue));
    loaded.set(glue, made);
  }
  return loaded.get(glue);
}
