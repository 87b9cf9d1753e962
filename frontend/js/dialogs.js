// Dialogs and the now-playing view (placeholder until written).
export function openPlayer() {}
export function closePlayer() {}
export function renderQueue() {}
export function renderComingUp() {}
export function queueSong() {}
export function wireDialogs() {}
export function openDialog(id) { const d = document.getElementById(id); if (d && !d.open) d.showModal(); }
