// Floating player bridge (placeholder until written).
export function updateFloatingPlayer() {}
export function focusPill() {}
export function handleNotch() {}
export function showFloatingSettings() {}
export function wireFloating() {}
