// Playback's rules (player_state.js: PlaybackState) without a browser: a
// table of sequences and random ones against the rules' invariants. The
// world is played out here: a recording with holes, a server that answers as
// the real one does (the key frame at or before the moment asked, or the
// next recording; a gap message for each hole over 2 s; media as the page
// plays it) and may stand still, and a browser's video that plays what is
// buffered and stands where it is not, or where it will not go on.
process.env.TZ = 'UTC';

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {PlaybackState} from '../../../../../Platform/VSCore/localview/www/player_state.js';
import {dateTimeText, timeText} from '../../../../../Platform/VSCore/localview/www/time_text.js';

import {Broken, expectView, tryMany} from './sequences.mjs';

// The rules as the README says them: a skip over 2 s is told ("No recording
// from A to B"), a notice stays 10 s of the recording played, a player that
// stands 3 s while it should play is moved on or says why.
const kGapMs = 2000;
const kNoticeS = 10;
const kStandMs = 3000;
const kTickMs = 250;
// Seconds of media the server sends ahead of the position (playback.js).
const kLead = 10;
const kDay = Date.UTC(2026, 2, 14);
const kSegmentMs = 1000;

const gapText = (from, to) => {
  const show = new Date(from).getUTCDate() === new Date(to).getUTCDate() ? timeText : dateTimeText;
  return `No recording from ${show(from)} to ${show(to)}`;
};
const damageText = (from, to) =>
    `A damaged stretch of the recording was skipped, from ${timeText(from)} to ${timeText(to)}.`;
const kWaiting = 'Waiting for the server to send more of the recording...';
const kEnds = 'The recording ends here.';

// What the server plays from a moment: where it starts ({start, offset}),
// or null when nothing is recorded then or after; its segments on the media
// time line ({media (s), length (s), wall (ms), hole: the gap before it})
// and the gaps of more than 2 s it tells.
function serve(pieces, asked) {
  let index = pieces.findIndex((piece) => asked < piece.to);
  if (index < 0) return null;
  const first = pieces[index];
  const start =
      asked >= first.from ? first.from + Math.floor((asked - first.from) / kSegmentMs) * kSegmentMs : first.from;
  const offset = Math.max(0, asked - start);
  const segments = [];
  let media = 0;
  for (let wall = start; index < pieces.length; ++index) {
    const piece = pieces[index];
    const hole = segments.length && piece.from - wall > kGapMs ? {from: wall, to: piece.from} : null;
    for (let at = Math.max(piece.from, wall), told = hole; at < piece.to; at += kSegmentMs, told = null) {
      // The server tells media times in whole milliseconds.
      const length = Math.min(kSegmentMs, piece.to - at) / 1000;
      segments.push({media, length, wall: at, hole: told});
      media = Math.round((media + length) * 1000) / 1000;
    }
    wall = piece.to;
  }
  return {start, offset, segments, length: media};
}

// Runs a playback of `setup` ({pieces, asked, rate, edge (true: the camera
// records on; 'paused': it is still recorded, but nothing is written now),
// serverGap,
// holes: segment indexes whose media leaves a hole in what is buffered})
// with the steps' events, ticking as the page does; the invariants are
// checked after every look of the page, and `expect` steps check the table.
function replay(setup, steps) {
  let now = 0;
  const state = new PlaybackState(now, setup.asked);
  const world = {userPaused: false, browserPaused: false, frozenUntil: -1, stuckUntil: -1, closed: false};
  // What the page must tell: {text, played (s since it was due)}.
  const due = [];
  let run = null;
  let finalText = null;
  let reachedLive = false;
  const fail = (what) => {
    const where = run ? {time: run.time, buffered: run.buffered} : null;
    throw new Broken(
        `at ${now} ms: ${what}; the page shows ${JSON.stringify(state.view)}; the video ${JSON.stringify(where)}`);
  };

  const open = (asked) => {
    const served = serve(setup.pieces, asked);
    run = {
      asked,
      served,
      sent: 0,
      started: false,
      told: false,
      buffered: [],
      time: 0,
      positioned: false,
      ended: false,
      seen: null,
      standSince: now
    };
    if (!served) state.closed(now, 'refused', 'nothing was recorded then');
  };

  // Media ahead of the position: more than a browser may wait on before it
  // plays it.
  const ahead = () => run.buffered.some(([, end]) => end > run.time + 0.5);

  // The server sends what the page wants, unless it stands still.
  const serveOn = () => {
    if (!run.served || world.closed || state.finished || now < world.frozenUntil) return;
    const {served} = run;
    if (!run.started) {
      run.started = true;
      state.start(now, served.start, served.offset);
      if (served.start + served.offset - run.asked > kGapMs) {
        due.push({text: gapText(run.asked, served.start + served.offset), played: 0});
      }
      if (setup.serverGap && served.start - run.asked > kGapMs) state.gap(now, 0, run.asked, served.start);
    }
    // A video that had nothing ahead waited on the server: that ends here.
    if (!ahead()) run.standSince = now;
    while (run.sent < served.segments.length && served.segments[run.sent].media < run.time + kLead * setup.rate) {
      const index = run.sent++;
      const segment = served.segments[index];
      if (segment.hole) state.gap(now, segment.media * 1000, segment.hole.from, segment.hole.to);
      state.mediaMark(now, segment.media * 1000, segment.wall);
      const from = segment.media + (setup.holes.includes(index) ? 0.3 : 0);
      const last = run.buffered[run.buffered.length - 1];
      if (last && Math.abs(last[1] - from) < 1e-9) {
        last[1] = segment.media + segment.length;
      } else {
        run.buffered.push([from, segment.media + segment.length]);
      }
      state.appended(now);
      if (!run.positioned) {
        // The page puts the video at the moment asked (a seek), and it
        // plays from there at the next look.
        run.positioned = true;
        run.seeking = true;
        run.time = served.offset / 1000;
      }
    }
    if (run.sent === served.segments.length && !run.told) {
      run.told = true;
      if (setup.edge === 'paused') {
        state.paused(now, setup.pieces[setup.pieces.length - 1].to);
      } else if (setup.edge) {
        state.edge(now);
      } else {
        state.end(now);
      }
    }
  };

  const playing = () => run.positioned && !world.userPaused && !world.browserPaused && !run.ended;

  // The browser plays on within what is buffered, at the speed set.
  const advance = () => {
    if (!playing() || now < world.stuckUntil || run.seeking) return false;
    const range = run.buffered.find(([start, end]) => start <= run.time + 1e-9 && run.time < end - 1e-9);
    if (!range) return false;
    const to = Math.min(range[1], run.time + setup.rate * kTickMs / 1000);
    for (const notice of due) notice.played += to - run.time;
    run.time = to;
    if (run.told && !setup.edge && run.time >= run.served.length - 1e-9) run.ended = true;
    return true;
  };

  const look = () => {
    const stalled = playing() && !ahead();
    // Since when the video stands where it stands, while it should play.
    if (run.time !== run.seen || run.seeking || !intent()) run.standSince = now;
    run.seen = run.time;
    const action = state.position(now, {
      time: run.time,
      paused: !playing(),
      userPaused: world.userPaused,
      ended: run.ended,
      seeking: Boolean(run.seeking),
      waiting: stalled,
      buffered: run.buffered.map((range) => range.slice()),
    });
    run.seeking = false;
    check();
    if (action && action.live) reachedLive = true;
    if (action && action.play) world.browserPaused = false;
    if (action && action.seek !== undefined && now >= world.stuckUntil) run.time = action.seek;
  };

  // Whether the video should play now.
  const intent = () => !world.userPaused && !run.ended && !(state.finished && !ahead()) && !reachedLive;

  const check = () => {
    const view = state.view;
    const status = view.status && view.status.text;
    if (finalText !== null && status !== finalText) fail(`the text "${finalText}" that said why went`);
    if (state.finished && finalText === null) finalText = status;
    for (const notice of due) {
      const shown = view.notices.includes(notice.text);
      if (!shown && notice.played < kNoticeS - 1e-6) fail(`"${notice.text}" not shown, ${notice.played} s played`);
      if (shown && notice.played > kNoticeS + 2.5) fail(`"${notice.text}" still shown, ${notice.played} s played`);
    }
    if (intent() && now - run.standSince > kStandMs + 2 * kTickMs && !status) {
      fail(`stands still since ${run.standSince} ms without a word`);
    }
    if (status === kWaiting && (ahead() || run.told && !setup.edge)) fail('says it waits on the server, with media');
    if (status === kEnds && (!run.told || ahead())) fail('says the recording ends, before its end');
  };

  // Holes the page was told of (their segments sent) that it played up to.
  const crossed = () => {
    if (!run.served) return;
    for (const segment of run.served.segments.slice(0, run.sent)) {
      if (!segment.hole || segment.crossed || segment.media > run.time + 0.0005) continue;
      segment.crossed = true;
      due.push({text: gapText(segment.hole.from, segment.hole.to), played: 0});
    }
  };

  open(setup.asked);
  let nextTick = kTickMs;
  const end = (steps.length ? Math.max(...steps.map((step) => step.at)) : 0) + 60000;
  for (const step of [...steps.slice().sort((a, b) => a.at - b.at), {at: end, kind: 'end'}]) {
    for (; nextTick <= step.at && !reachedLive; nextTick += kTickMs) {
      now = nextTick;
      serveOn();
      advance();
      crossed();
      look();
    }
    if (reachedLive) return {reachedLive};
    now = step.at;
    switch (step.kind) {
      case 'pause': world.userPaused = true; break;
      case 'resume': world.userPaused = false; break;
      case 'browserPause': world.browserPaused = true; break;
      case 'freeze': world.frozenUntil = now + step.for; break;
      case 'stuck': world.stuckUntil = now + step.for; break;
      case 'lost':
      case 'stopped':
        if (!world.closed) state.closed(now, step.kind);
        world.closed = true;
        break;
      case 'damage': {
        // Met where the video plays: from the key frame before it to the
        // next key frame the page has (or, when the picture before a hole
        // was taken for damage, a millisecond after that picture).
        if (!run.positioned || world.closed || state.finished) break;
        const segments = run.served.segments;
        const at = segments.findIndex((segment) => segment.media + segment.length > run.time);
        if (at < 0) break;
        const from = segments[at].wall;
        const next = segments[at + 1];
        if (!next) break;
        const to = step.beforeHole && next.hole ? next.hole.from + 1 : next.wall + 1;
        const restart = state.damaged(now, from, to);
        if (restart === null) break;
        due.push({text: damageText(from, to), played: 0});
        open(restart);
        break;
      }
      case 'expect':
        expectView(state.view, step.view, fail);
        break;
      default: break;
    }
    if (run) look();
  }
  return {reachedLive};
}

const at = (ms, view) => ({at: ms, kind: 'expect', view});
// A day's moment in ms: hours, minutes, seconds.
const moment = (h, m, s = 0) => kDay + ((h * 60 + m) * 60 + s) * 1000;
const piece = (from, seconds) => ({from, to: from + seconds * 1000});
const plain = {
  rate: 1,
  edge: false,
  serverGap: false,
  holes: []
};

const kTable = [
  {
    name: 'a hole over 2 s is told when crossed and stays 10 s of playback',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 50), 60)], asked: moment(9, 0, 10)},
    steps: [
      at(9000, {notices: []}), at(11000, {notices: [gapText(moment(9, 0, 20), moment(9, 0, 50))]}),
      at(20400, {notices: []})
    ],
  },
  {
    name: 'two holes crossed between two looks are both told',
    setup: {
      ...plain,
      rate: 8,
      pieces: [piece(moment(9, 0), 9), piece(moment(9, 0, 20), 1), piece(moment(9, 0, 40), 30)],
      asked: moment(9, 0, 0)
    },
    steps: [at(
        2000, {notices: [gapText(moment(9, 0, 9), moment(9, 0, 20)), gapText(moment(9, 0, 21), moment(9, 0, 40))]})],
  },
  {
    name: 'a pause of 2 s or less is played across and told nowhere',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 21.5), 60)], asked: moment(9, 0, 10)},
    steps: [at(15000, {notices: [], status: null})],
  },
  {
    name: 'a start in a pause of 2 s or less is played from the next picture and told nowhere',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 21.5), 60)], asked: moment(9, 0, 20.2)},
    steps: [at(500, {notices: [], status: null}), at(5000, {notices: [], status: null})],
  },
  {
    name: 'a start later than asked tells the skipped time',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 50), 60)], asked: moment(9, 0, 30)},
    steps: [at(500, {notices: [gapText(moment(9, 0, 30), moment(9, 0, 50))]})],
  },
  {
    name: 'a start later than asked that the server tells too is told once',
    setup: {
      ...plain,
      serverGap: true,
      pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 50), 60)],
      asked: moment(9, 0, 30)
    },
    steps: [at(500, {notices: [gapText(moment(9, 0, 30), moment(9, 0, 50))]})],
  },
  {
    name: 'damage taken at the picture before a hole: both the damage and the hole are told, each its time',
    setup: {...plain, rate: 4, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 47), 60)], asked: moment(9, 0, 10)},
    steps: [
      {at: 2650, kind: 'damage', beforeHole: true}, at(2800, {
        notices: [damageText(moment(9, 0, 19), moment(9, 0, 20) + 1), gapText(moment(9, 0, 20) + 1, moment(9, 0, 47))],
      })
    ],
  },
  {
    name: 'a server that stands still: playback plays what it has, then says it waits, and goes on',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [
      {
        at: 1000, kind: 'freeze', for: 30000
      },
      at(13500, {status: null}), at(14500, {status: kWaiting}), at(33000, {status: null})
    ],
  },
  {
    name: 'a server that never answers: said after a few seconds',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [
      {
        at: 0, kind: 'freeze', for: 60000
      },
      at(2500, {status: null}), at(4000, {status: kWaiting})
    ],
  },
  {
    name: 'a video that stands before a hole in what is buffered is moved on',
    setup: {...plain, holes: [5], pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [at(9000, {status: null}), at(12000, {status: null})],
  },
  {
    name: 'a video the browser will not play on: said where it stands',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [
      {
        at: 2000, kind: 'stuck', for: 20000
      },
      at(9000,
         {status: `Playback stands still at ${timeText(moment(9, 0, 1))}: the browser does not play on from there.`}),
      at(23000, {status: null})
    ],
  },
  {
    name: 'a video the browser paused is played on',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [{at: 2000, kind: 'browserPause'}, at(6000, {status: null})],
  },
  {
    name: 'paused by the user, it stands in silence',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [{at: 2000, kind: 'pause'}, at(20000, {status: null})],
  },
  {
    name: 'the end of the recording is said, and a hole\'s notice does not remove it',
    setup: {...plain, rate: 4, pieces: [piece(moment(9, 0), 10), piece(moment(9, 0, 30), 8)], asked: moment(9, 0, 0)},
    steps: [at(5000, {status: kEnds, notices: [gapText(moment(9, 0, 10), moment(9, 0, 30))]})],
  },
  {
    name: 'the server stops: why stays, and a hole\'s notice still comes and goes',
    setup: {...plain, rate: 4, pieces: [piece(moment(9, 0), 30), piece(moment(9, 1), 60)], asked: moment(9, 0, 0)},
    steps: [{at: 1000, kind: 'stopped'}, at(9000, {status: 'Playback stopped: the server stopped.'})],
  },
  {
    name: 'a recording of another day after a hole is told with its dates',
    setup: {...plain, pieces: [piece(kDay - 5000, 4), piece(kDay + 3600 * 1000, 30)], asked: kDay - 5000},
    steps: [at(5000, {notices: [gapText(kDay - 1000, kDay + 3600 * 1000)]})],
  },
  {
    name: 'at the end of a camera still recorded that records nothing now, it says when the recording stopped',
    setup: {...plain, edge: 'paused', rate: 2, pieces: [piece(moment(9, 0), 10)], asked: moment(9, 0, 0)},
    steps: [
      at(4000, {status: null}),
      at(9000, {status: `The recording stopped at ${timeText(moment(9, 0, 10))}; playback waits for more.`}),
      at(40000, {status: `The recording stopped at ${timeText(moment(9, 0, 10))}; playback waits for more.`})
    ],
  },
  {
    name: 'caught up with the camera, it goes live',
    setup: {...plain, edge: true, rate: 2, pieces: [piece(moment(9, 0), 10)], asked: moment(9, 0, 0)},
    steps: [],
    reachesLive: true,
  },
];

// The wait ends when media comes: the text goes at once, and the browser
// has a moment to play on by itself before it is moved.
test('playback: media that comes ends the wait on the server', () => {
  const state = new PlaybackState(0, moment(9, 0));
  state.start(0, moment(9, 0), 0);
  const video = (time, buffered) =>
      ({time, paused: false, userPaused: false, ended: false, seeking: false, waiting: true, buffered});
  for (let now = 0; now <= 4000; now += 250) state.position(now, video(5, [[0, 5]]));
  assert.equal(state.view.status.text, kWaiting);
  state.appended(4100);
  assert.equal(state.view.status, null);
  assert.equal(state.position(4250, video(5, [[0, 9]])), null);
  assert.deepEqual(state.position(4750, video(5, [[0, 9]])), {seek: 5.1});
});

for (const row of kTable) {
  test(`playback: ${row.name}`, () => {
    const {reachedLive} = replay(row.setup, row.steps);
    assert.equal(reachedLive, Boolean(row.reachesLive));
  });
}

// A playback's minutes: a recording with holes short and long, played from
// a moment (in a recording, in a hole, near one's end) at a speed; now and
// then the server stands still, the browser stands or pauses, the user
// pauses, damage is met (at times the picture before a hole is taken for
// it), the server stops or the connection breaks.
function makePlayback(next) {
  const pieces = [];
  let at = kDay + 9 * 3600 * 1000 + Math.round(next.between(0, 1000));
  for (let count = 1 + Math.floor(next.between(0, 5)); count > 0; --count) {
    const length = Math.round(next.between(3, 40) * 10) * 100;
    pieces.push({from: at, to: at + length});
    at += length + Math.round(next.pick([next.between(100, 2000), next.between(2000, 40000)]));
  }
  const first = pieces[0].from;
  const last = pieces[pieces.length - 1].to;
  const asked = Math.round(
      next.chance(0.3) ? next.pick(pieces).to + next.between(1, 3000) : next.between(first - 3000, last - 1000));
  const segments = Math.ceil((last - first) / kSegmentMs);
  const holes = Array.from({length: Math.floor(next.between(0, 3))}, () => Math.floor(next.between(0, segments)));
  const setup =
      {pieces, asked, rate: next.pick([1, 2, 4, 8]), edge: next.chance(0.2), serverGap: next.chance(0.5), holes};
  const steps = [];
  const horizon = 60000;
  for (let count = Math.floor(next.between(0, 6)); count > 0; --count) {
    const when = Math.round(next.between(0, horizon));
    const kind = next.pick(['pause', 'browserPause', 'freeze', 'stuck', 'damage', 'damage', 'lost', 'stopped']);
    if (kind === 'pause') {
      steps.push({at: when, kind}, {at: when + Math.round(next.between(500, 20000)), kind: 'resume'});
    } else if (kind === 'freeze' || kind === 'stuck') {
      steps.push({
        at: when, kind, for: Math.round(next.between(500, 30000))
      });
    } else if (kind === 'damage') {
      steps.push({at: when, kind, beforeHole: next.chance(0.5)});
    } else {
      steps.push({at: when, kind});
    }
  }
  return {setup, steps: steps.sort((a, b) => a.at - b.at)};
}

test('playback: random sequences keep the invariants', () => {
  tryMany('playback', 300, makePlayback, replay);
});
