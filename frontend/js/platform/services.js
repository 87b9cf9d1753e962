// Remote hosts and the local audio origin, as the host filled them into
// index.html (meta "orvina-services"). Served without the host (browser
// tests), the page falls back to the built-in defaults.
const defaults = {
  discoveryBase: "https://music.orvina.app/tessary/api/discovery/",
  audiusApiHost: "api.audius.co",
  thumbnailHost: "i.ytimg.com",
  localMedia: "",
};

function readServices() {
  const meta = typeof document === "undefined" ? null : document.querySelector('meta[name="orvina-services"]');
  if (!meta) return { ...defaults };
  try {
    const value = JSON.parse(meta.content);
    return { ...defaults, ...(value && typeof value === "object" ? value : {}) };
  } catch {
    return { ...defaults };
  }
}

let cached = null;

// The settings, read once on first use.
export function services() {
  if (!cached) cached = readServices();
  return cached;
}

// For tests: forget the cached settings or replace them.
export function setServices(value) {
  cached = value ? { ...defaults, ...value } : null;
}
