// Long computations done in steps, and the page's background turns.
import { test } from "node:test";
import assert from "node:assert/strict";
import { finish, sortSteps, stepSize } from "../../../frontend/js/pure/steps.js";
import { inBackground } from "../../../frontend/js/platform/background.js";

test("a sort in steps gives what one sort gives, and no step compares more than a few runs' worth", () => {
  for (const count of [0, 1, stepSize - 1, stepSize, stepSize + 1, 5 * stepSize + 7]) {
    // Few distinct values, so that the order between equal ones matters.
    const values = Array.from({ length: count }, (_, index) => (index * 7919) % 13);
    let compared = 0;
    const compare = (i, j) => {
      compared += 1;
      return values[i] - values[j] || i - j;
    };
    const items = Int32Array.from(values.keys());
    const expected = [...items].sort(compare);
    const steps = sortSteps(items, compare);
    let most = 0;
    let result;
    for (;;) {
      compared = 0;
      const { done, value } = steps.next();
      most = Math.max(most, compared);
      if (done) {
        result = value;
        break;
      }
    }
    assert.deepEqual([...result], expected, `${count} items`);
    assert.ok(most <= 16 * stepSize, `${count} items: ${most} comparisons in one step`);
  }
  assert.deepEqual([...finish(sortSteps(Int32Array.of(3, 1, 2), (a, b) => a - b))], [1, 2, 3]);
});

test("background work runs by rank until done, and work that fails is dropped without stopping the rest", async () => {
  const log = [];
  let left = 3;
  const later = () => {
    log.push("later");
    return false;
  };
  const first = () => {
    log.push("first");
    return (left -= 1) > 0;
  };
  const failing = () => {
    throw new Error("broken");
  };
  const errors = [];
  const consoleError = console.error;
  console.error = (error) => errors.push(error.message);
  try {
    inBackground(later, 1);
    inBackground(failing, 0);
    inBackground(first, 0);
    inBackground(first, 0);
    await new Promise((resolve) => setTimeout(resolve, 50));
  } finally {
    console.error = consoleError;
  }
  assert.deepEqual(log, ["first", "first", "first", "later"]);
  assert.deepEqual(errors, ["broken"]);
});
