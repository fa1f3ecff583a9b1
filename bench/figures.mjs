// What the page's figure scripts share: the median of their timings, a time
// as they print it, and a prompt answered by key.
export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

export const fmt = (ms) => `${ms.toFixed(1)} ms`;

// Presses `key` and answers its prompt with `text` and Enter.
export async function answer(page, key, text) {
  await page.keyboard.press(key);
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}
