// The bench's links: a setting (the file and record, the codes, the seed,
// a design and noises of one's own) as the page's address, and an address
// read back into one, checked as far as can be without the program. The
// bench follows what is read by driving the program (bench.js).
"use strict";

import { MAX_SEED, addressSeed } from "./address.js";

// A whole number lo..hi written as digits (and a leading minus), or null.
export function whole(text, lo, hi) {
  if (text === null || !/^-?\d{1,10}$/.test(text)) return null;
  const v = Number(text);
  return v >= lo && v <= hi ? v : null;
}

// The address of a setting: source { file, record } or null, codes
// { lead, noise, filter }, seed (null: the clock's), options (the Design
// panel's text).
export function linkFor({ source, codes, seed, options }, where = location) {
  const p = new URLSearchParams();
  if (source) {
    p.set("file", source.file);
    if (source.record > 0) p.set("record", String(source.record));
  }
  p.set("lead", String(codes.lead));
  p.set("noise", String(codes.noise));
  p.set("filter", String(codes.filter));
  if (seed !== null && seed !== undefined) p.set("seed", String(seed));
  for (const [k, v] of new URLSearchParams(options)) p.set(k, v);
  return `${where.origin}${where.pathname}?${p.toString()}`;
}

// What an address asks of the bench: { seed (addressSeed), link } where
// link is null when it names no setting, else { q (its parameters), plan
// (its design and noises as the options text), codes ({ lead, noise,
// filter } of those it gives) }; link.error says what is wrong with it.
// planKeys: the keys of a design and extra noises, as the lab module's
// table of options names them.
export function readLink(search, planKeys) {
  const seed = addressSeed(search);
  const q = new URLSearchParams(search);
  const keys = ["file", "record", "lead", "noise", "filter", ...planKeys];
  // A seed that is no seed is reported even when it is the link's only part.
  const badSeed = seed.given && seed.value === null;
  if (!keys.some((k) => q.has(k)) && !badSeed) return { seed, link: null };
  const plan = new URLSearchParams();
  for (const k of planKeys) if (q.has(k)) plan.set(k, q.get(k));
  const link = { q, plan: decodeURIComponent(plan.toString()), codes: {}, error: "" };
  if (badSeed) link.error = `seed ${seed.text} is not a whole number from 0 to ${MAX_SEED}`;
  for (const k of ["lead", "noise", "filter"]) {
    if (!q.has(k) || link.error) continue;
    link.codes[k] = whole(q.get(k), 0, 4);
    if (link.codes[k] === null) link.error = `${k} ${q.get(k)} is not a ${k} code (0 to 4)`;
  }
  return { seed, link };
}
