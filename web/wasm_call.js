// Calling a C function of one of the site's WebAssembly modules that answers
// with a C string: string arguments go in as C strings (UTF-8, freed after
// the call), numbers as they are. The lesson panel and the build's lesson
// index call the lesson module so.
"use strict";

export function callIn(m, name, ...args) {
  const made = [];
  const cargs = args.map((a) => {
    if (typeof a !== "string") return a;
    const bytes = new TextEncoder().encode(a);
    const at = m._malloc(bytes.length + 1);
    m.HEAPU8.set(bytes, at);
    m.HEAPU8[at + bytes.length] = 0;
    made.push(at);
    return at;
  });
  try {
    const at = m["_" + name](...cargs);
    const heap = m.HEAPU8;  // after the call: memory may have grown
    let end = at;
    while (heap[end] !== 0) ++end;
    return new TextDecoder().decode(heap.subarray(at, end));
  } finally {
    for (const at of made) m._free(at);
  }
}
