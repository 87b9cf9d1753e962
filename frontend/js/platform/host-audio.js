// The host's audio player, seen from the page as an audio element: the same
// members and events that the page's playback, deck, media controls and
// floating player use of the element ("src", "currentTime", "duration",
// "paused", "ended", "volume", "playbackRate", "readyState", "error",
// play(), pause(), load(); "play", "playing", "pause", "ended", "timeupdate",
// "loadedmetadata", "durationchange", "seeked", "waiting", "error" …), so
// that the page's queue, state and records stay as they are. The host
// produces the sound (gapless, normalised, equalised, crossfaded); calls go
// out as the Player* bound methods and the host answers with the event
// "orvina:player" ([name, detail]).
//
// Beyond the element: next(address, transition, normalisation) names the
// song that follows, stop() stops, and "trackchange" tells that the host has
// gone on into the next song by itself (its address is then `src`).
//
// Every load carries a serial number; the host's answers carry it back, and
// answers to an earlier load are dropped.

function abortError() {
  return typeof DOMException === "function"
    ? new DOMException("The play() request was interrupted by a new load request.", "AbortError")
    : Object.assign(new Error("interrupted"), { name: "AbortError" });
}

function unsupportedError(message) {
  return typeof DOMException === "function"
    ? new DOMException(message, "NotSupportedError")
    : Object.assign(new Error(message), { name: "NotSupportedError" });
}

export class HostAudio extends EventTarget {
  // `desktop` holds the Player* methods; `now` gives milliseconds (tests pass a clock).
  constructor(desktop, now = () => performance.now()) {
    super();
    this.desktop = desktop;
    this.now = now;
    this.serial = 0;
    this.source = "";
    this.time = 0; // seconds at `timeAt`
    this.timeAt = now();
    this.length = NaN;
    this.isPaused = true;
    this.hasEnded = false;
    this.isWaiting = false;
    this.level = 1;
    this.speed = 1;
    this.defaultPlaybackRate = 1;
    this.readyState = 0;
    this.error = null;
    this.stopped = false;
    this.normalisation = "off"; // for the next load; the page sets it per song
    this.promises = [];
    this.probe = null;
  }

  call(name, ...values) {
    const method = this.desktop && this.desktop[name];
    if (typeof method !== "function") return;
    try {
      Promise.resolve(method.apply(this.desktop, values)).catch(() => {});
    } catch {
      // The host answers with its events; a refused call shows as no answer.
    }
  }

  // Events are dispatched after the code that caused them, as the element
  // queues its own.
  fire(name) {
    queueMicrotask(() => this.dispatchEvent(new Event(name)));
  }

  settle(error) {
    const waiting = this.promises;
    this.promises = [];
    for (const promise of waiting) error ? promise.reject(error) : promise.resolve();
  }

  get src() {
    return this.source;
  }

  set src(address) {
    this.loadAddress(String(address ?? ""));
  }

  get currentSrc() {
    return this.source;
  }

  getAttribute(name) {
    return name === "src" && this.source ? this.source : null;
  }

  removeAttribute(name) {
    if (name === "src") this.source = "";
  }

  load() {
    this.loadAddress(this.source);
  }

  loadAddress(address) {
    const hadSource = this.readyState > 0 || this.source !== "";
    this.serial += 1;
    this.source = address;
    this.time = 0;
    this.timeAt = this.now();
    this.length = NaN;
    this.readyState = 0;
    this.error = null;
    this.hasEnded = false;
    this.isWaiting = false;
    this.stopped = false;
    if (!this.isPaused) {
      this.isPaused = true;
      this.settle(abortError());
    }
    this.call("PlayerLoad", address, this.serial, this.normalisation);
    if (hadSource) this.fire("emptied");
    if (address) this.fire("loadstart");
  }

  // The song that follows the current one, or none ("" address).
  next(address, transition, normalisation) {
    this.call("PlayerNext", address || "", address ? transition : "", normalisation || "off");
  }

  get currentTime() {
    if (this.isPaused || this.isWaiting || this.readyState < 1) return this.time;
    const moved = ((this.now() - this.timeAt) / 1000) * this.speed;
    const time = this.time + Math.max(0, moved);
    return Number.isFinite(this.length) ? Math.min(time, this.length) : time;
  }

  set currentTime(seconds) {
    const value = Number(seconds);
    if (!Number.isFinite(value)) return;
    this.time = Math.max(0, value);
    this.timeAt = this.now();
    this.hasEnded = false;
    this.call("PlayerSeek", this.time);
    this.fire("seeking");
    this.fire("timeupdate");
  }

  get duration() {
    return this.length;
  }

  get paused() {
    return this.isPaused;
  }

  get ended() {
    return this.hasEnded;
  }

  get volume() {
    return this.level;
  }

  set volume(value) {
    const level = Number(value);
    if (!Number.isFinite(level) || level < 0 || level > 1) throw new RangeError("volume out of range");
    if (level === this.level) return;
    this.level = level;
    this.call("PlayerVolume", level);
    this.fire("volumechange");
  }

  get playbackRate() {
    return this.speed;
  }

  set playbackRate(value) {
    const rate = Number(value);
    if (!Number.isFinite(rate) || rate <= 0 || rate === this.speed) return;
    this.time = this.currentTime;
    this.timeAt = this.now();
    this.speed = rate;
    this.call("PlayerRate", rate);
    this.fire("ratechange");
  }

  get muted() {
    return false;
  }

  // Which formats can play is the engine's own answer: the web engine and
  // the host use the same GStreamer plugins.
  canPlayType(type) {
    if (!this.probe && typeof document !== "undefined") this.probe = document.createElement("audio");
    return this.probe ? this.probe.canPlayType(type) : "";
  }

  play() {
    if (!this.source) return Promise.reject(unsupportedError("The element has no supported sources."));
    const promise = new Promise((resolve, reject) => this.promises.push({ resolve, reject }));
    if (this.isPaused) {
      if (this.hasEnded) {
        this.hasEnded = false;
        this.time = 0;
      }
      this.isPaused = false;
      this.stopped = false;
      this.timeAt = this.now();
      this.call("PlayerPlay");
      this.fire("play");
    } else if (this.readyState >= 3 && !this.isWaiting) {
      this.settle();
    }
    return promise;
  }

  pause() {
    if (this.isPaused) return;
    this.time = this.currentTime;
    this.timeAt = this.now();
    this.isPaused = true;
    this.call("PlayerPause");
    this.settle(abortError());
    this.fire("pause");
    this.fire("timeupdate");
  }

  // Stops: the position goes back to the start and the host lets the sound
  // card go; play() then starts the song from its start.
  stop() {
    const wasPlaying = !this.isPaused;
    this.isPaused = true;
    this.hasEnded = false;
    this.stopped = true;
    this.time = 0;
    this.timeAt = this.now();
    this.call("PlayerStop");
    if (wasPlaying) {
      this.settle(abortError());
      this.fire("pause");
    }
    this.fire("timeupdate");
  }

  // The host's answers: "orvina:player" with [name, detail].
  hostEvent(name, detail = {}) {
    if (!detail || (detail.serial !== this.serial && detail.serial !== -1)) return;
    const position = Number(detail.position);
    if (Number.isFinite(position)) {
      this.time = position;
      this.timeAt = this.now();
    }
    switch (name) {
      case "loaded":
        this.length = Number(detail.duration) > 0 ? Number(detail.duration) : NaN;
        this.readyState = 4;
        for (const event of ["durationchange", "loadedmetadata", "loadeddata", "canplay"]) this.fire(event);
        break;
      case "duration":
        this.length = Number(detail.duration) > 0 ? Number(detail.duration) : NaN;
        this.fire("durationchange");
        break;
      case "playing":
        this.isWaiting = false;
        if (this.readyState < 4) this.readyState = 4;
        if (this.isPaused) break;
        this.settle();
        this.fire("playing");
        this.fire("timeupdate");
        break;
      case "waiting":
        this.isWaiting = true;
        this.readyState = 2;
        this.fire("waiting");
        break;
      case "time":
        if (!this.stopped) this.fire("timeupdate");
        else this.time = 0;
        break;
      case "seeked":
        this.fire("seeked");
        this.fire("timeupdate");
        break;
      case "ended":
        this.hasEnded = true;
        if (Number.isFinite(this.length)) this.time = this.length;
        if (!this.isPaused) {
          this.isPaused = true;
          this.fire("pause");
        }
        this.fire("ended");
        break;
      case "error":
        this.error = { code: Number(detail.code) || 4, message: String(detail.message ?? ""), refused: detail.refused === true };
        this.isWaiting = false;
        this.settle(Object.assign(new Error(this.error.message), { name: "NotSupportedError" }));
        this.fire("error");
        break;
      case "trackchange":
        this.source = String(detail.address ?? "");
        this.time = 0;
        this.timeAt = this.now();
        this.length = Number(detail.duration) > 0 ? Number(detail.duration) : NaN;
        this.hasEnded = false;
        this.dispatchEvent(new Event("trackchange"));
        this.fire("durationchange");
        this.fire("timeupdate");
        break;
      default:
        break;
    }
  }
}
