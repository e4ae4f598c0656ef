// The page's reading of fragmented MP4 (fmp4.js): the tracks of an init
// segment and the sample times and key frames of media segments, from boxes
// written here field by field and from what FFmpeg's MP4 muxer (the
// server's) writes.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {test} from 'node:test';

import {leadSamples, readInit, readSamples} from '../../../../../Platform/VSCore/localview/www/fmp4.js';

import {box, bytes, kDepends, kKey, traf, trak, trex, u32} from './boxes.mjs';

const kInit = bytes(
    box('ftyp', u32(0)),
    box('moov', trak(1, 'vide', 90000), trak(2, 'soun', 8000, 1), box('mvex', trex(1, 0), trex(2, 1024))));

test('fmp4: the tracks of an init segment', () => {
  assert.deepEqual(
      [...readInit(kInit)],
      [
        [1, {kind: 'video', timescale: 90000, duration: 0, flags: 0}],
        [2, {kind: 'sound', timescale: 8000, duration: 1024, flags: 0}],
      ]);
});

test('fmp4: sample times from each track\'s decode time and durations, however they are given', () => {
  const tracks = readInit(kInit);
  const kCases = [
    {
      name: 'durations in the run, a 64-bit decode time',
      segment: bytes(box('moof', traf(1, {base: 900000, durations: [18000, 18000, 36000]}))),
      samples: [[10, 0.2], [10.2, 0.2], [10.4, 0.4]],
    },
    {
      name: 'a default duration in tfhd, a 32-bit decode time',
      segment: bytes(box('moof', traf(1, {base: 450000, count: 2, defaultDuration: 450000, tfdtVersion: 0}))),
      samples: [[5, 5], [10, 5]],
    },
    {
      name: 'the default of the init segment',
      segment: bytes(box('moof', traf(2, {base: 8000, count: 2}))),
      samples: [[1, 0.128], [1.128, 0.128]],
    },
    {
      name: 'a track the init segment does not name is left out',
      segment: bytes(box('moof', traf(7, {base: 0, durations: [1]}))),
      samples: [],
    },
  ];
  for (const {name, segment, samples} of kCases) {
    const read = readSamples(segment, tracks).map((sample) => [Number(sample.time.toFixed(6)), sample.duration]);
    assert.deepEqual(read, samples, name);
  }
});

test('fmp4: key frames and presented times, however the flags are given', () => {
  const dependent = readInit(bytes(box('moov', trak(1, 'vide', 90000), box('mvex', trex(1, 3600, kDepends)))));
  const kCases = [
    {
      name: 'nothing says a sample depends on another',
      tracks: readInit(kInit),
      segment: bytes(box('moof', traf(1, {base: 0, durations: [3600, 3600]}))),
      keys: [true, true],
    },
    {
      name: 'the init segment\'s default, the first sample\'s own',
      tracks: dependent,
      segment: bytes(box('moof', traf(1, {base: 0, count: 3, firstFlags: kKey}))),
      keys: [true, false, false],
    },
    {
      name: 'the fragment\'s default',
      tracks: readInit(kInit),
      segment: bytes(box('moof', traf(1, {base: 0, count: 2, defaultDuration: 3600, defaultFlags: kDepends}))),
      keys: [false, false],
    },
    {
      name: 'each sample\'s own, over both defaults',
      tracks: dependent,
      segment: bytes(box('moof', traf(1, {
        base: 0,
        count: 3,
        defaultFlags: kDepends,
        firstFlags: kDepends,
        flags: [kDepends, kKey, kDepends],
      }))),
      keys: [false, true, false],
    },
  ];
  for (const {name, tracks, segment, keys} of kCases) {
    assert.deepEqual(readSamples(segment, tracks).map((sample) => sample.key), keys, name);
  }
  // Presented a composition offset after it decodes, which may be negative.
  const reordered = bytes(box('moof', traf(1, {base: 9000, durations: [3600, 3600], offsets: [7200, -3600]})));
  assert.deepEqual(readSamples(reordered, readInit(kInit)).map((sample) => [sample.time, sample.shown]),
                   [[0.1, 0.18], [0.14, 0.1]]);
});

test('fmp4: the lead is the pictures; sound leads only a stream without them', () => {
  const segment = bytes(
      box('moof', traf(2, {base: 0, count: 3}), traf(1, {base: 90000, durations: [3600]})), box('mdat', [1, 2, 3]));
  assert.deepEqual(leadSamples(segment, readInit(kInit)), [{time: 1, duration: 0.04, shown: 1, key: true}]);
  const soundOnly = readInit(bytes(box('moov', trak(2, 'soun', 8000), box('mvex', trex(2, 1024)))));
  assert.deepEqual(leadSamples(segment, soundOnly).map((sample) => sample.time), [0, 0.128, 0.256]);
});

test('fmp4: a cut or damaged segment gives what is whole and no error', () => {
  const whole = box('moof', traf(1, {base: 0, durations: [3600]}));
  assert.deepEqual(readSamples(bytes(whole.slice(0, 30)), readInit(kInit)), []);
  assert.deepEqual(readSamples(bytes([0, 0, 0, 4, 1, 2]), readInit(kInit)), []);
  // A run that claims far more samples than it holds: those it holds.
  const claims = box('moof', traf(1, {base: 0, durations: [3600]}));
  claims[claims.length - 17] = 9;
  assert.deepEqual(
      readSamples(bytes(claims), readInit(kInit)), [{track: 'video', time: 0, duration: 0.04, shown: 0, key: true}]);
});

// What FFmpeg's fragmented MP4 holds: 5 pictures a second with sound, a key
// frame every 5 pictures, each fragment cut at one, as the server's muxer
// is set (frag_custom aside).
test('fmp4: FFmpeg\'s own fragments give each picture its time', () => {
  const made = spawnSync(
      'ffmpeg',
      [
        '-v',        'error',
        '-f',        'lavfi',
        '-i',        'testsrc=size=64x48:rate=5',
        '-f',        'lavfi',
        '-i',        'sine=frequency=440:sample_rate=8000',
        '-t',        '3',
        '-c:v',      'libx264',
        '-g',        '5',
        '-bf',       '0',
        '-c:a',      'aac',
        '-movflags', 'frag_keyframe+empty_moov+default_base_moof',
        '-f',        'mp4',
        'pipe:1'
      ],
      {maxBuffer: 16 << 20});
  assert.equal(made.status, 0, `ffmpeg (scripts/setup installs it): ${made.stderr}`);
  const file = made.stdout;
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  // Split at each moof: the init segment first, then the media segments.
  const starts = [];
  for (let at = 0; at + 8 <= file.length; at += view.getUint32(at)) {
    if (file.toString('latin1', at + 4, at + 8) === 'moof') starts.push(at);
  }
  assert.ok(starts.length >= 3, `${starts.length} fragments`);
  const tracks = readInit(file.subarray(0, starts[0]));
  assert.deepEqual([...tracks.values()].map((track) => track.kind).sort(), ['sound', 'video']);
  const pictures = [];
  starts.forEach((start, index) => {
    pictures.push(...leadSamples(file.subarray(start, starts[index + 1] || file.length), tracks));
  });
  // Each picture lasts until the next, 0.2 s apart (the first one's length
  // is FFmpeg's to choose: it makes room for the sound's start); every fifth
  // is a key frame.
  assert.equal(pictures.length, 15);
  assert.deepEqual(pictures.map((picture) => picture.key), pictures.map((picture, index) => index % 5 === 0));
  pictures.slice(1).forEach((picture, index) => {
    const before = pictures[index];
    assert.ok(Math.abs(picture.time - before.time - before.duration) < 1e-6, `picture ${index + 1}: ${picture.time}`);
    assert.ok(
        index === 0 || Math.abs(picture.time - before.time - 0.2) < 1e-6, `picture ${index + 1}: ${picture.time}`);
  });
});
