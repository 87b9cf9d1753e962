import { test } from "node:test";
import assert from "node:assert/strict";
import { formatTime } from "../../../frontend/js/pure/time.js";
import { shuffleOrder } from "../../../frontend/js/pure/shuffle.js";

test("formatTime writes minutes and two-digit seconds without an hour field", () => {
  const cases = [
    [0, "0:00"],
    [NaN, "0:00"],
    [undefined, "0:00"],
    ["12", "0:00"],
    [Infinity, "0:00"],
    [-5, "0:00"],
    [59.9, "0:59"],
    [60, "1:00"],
    [3725, "62:05"],
  ];
  for (const [value, expected] of cases) assert.equal(formatTime(value), expected, String(value));
});

test("shuffleOrder returns a permutation and leaves its input alone", () => {
  const ids = Array.from({ length: 50 }, (_, index) => `id-${index}`);
  const before = [...ids];
  const shuffled = shuffleOrder(ids);
  assert.deepEqual(ids, before);
  assert.notEqual(shuffled, ids);
  assert.deepEqual([...shuffled].sort(), [...ids].sort());
  assert.deepEqual(shuffleOrder([]), []);
  assert.deepEqual(shuffleOrder(["only"]), ["only"]);
});

test("shuffleOrder walks from the last index down, swapping with the drawn index", () => {
  // With the random source at 0 every step swaps with the first element.
  assert.deepEqual(shuffleOrder(["a", "b", "c", "d"], () => 0), ["b", "c", "d", "a"]);
  // Just below 1 every step swaps an element with itself.
  assert.deepEqual(shuffleOrder(["a", "b", "c", "d"], () => 0.999999), ["a", "b", "c", "d"]);
});
