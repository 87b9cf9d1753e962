// Shared set-up of the browser suites: the page served on loopback and
// Debian's Chromium with a fake bridge (harness/page/, shared with the page
// benchmarks), and the suites' own media and storage helpers.
export { startServer } from "../../../harness/page/page-server.mjs";
export { launchBrowser, installFakeBridge } from "../../../harness/page/browser.mjs";

// A WAV file of silence: 8 kHz, mono, 8-bit, so ten seconds are 80 kB.
export function wavBytes(seconds, sampleRate = 8000) {
  const samples = Math.round(seconds * sampleRate);
  const buffer = Buffer.alloc(44 + samples, 0x80);
  buffer.write("RIFF", 0, "ascii");
  buffer.writeUInt32LE(36 + samples, 4);
  buffer.write("WAVE", 8, "ascii");
  buffer.write("fmt ", 12, "ascii");
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20); // PCM
  buffer.writeUInt16LE(1, 22); // mono
  buffer.writeUInt32LE(sampleRate, 24);
  buffer.writeUInt32LE(sampleRate, 28); // bytes per second
  buffer.writeUInt16LE(1, 32); // block align
  buffer.writeUInt16LE(8, 34); // bits per sample
  buffer.write("data", 36, "ascii");
  buffer.writeUInt32LE(samples, 40);
  return buffer;
}

// Answers a GET for a media file with byte ranges, as the host's media
// handler does, so that the audio element can load, seek and play.
export function sendMedia(request, response, bytes, type = "audio/wav") {
  const total = bytes.length;
  const match = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? "");
  if (!match) {
    response.writeHead(200, { "Content-Type": type, "Content-Length": total, "Accept-Ranges": "bytes" });
    response.end(bytes);
    return;
  }
  let start = match[1] === "" ? Math.max(0, total - Number(match[2])) : Number(match[1]);
  let end = match[1] !== "" && match[2] !== "" ? Math.min(Number(match[2]), total - 1) : total - 1;
  if (start >= total || start > end) {
    response.writeHead(416, { "Content-Range": `bytes */${total}` });
    response.end();
    return;
  }
  response.writeHead(206, {
    "Content-Type": type,
    "Content-Length": end - start + 1,
    "Content-Range": `bytes ${start}-${end}/${total}`,
    "Accept-Ranges": "bytes",
  });
  response.end(bytes.subarray(start, end + 1));
}

// Puts records into the page's local storage before its scripts run, once
// per browser context, so that a reload sees what the page itself wrote.
export async function seedStorage(context, records) {
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    localStorage.clear();
    for (const [key, value] of entries) localStorage.setItem(key, value);
  }, Object.entries(records).map(([key, value]) => [key, typeof value === "string" ? value : JSON.stringify(value)]));
}
