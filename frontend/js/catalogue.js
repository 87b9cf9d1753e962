// Online songs, covers, home and search (placeholder until written).
export function catalogueSongs(items) { return []; }
export function cover() { const span = document.createElement("span"); span.className = "cover"; return span; }
export function renderHome() {}
export function seedHome() {}
export function refreshHome() {}
export function searchCatalogue() {}
export function wireCatalogue() {}
