// The page's feed of a browser's media buffer (media_pipe.js) against a
// buffer that keeps frames as Media Source Extensions say a browser does: a
// frame whose decode time goes back, or leaps more than twice the last
// frame's length, is a break in its track, after which every track takes
// nothing until its next key frame; abort() starts the tracks afresh; what
// the buffer holds is where all tracks hold frames.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {readInit, readSamples} from '../../../../../Platform/VSCore/localview/www/fmp4.js';

import {box, bytes, kDepends, kKey, traf, trak, trex, u32} from './boxes.mjs';

class FakeSourceBuffer extends EventTarget {
  constructor() {
    super();
    this.updating = false;
    this.tracks = new Map();
    this.clearTracks();
    this.ranges = {video: [], sound: []};
  }

  clearTracks() {
    this.last = {};
    this.needKey = {video: true, sound: true};
  }

  appendBuffer(data) {
    const type = String.fromCharCode(...new Uint8Array(data, 4, 4));
    if (type === 'ftyp' || type === 'moov') {
      this.tracks = readInit(data);
    } else {
      for (const sample of readSamples(data, this.tracks)) this.take(sample);
    }
    this.updating = true;
    setImmediate(() => {
      this.updating = false;
      this.dispatchEvent(new Event('updateend'));
    });
  }

  take({track, time, duration, key}) {
    const last = this.last[track];
    if (last && (time < last.time || time - last.time > 2 * last.duration)) {
      this.clearTracks();
    }
    if (this.needKey[track] && !key) return;
    this.needKey[track] = false;
    this.last[track] = {time, duration};
    const ranges = this.ranges[track];
    const end = ranges[ranges.length - 1];
    if (end && time <= end[1] + 1e-6) {
      end[1] = Math.max(end[1], time + duration);
    } else {
      ranges.push([time, time + duration]);
    }
  }

  abort() {
    this.clearTracks();
  }

  // Where both tracks hold frames.
  get buffered() {
    const held = [];
    for (const [videoFrom, videoTo] of this.ranges.video) {
      for (const [soundFrom, soundTo] of this.ranges.sound) {
        const from = Math.max(videoFrom, soundFrom);
        const to = Math.min(videoTo, soundTo);
        if (from < to) held.push([from, to]);
      }
    }
    return {length: held.length, start: (i) => held[i][0], end: (i) => held[i][1]};
  }
}

class FakeMediaSource extends EventTarget {
  static isTypeSupported() {
    return true;
  }

  constructor() {
    super();
    this.readyState = 'closed';
    setImmediate(() => {
      this.readyState = 'open';
      this.dispatchEvent(new Event('sourceopen'));
    });
  }

  addSourceBuffer() {
    this.buffer = new FakeSourceBuffer();
    return this.buffer;
  }
}

// The page's window, as far as the pipe and what it imports look at it.
globalThis.window = Object.assign(new EventTarget(), {MediaSource: FakeMediaSource});
URL.createObjectURL = () => 'blob:media';
const {MediaPipe} = await import('../../../../../Platform/VSCore/localview/www/media_pipe.js');

const kInit = bytes(
    box('ftyp', u32(0)),
    box('moov', trak(1, 'vide', 90000), trak(2, 'soun', 48000), box('mvex', trex(1, 0), trex(2, 1024))));
const kMime = 'video/mp4; codecs="avc1.640016, mp4a.40.2"';

// A picture at `time` (s) lasting `length`, a key frame or not.
const picture = (time, length, key) => bytes(box(
    'moof', traf(1, {base: Math.round(time * 90000), durations: [length * 90000], flags: [key ? kKey : kDepends]})));
// Sound from `time` (s), `count` pieces of 1024 samples.
const sound = (time, count) =>
  bytes(box('moof', traf(2, {base: Math.round(time * 48000), count, flags: Array(count).fill(kKey)})));

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('media pipe: a camera opened anew, its sound a moment after its first picture, goes on playing', async () => {
  const video = new EventTarget();
  video.currentTime = 0;
  video.removeAttribute = () => {};
  video.load = () => {};
  const failures = [];
  const pipe = new MediaPipe(video, (text) => failures.push(text));
  Object.defineProperty(video, 'buffered', {get: () => pipe.buffer.buffered});
  await settle();
  // One picture a second, with its sound; then the camera's source is
  // opened anew on the same time line: a key frame, and the sound a second
  // after it, as a slow camera's comes.
  pipe.push({kind: 'init', mime: kMime, data: kInit});
  pipe.push({kind: 'media', data: picture(0, 1, true)});
  pipe.push({kind: 'media', data: sound(0, 94)});
  pipe.push({kind: 'media', data: picture(1, 1, false)});
  pipe.push({kind: 'init', mime: kMime, data: kInit});
  pipe.push({kind: 'media', data: picture(2.04, 1, true)});
  pipe.push({kind: 'media', data: sound(3.04, 94)});
  pipe.push({kind: 'media', data: picture(3.04, 1, false)});
  pipe.push({kind: 'media', data: picture(4.04, 1, false)});
  for (let i = 0; i < 20; ++i) await settle();
  assert.deepEqual(failures, []);
  const held = pipe.held();
  for (const time of [3.04, 4.04]) {
    assert.ok(held.some(([from, to]) => from <= time && time < to),
              `the picture at ${time} s is not held: ${JSON.stringify(held)}`);
  }
});
