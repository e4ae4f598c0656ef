// The live view's rules (player_state.js: LiveState) without a browser: a
// table of sequences a watcher lives through, and random sequences against
// the rules' invariants. Times are the page's: `now` in ms, ticks every
// 250 ms as the page looks; the wall clock is a fixed day in UTC.
process.env.TZ = 'UTC';

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {liveJump, LiveState} from '../../../../../Platform/VSCore/localview/www/player_state.js';
import {timeText} from '../../../../../Platform/VSCore/localview/www/time_text.js';

import {Broken, expectView, tryMany} from './sequences.mjs';

// The rule as the README says it: silent after 4 s without a picture, or
// after the camera's usual picture interval and 3 s when that is longer; a
// broken connection is opened again every 3 s.
const kStillMs = 4000;
const kMarginMs = 3000;
const kRetryMs = 3000;
// How often the page looks (live.js).
const kTickMs = 250;
const kEpoch = Date.UTC(2026, 2, 14, 9, 0, 0);
const kCannotReach = 'the server cannot be reached';

// A camera's pictures from `from` to `to` (ms of the page's time) every
// `pace` ms, media times from `media` (s), each arriving `late` ms after it
// was taken; in segments of at most 200 ms, as the server cuts them. The
// browser holds each segment's pictures `heldAfter` ms after it took them,
// and leaves out those that come from `dropFrom` until `dropTo` (it lost the
// key frame they need).
function camera(
    {from, to, pace, media = 0, late = 0, sound = false, heldAfter = 0, dropFrom = Infinity, dropTo = Infinity}) {
  const steps = [];
  let segment = null;
  let first = null;
  for (let at = from, time = media; at < to; at += pace, time += pace / 1000) {
    const picture = {time: Number(time.toFixed(3)), duration: pace / 1000, pace};
    // A segment goes out with its last picture.
    if (segment && at + late - first < 200) {
      segment.pictures.push(picture);
      segment.at = at + late;
      continue;
    }
    first = at + late;
    segment = {at: first, kind: 'data', pictures: [picture], heldAfter};
    if (first >= dropFrom && first < dropTo) segment.dropped = true;
    steps.push(segment);
    if (sound) steps.push({at: at + late + pace / 2, kind: 'data', pictures: []});
  }
  return steps;
}

// The browser's buffered ranges, as it adds what it holds: a picture that
// touches the last range extends it.
function hold(held, {time, duration}) {
  const last = held[held.length - 1];
  if (last && time <= last[1] + 1e-6 && time >= last[0]) {
    last[1] = Math.max(last[1], time + duration);
  } else {
    held.push([time, time + duration]);
  }
}

const byTime = (steps) => steps.slice().sort((a, b) => a.at - b.at);

// The camera's usual interval, as the README says it: the upper quarter of
// the steps between its last 16 new pictures (the first one's own length
// counting as a step until the second comes) and of the newest one's length.
function paceOf(news) {
  if (!news.length) return 0;
  const steps = news.slice(news.length > 1 ? 1 : 0).slice(-16).map((picture) => picture.step);
  steps.push(news[news.length - 1].duration * 1000);
  steps.sort((a, b) => a - b);
  return steps[Math.ceil(steps.length * 0.75) - 1];
}

// Runs the steps against fresh rules, ticking as the page does, with the
// world's side played out: the connection opens at once; a broken one is
// opened again when the rules say, and then the server sends its current
// group of pictures again (which the page has); damage opens a new stream.
// After each event the invariants are checked; `expect` steps check what the
// table says.
function replay(setup, steps) {
  let now = 0;
  const state = new LiveState(now);
  const world = {
    connected: false,
    up: true,
    connectedAt: null,
    downAt: null,
    news: [],
    newest: -Infinity,
    sent: [],
    held: [],
    // Pictures the browser took and will hold: {pictures, came, due}.
    taking: [],
  };
  const fail = (what) => {
    throw new Broken(`at ${now} ms: ${what}; the page shows ${JSON.stringify(state.view)}`);
  };

  const connect = () => {
    world.connected = true;
    world.connectedAt = now;
    world.downAt = null;
    state.opened(now);
    // The current group again: pictures the page already has.
    if (world.sent.length) state.media(now, kEpoch + now, world.sent.slice(-3), world.held);
  };

  // The browser holds pictures it took: they are news from when they came.
  const holdPictures = (pictures, came) => {
    for (const picture of pictures) {
      hold(world.held, picture);
      if (picture.time <= world.newest) continue;
      const previous = world.news.length ? world.news[world.news.length - 1].time : null;
      const stepMs = previous === null ? picture.duration * 1000 : (picture.time - previous) * 1000;
      world.news.push({...picture, at: came, wall: kEpoch + came, step: Math.round(stepMs)});
      world.newest = picture.time;
    }
  };

  const check = () => {
    const view = state.view;
    const news = world.news;
    const last = news.length ? news[news.length - 1] : null;
    const bound = Math.max(kStillMs, paceOf(news) + kMarginMs);
    if (view.mode === 'live') {
      if (!world.connected) fail('"Live" while the connection is down');
      if (!last) fail('"Live" before any picture came');
      if (now - last.at > bound + kTickMs) fail(`"Live" ${now - last.at} ms after the last new picture`);
    }
    // Pictures come at the camera's own pace, as they have for the last 16.
    const recent = news.slice(-16);
    const steady = world.connected && last && last.at >= world.connectedAt && now - last.at <= last.pace + 400 &&
        recent.every((picture) => picture.pace === last.pace && picture.step <= picture.pace);
    if (steady && !state.finished && view.mode !== 'live') fail('not "Live" while pictures come at the camera\'s pace');
    if (view.mode === 'still') {
      const text =
          last ? `No picture from the camera since ${timeText(last.wall)}.` : 'No picture from the camera yet.';
      if (!view.status || view.status.text !== text) fail(`"No picture" says other than "${text}"`);
    }
    if (!world.connected && !state.finished && now - world.downAt > kRetryMs + kTickMs) {
      fail('a broken connection is not opened again');
    }
    if (view.mode === 'stopped' && !state.finished && world.connected && now - world.connectedAt > bound + kTickMs) {
      fail('"Stopped" long after the connection was open again');
    }
  };

  const tick = () => {
    for (const taking of world.taking.filter(({due}) => due <= now)) holdPictures(taking.pictures, taking.came);
    world.taking = world.taking.filter(({due}) => due > now);
    state.tick(now, world.held);
    if (state.retryDue(now)) {
      state.reopening(now);
      if (world.up) {
        connect();
      } else {
        world.downAt = now;
        state.closed(now, 'refused', kCannotReach);
      }
    }
    check();
  };

  const breaks = (why) => {
    if (!world.connected) return;
    world.connected = false;
    world.downAt = now;
    state.closed(now, why);
  };

  connect();
  check();
  let nextTick = kTickMs;
  const end = (steps.length ? Math.max(...steps.map((step) => step.at)) : 0) + 15000;
  for (const step of [...byTime(steps), {at: end, kind: 'end'}]) {
    for (; nextTick <= step.at; nextTick += kTickMs) {
      now = nextTick;
      tick();
    }
    now = step.at;
    switch (step.kind) {
      case 'data': {
        if (!world.connected) break;
        world.sent.push(...step.pictures);
        if (step.dropped) {
          // Left out: never news, and never in the browser's buffer.
        } else if (step.heldAfter) {
          world.taking.push({pictures: step.pictures, came: now, due: now + step.heldAfter});
        } else {
          holdPictures(step.pictures, now);
        }
        state.media(now, kEpoch + now, step.pictures, world.held);
        break;
      }
      case 'lost': breaks('lost'); break;
      case 'stopped':
        world.up = false;
        breaks('stopped');
        break;
      case 'down':
        world.up = false;
        breaks('lost');
        break;
      case 'up': world.up = true; break;
      case 'damage':
        if (world.connected && state.damaged(now)) connect();
        break;
      case 'expect':
        expectView(state.view, step.view, fail);
        break;
      default: break;
    }
    check();
  }
}

const at = (ms, view) => ({at: ms, kind: 'expect', view});
const since = (ms) => `No picture from the camera since ${timeText(kEpoch + ms)}.`;

const kTable = [
  {
    name: 'a camera at 25 pictures a second is live, and silent 4 s after its last picture, named',
    steps: [
      ...camera({from: 100, to: 2000, pace: 40}), at(60, {mode: 'connecting'}), at(1900, {mode: 'live'}),
      at(5900, {mode: 'live'}), at(6200, {mode: 'still', status: since(1980)})
    ],
  },
  {
    name: 'a camera sending one picture every 5 s is never silent, and is 8 s after its last',
    steps: [
      ...camera({from: 100, to: 60000, pace: 5000, sound: true}), at(63000, {mode: 'live'}),
      at(63300, {mode: 'still', status: since(55100)})
    ],
  },
  {
    // The server places a stream's first picture before it knows the pace,
    // and the second where the first ends.
    name: 'a slow camera watched from its stream\'s first pictures, placed 40 ms apart, is never silent',
    steps: [
      {at: 100, kind: 'data', pictures: [{time: 0, duration: 0.04}, {time: 0.04, duration: 9.96}]},
      {at: 5100, kind: 'data', pictures: [{time: 10, duration: 5}]},
      ...camera({from: 10100, to: 40000, pace: 5000, media: 15}), at(9500, {mode: 'live'}), at(14000, {mode: 'live'})
    ],
  },
  {
    name: 'a slow camera watched from its stream\'s first picture is never silent',
    steps: [
      {at: 100, kind: 'data', pictures: [{time: 0, duration: 0.04}]},
      {at: 2100, kind: 'data', pictures: [{time: 0.04, duration: 9.96}]},
      {at: 7100, kind: 'data', pictures: [{time: 10, duration: 5}]},
      ...camera({from: 12100, to: 40000, pace: 5000, media: 15}), at(7000, {mode: 'live'}), at(11500, {mode: 'live'})
    ],
  },
  {
    // The first picture of a stream can lie before the stream's start, where
    // the page does not take it; the second, stretched to bring the time
    // line back to the camera's, is then the first the page has.
    name: 'a slow camera watched from its stream\'s second picture is silent 3 s past its pace soon after',
    steps: [
      {at: 100, kind: 'data', pictures: [{time: 0.04, duration: 9.96, pace: 5000}]},
      ...camera({from: 5100, to: 25000, pace: 5000, media: 10}), at(28000, {mode: 'live'}),
      at(28400, {mode: 'still', status: since(20100)})
    ],
  },
  {
    name: 'a slow camera whose steps vary (3 s, 3.4 s, 2.8 s) is never silent',
    steps: [0, 3000, 6400, 9200, 12200, 15600, 18400, 21400].map(
        (ms) => ({at: 100 + ms, kind: 'data', pictures: [{time: ms / 1000, duration: 3, pace: 3400}]})),
  },
  {
    name: 'sound alone brings no picture',
    steps: [
      ...camera({from: 100, to: 1000, pace: 40}),
      ...Array.from({length: 20}, (unused, i) => ({at: 1000 + 500 * i, kind: 'data', pictures: []})),
      at(4800, {mode: 'live'}), at(5200, {mode: 'still', status: since(980)})
    ],
  },
  {
    name: 'a picture the page already has is no news',
    steps: [
      ...camera({from: 100, to: 1000, pace: 40}), {at: 3000, kind: 'data', pictures: [{time: 0.8, duration: 0.04}]},
      at(5200, {mode: 'still', status: since(980)})
    ],
  },
  {
    name: 'pictures the browser leaves out (it lost their key frame) are no news, until it holds one again',
    steps: [
      ...camera({from: 100, to: 30000, pace: 1000, dropFrom: 5000, dropTo: 15000}), at(8000, {mode: 'live'}),
      at(8300, {mode: 'still', status: since(4100)}), at(15300, {mode: 'live'})
    ],
  },
  {
    name: 'a picture the browser holds a moment after it took it counts from when it came',
    steps: [
      ...camera({from: 100, to: 3000, pace: 40, heldAfter: 300}), at(500, {mode: 'connecting'}),
      at(800, {mode: 'live'}),
      at(6900, {mode: 'live'}), at(7100, {mode: 'still', status: since(2980)})
    ],
  },
  {
    name: 'no picture ever: said so, never "Live"',
    steps: [at(3900, {mode: 'connecting'}), at(4100, {mode: 'still', status: 'No picture from the camera yet.'})],
  },
  {
    name: 'a broken connection: "Stopped", opened again in 3 s, live with the next new picture',
    steps: [
      ...camera({from: 100, to: 10000, pace: 40}), {at: 2000, kind: 'lost'},
      at(2001, {mode: 'stopped', status: 'The live video stopped: the connection to the server was lost.'}),
      at(5300, {mode: 'live'})
    ],
  },
  {
    name: 'a server away: opened again every 3 s until it is back',
    steps: [
      ...camera({from: 100, to: 30000, pace: 40}), {at: 2000, kind: 'down'}, {at: 15000, kind: 'up'},
      at(14000, {mode: 'stopped'}), at(19000, {mode: 'live'})
    ],
  },
  {
    name: 'open again, but the camera sends nothing: no picture since its last, not a lost connection',
    steps: [
      ...camera({from: 100, to: 2000, pace: 40}), {at: 1500, kind: 'lost'},
      at(12000, {mode: 'still', status: since(1460)})
    ],
  },
  {
    name: 'the server stops: said, and the page waits for it',
    steps: [
      ...camera({from: 100, to: 3000, pace: 40}), {at: 2000, kind: 'stopped'},
      at(9000, {mode: 'stopped', status: 'The live video stopped: the server stopped.'})
    ],
  },
  {
    name: 'damage: skipped once, said for a while; too much: the browser cannot decode it',
    steps: [
      ...camera({from: 100, to: 60000, pace: 40}), {at: 2000, kind: 'damage'},
      at(2500, {mode: 'live', notices: ['A damaged stretch of the live video was skipped.']}),
      ...[3, 4, 5, 6, 7].map((s) => ({at: s * 1000, kind: 'damage'})), at(8000, {
        mode: 'stopped',
        status: 'The live video cannot be shown: this browser cannot decode the camera\'s video.',
      })
    ],
  },
];

for (const row of kTable) {
  test(`live: ${row.name}`, () => {
    replay(null, byTime(row.steps));
  });
}

// A watcher's minutes with one camera: its own pace (fast, 1 a second,
// slow, slow and uneven), with or without sound, pictures arriving a little
// late; now and then it stops (its clock going on or not), the network to
// it holds and lets go, the connection to the server breaks, the server goes
// away or stops and comes back, damage is met.
function makeLive(next) {
  const pace = next.pick([40, 200, 1000, 3000, 5000]);
  const uneven = pace === 3000;
  const horizon = Math.max(40000, pace * 20);
  const clockGoesOn = next.chance(0.5);
  const sound = pace >= 1000 && next.chance(0.5);
  // The browser holds what it took at once, or a moment later (sound that
  // comes behind the pictures), and now and then leaves pictures out.
  const heldAfter = next.pick([0, 0, 150, 300]);
  const stops = [];
  const holds = [];
  const drops = [];
  const steps = [];
  for (let count = Math.floor(next.between(0, 4)); count > 0; --count) {
    const at = next.between(0, horizon);
    const kind = next.pick(['stop', 'hold', 'lost', 'down', 'stopped', 'damage', 'drop']);
    const length = next.between(500, 20000);
    if (kind === 'stop') stops.push([at, at + length]);
    if (kind === 'hold') holds.push([at, at + length]);
    if (kind === 'drop') drops.push([at, at + length]);
    if (kind === 'lost' || kind === 'damage') steps.push({at: Math.round(at), kind});
    if (kind === 'down' || kind === 'stopped') {
      steps.push({at: Math.round(at), kind}, {at: Math.round(at + length), kind: 'up'});
    }
  }
  let time = next.between(0, 100);
  let taken = next.between(0, pace);
  let segment = null;
  let first = null;
  while (taken < horizon) {
    const step = uneven ? next.between(2600, 3400) : pace;
    const stopped = stops.find(([from, to]) => taken >= from && taken < to);
    if (stopped) {
      const after = stopped[1] + next.between(0, pace);
      // Its picture froze; its sound may go on.
      for (let at = taken; sound && at < after; at += 1000)
        steps.push({at: Math.round(at), kind: 'data', pictures: []});
      if (clockGoesOn) time += (after - taken) / 1000;
      taken = after;
      continue;
    }
    const held = holds.find(([from, to]) => taken >= from && taken < to);
    const arrives = Math.round(held ? held[1] : taken + next.between(0, 300));
    const picture = {time: Number(time.toFixed(3)), duration: step / 1000, pace: uneven ? 3400 : pace};
    // Arrivals keep their order; a segment goes out with its last picture.
    const at = Math.max(arrives, segment ? segment.at : 0);
    if (segment && at - first < 200) {
      segment.pictures.push(picture);
      segment.at = at;
    } else {
      first = at;
      segment = {at, kind: 'data', pictures: [picture], heldAfter};
      if (drops.some(([from, to]) => at >= from && at < to)) segment.dropped = true;
      steps.push(segment);
    }
    if (sound) steps.push({at: at + Math.round(step / 2), kind: 'data', pictures: []});
    time += step / 1000;
    taken += step;
  }
  return {setup: null, steps: byTime(steps)};
}

test('live: random sequences keep the invariants', () => {
  tryMany('live', 300, makeLive, replay);
});

// Where live playback goes to keep up: a browser that waited at the edge
// shows the newest picture as it comes while its position still lies
// before it (seen in Chrome on a busy machine, a camera at one picture a
// second); a jump from that position went back to the picture before.
test('live: keeping up never goes back from the picture on the screen', () => {
  const rows = [
    // name, media held, position, picture shown, longest segment, expected
    ['a slow camera whose newest picture is on the screen stays', 0, 29, 27.39, 28, 1, null],
    ['the same without knowing the picture on the screen jumps', 0, 29, 27.39, null, 1, 27.9],
    ['a slow camera further behind jumps forward only', 0, 31, 27.39, 28, 1, 29.9],
    ['a burst of a fast camera jumps near the newest', 0, 10, 5, 5, 0.04, 9.86],
    ['a picture of a stream before is not taken for this one', 0, 10, 5, 40, 0.04, 9.86],
    ['a picture shown before the position was moved back is not either', 0, 10, 9.3, 9.85, 0.04, 9.86],
    ['a position before what is held goes to it', 3, 4, 1, null, 0.04, 3.86],
  ];
  for (const [name, start, end, position, shown, longest, expected] of rows) {
    const jump = liveJump({start, end, position, shown, longest});
    assert.equal(jump === null ? null : Number(jump.to.toFixed(3)), expected, name);
  }
  // A stream that began anew goes to its newest, never before what is on
  // the screen of it.
  assert.equal(liveJump({start: 0, end: 2, position: 1, shown: 1.95, longest: 1, jump: true}).to, 1.95);
});
