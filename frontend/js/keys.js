// Keyboard shortcuts (placeholder until written).
export function labelShortcuts() {}
export function wireKeys() {}
