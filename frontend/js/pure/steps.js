// Long computations written as generators that yield every so often, so
// that the page can do them a few milliseconds at a time between input and
// drawing, and finish one at once when an answer is needed now. A
// computation's answer is its generator's return value.

// About how many items a step handles before it yields: a millisecond or
// less of work for the loops that take steps of it.
export const stepSize = 2048;
// Merging is cheaper per item than sorting a run.
const mergeStep = 4 * stepSize;

// Runs the rest of a computation and gives its answer.
export function finish(steps) {
  for (;;) {
    const { done, value } = steps.next();
    if (done) return value;
  }
}

// Sorts `items` (an Int32Array, in place) by `compare`, a total order, in
// steps: runs of `stepSize` items sorted on their own, then merged pairwise.
// Gives the sorted array, which may be `items` or a new one of its size.
export function* sortSteps(items, compare) {
  const count = items.length;
  for (let start = 0; start < count; start += stepSize) {
    items.subarray(start, Math.min(count, start + stepSize)).sort(compare);
    yield;
  }
  let from = items;
  let to = new Int32Array(count);
  let budget = mergeStep;
  for (let width = stepSize; width < count; width *= 2) {
    for (let start = 0; start < count; start += 2 * width) {
      const middle = Math.min(count, start + width);
      const end = Math.min(count, start + 2 * width);
      let left = start;
      let right = middle;
      for (let at = start; at < end; at += 1) {
        to[at] = right >= end || (left < middle && compare(from[right], from[left]) >= 0) ? from[left++] : from[right++];
        if ((budget -= 1) === 0) {
          budget = mergeStep;
          yield;
        }
      }
    }
    [from, to] = [to, from];
  }
  return from;
}
