// What the page's address asks for that more than one module reads.
"use strict";

export const MAX_SEED = 4294967295;

// The clock seed of a link or a lesson (?seed=S): `given` whether the
// address has one, `text` as written, `value` the whole number 0..MAX_SEED
// it names or null. The program starts with it (--seed) and the bench's
// links carry it on.
export function addressSeed(search = location.search) {
  const text = new URLSearchParams(search).get("seed");
  const value = text !== null && /^\d{1,10}$/.test(text) && Number(text) <= MAX_SEED ? Number(text) : null;
  return { given: text !== null, text, value };
}
