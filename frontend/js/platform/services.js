// Remote hosts, the online music settings and the local audio origin, as the
// host filled them into index.html (meta "orvina-services"). Served without
// the host (browser tests), the page falls back to the built-in defaults:
// Audius, no discovery service, pictures and local media on its own origin.
const defaults = {
  provider: "audius", // the catalogue that answers: "audius" or "discovery"
  source: "default", // where that choice came from: "default", "settings" or "environment"
  discoveryBase: "", // "" while no discovery service is configured
  audiusApiBase: "https://api.audius.co",
  audiusApiHost: "api.audius.co",
  savedProvider: "audius",
  savedDiscovery: "",
  thumbnailHost: "i.ytimg.com",
  localMedia: "",
  onlineCovers: "", // path of the host's cached online covers; "" loads them directly
  libraryPieces: "", // path of the library in pieces (model/library.js); "" asks Library() instead
};

// Settings given with only the Audius host (older documents, tests) get the
// base that host implies.
function complete(value) {
  const given = value && typeof value === "object" ? value : {};
  const settings = { ...defaults, ...given };
  if (typeof given.audiusApiHost === "string" && typeof given.audiusApiBase !== "string") {
    settings.audiusApiBase = "https://" + given.audiusApiHost;
  }
  return settings;
}

function readServices() {
  const meta = typeof document === "undefined" ? null : document.querySelector('meta[name="orvina-services"]');
  if (!meta) return complete({});
  try {
    return complete(JSON.parse(meta.content));
  } catch {
    return complete({});
  }
}

let cached = null;

// The settings, read once on first use.
export function services() {
  if (!cached) cached = readServices();
  return cached;
}

// The online music settings the host answered after a change in Settings.
export function updateServices(value) {
  cached = complete({ ...services(), ...(value && typeof value === "object" ? value : {}) });
}

// For tests: forget the cached settings or replace them.
export function setServices(value) {
  cached = value ? complete(value) : null;
}
