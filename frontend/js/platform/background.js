// Work the page does between input and drawing, in turns of a few
// milliseconds: a key pressed meanwhile waits at most for the turn running.
// Each piece of work is a function that does a little and says whether more
// is left; it is called again and again until it says no. Work given an
// earlier rank runs first: the library's search texts (rank 0) before the
// library view's grouping and sorting (rank 1), as a keystroke needs the
// former and only a click on a column or tab the latter.
//
// Turns follow each other through a message channel, as timers chained to
// each other are held at least 4 ms apart, which would leave the work about
// half of the time it could have.
const turnLength = 5;

const ranks = [new Set(), new Set()];
let channel = null;
let turnWaiting = false;

// Adds `work` (called with no arguments, giving true while more is left) at
// `rank`; the same function added again is still one piece of work.
export function inBackground(work, rank = 0) {
  ranks[Math.min(ranks.length - 1, Math.max(0, rank))].add(work);
  nextTurn();
}

// Takes `work` out, done or not.
export function dropBackground(work) {
  for (const rank of ranks) rank.delete(work);
}

function nextTurn() {
  if (turnWaiting) return;
  turnWaiting = true;
  if (channel === null && typeof MessageChannel === "function") {
    channel = new MessageChannel();
    channel.port1.onmessage = turn;
  }
  if (channel !== null) channel.port2.postMessage(null);
  else setTimeout(turn, 0);
}

function firstWork() {
  for (const rank of ranks) for (const work of rank) return work;
  return null;
}

function turn() {
  turnWaiting = false;
  const end = performance.now() + turnLength;
  let work = firstWork();
  while (work !== null) {
    let more = false;
    try {
      more = work();
    } catch (error) {
      // Work that fails is dropped, and the rest goes on.
      console.error(error);
    }
    if (!more) dropBackground(work);
    if (performance.now() >= end) break;
    work = firstWork();
  }
  if (firstWork() !== null) nextTurn();
  else closeChannel();
}

// With nothing left to do the channel goes, so that an idle page (or Node)
// holds no open port.
function closeChannel() {
  if (channel === null) return;
  channel.port1.close();
  channel = null;
}
