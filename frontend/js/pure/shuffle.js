// A Fisher-Yates shuffle of a copy. The random source can be replaced so
// that tests can check the walk itself.
export function shuffleOrder(ids, random = Math.random) {
  const order = [...ids];
  for (let end = order.length - 1; end > 0; end -= 1) {
    const index = Math.floor(random() * (end + 1));
    [order[end], order[index]] = [order[index], order[end]];
  }
  return order;
}
