// The playback report for the desktop's media controls and the requests the
// page accepts from them.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  acceptedRate, acceptedVolume, playbackReport, sameReport,
} from "../../../frontend/js/pure/playback-report.js";

const player = { currentTime: 12.5, duration: 200, playbackRate: 1, volume: 0.4, paused: false };

test("a report carries the player's values in the host's order, with only finite numbers", () => {
  const cases = [
    [player, {}, [12.5, 200, 1, 0.4, true, false, false, false, false, false]],
    // An unknown length (metadata not loaded) and a live stream's both read as 0.
    [{ ...player, duration: NaN }, {}, [12.5, 0, 1, 0.4, true, false, false, false, false, false]],
    [{ ...player, duration: Infinity, paused: true }, {}, [12.5, 0, 1, 0.4, false, false, false, false, false, false]],
    [{ ...player, currentTime: NaN, playbackRate: NaN, volume: undefined }, {}, [0, 200, 1, 1, true, false, false, false, false, false]],
    [{ ...player, currentTime: -3 }, {}, [0, 200, 1, 0.4, true, false, false, false, false, false]],
    // A seek still waiting for metadata is the position to report.
    [player, { position: 40, seeked: true }, [40, 200, 1, 0.4, true, false, false, true, false, false]],
  ];
  for (const [values, options, expected] of cases) {
    assert.deepEqual(playbackReport(values, { shuffle: 0, repeat: null }, options), expected);
  }
  assert.deepEqual(playbackReport(player, { shuffle: true, repeat: 1 }).slice(5, 7), [true, true]);
  // Repeating the song alone and a stop come last, after the older fields.
  assert.deepEqual(playbackReport(player, { repeat: true, repeatOne: true, stopped: true }).slice(6), [true, false, true, true]);
});

test("reports compare field by field", () => {
  const report = playbackReport(player, {});
  assert.ok(sameReport(report, [...report]));
  assert.ok(!sameReport(report, playbackReport({ ...player, volume: 0.5 }, {})));
  assert.ok(!sameReport(report, null));
});

test("requested rates and volumes are taken only when usable", () => {
  for (const [rate, expected] of [[1.5, 1.5], [0.5, 0.5], [2, 2], [0.25, null], [3, null], [NaN, null], ["1", null]]) {
    assert.equal(acceptedRate(rate), expected, `rate ${rate}`);
  }
  for (const [volume, expected] of [[0.3, 0.3], [-1, 0], [4, 1], [NaN, null], [Infinity, null], [null, null]]) {
    assert.equal(acceptedVolume(volume), expected, `volume ${volume}`);
  }
});
