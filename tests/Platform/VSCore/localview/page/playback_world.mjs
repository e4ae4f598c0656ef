// The world a playback lives in, played out without a browser: a recording
// with holes, a server that answers as the real one does (the key frame at
// or before the moment asked, or the next recording and a gap for the time
// skipped; a gap message for each hole over 2 s; media as the page asks for
// it) and may stand still, and a browser's video that plays what is
// buffered and stands where it is not, or where it will not go on; and the
// page's playback state (PlaybackState) wired to them as playback.js does.

import {PlaybackState} from '../../../../../Platform/VSCore/localview/www/player_state.js';
import {dateTimeText, timeText} from '../../../../../Platform/VSCore/localview/www/time_text.js';

import {Broken, expectView} from './sequences.mjs';

// The rules as the README says them: a skip over 2 s is told ("No recording
// from A to B"), a notice stays 10 s of the recording played, a player that
// stands 3 s while it should play is moved on or says why.
const kGapMs = 2000;
const kNoticeS = 10;
const kStandMs = 3000;
const kLookAgainMs = 500;
const kTickMs = 250;
// Seconds of media the server sends ahead of the position (playback.js).
const kLead = 10;
export const kDay = Date.UTC(2026, 2, 14);
const kSegmentMs = 1000;

export const gapText = (from, to) => {
  const show = new Date(from).getUTCDate() === new Date(to).getUTCDate() ? timeText : dateTimeText;
  return `No recording from ${show(from)} to ${show(to)}`;
};
export const damageText = (from, to) =>
    `A damaged stretch of the recording was skipped, from ${timeText(from)} to ${timeText(to)}.`;
export const kWaiting = 'Waiting for the server to send more of the recording...';
export const kEnds = 'The recording ends here.';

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
// holes: segment indexes whose media leaves a hole in what is buffered})
// with the steps' events, ticking as the page does; the invariants are
// checked after every look of the page, and `expect` steps check the table.
export function runPlayback(setup, steps) {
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

  // What the page received, as a trace: {t, s, ev, ...}.
  const received = [];
  let sockets = 0;
  const record = (event) => received.push({t: now, s: run.name, ...event});

  const open = (asked) => {
    const served = serve(setup.pieces, asked);
    if (run && !run.closed) {
      record({ev: 'leave'});
      record({ev: 'close', code: 1000});
    }
    run = {
      name: `play${++sockets}`,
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
    if (!served) {
      record({ev: 'refused', status: 404});
      state.closed(now, 'refused', 'nothing was recorded then');
    } else {
      record({ev: 'open'});
    }
  };

  // Media ahead of the position: more than a browser may wait on before it
  // plays it.
  const ahead = () => run.buffered.some(([, end]) => end > run.time + 0.5);

  // A segment's messages: the gap before it, its media time and wall clock.
  const sendMarks = (segment) => {
    const media = segment.media * 1000;
    if (segment.hole) {
      state.gap(now, media, segment.hole.from, segment.hole.to);
      record({ev: 'text', m: {type: 'gap', wall: segment.hole.from, end: segment.hole.to, media}});
    }
    state.mediaMark(now, media, segment.wall);
    record({ev: 'text', m: {type: 'media', media, wall: segment.wall}});
    record({ev: 'media', v: [[segment.media, segment.length, 1]]});
  };

  // The server sends what the page wants, unless it stands still.
  const serveOn = () => {
    if (!run.served || world.closed || state.finished || now < world.frozenUntil) return;
    const {served} = run;
    if (!run.started) {
      run.started = true;
      state.start(now, served.start, served.offset);
      record({ev: 'text', m: {type: 'start', start: served.start, offset: served.offset}});
      // A start later than asked is told by the server, as a gap at the
      // start; the page tells what the server tells.
      if (served.start - run.asked > kGapMs) {
        state.gap(now, 0, run.asked, served.start);
        record({ev: 'text', m: {type: 'gap', wall: run.asked, end: served.start, media: 0}});
        due.push({text: gapText(run.asked, served.start), played: 0});
      }
      record({ev: 'text', m: {type: 'init', mime: 'video/mp4; codecs="avc1.64001f"'}});
      record({ev: 'init'});
    }
    // A video that had nothing ahead waited on the server: that ends here.
    if (!ahead()) run.standSince = now;
    while (run.sent < served.segments.length && served.segments[run.sent].media < run.time + kLead * setup.rate) {
      const index = run.sent++;
      const segment = served.segments[index];
      sendMarks(segment);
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
        const wall = setup.pieces[setup.pieces.length - 1].to;
        state.paused(now, wall);
        record({ev: 'text', m: {type: 'paused', wall}});
      } else if (setup.edge) {
        state.edge(now);
        record({ev: 'text', m: {type: 'live'}});
      } else {
        state.end(now);
        record({ev: 'text', m: {type: 'end'}});
        record({ev: 'close', code: 1000});
        run.closed = true;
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
    // Moved on at its first look 3 s after it stood, and said at the first
    // look half a second after that.
    if (intent() && now - run.standSince > kStandMs + kLookAgainMs + 2 * kTickMs && !status) {
      fail(`stands still since ${run.standSince} ms without a word`);
    }
    if (status === kWaiting && (ahead() || run.told && !setup.edge)) fail('says it waits on the server, with media');
    if (status === kEnds && (!run.told || ahead() || setup.edge)) fail('says the recording ends, before its end');
    if (status === kWaiting && run.told && setup.edge === 'paused') fail('says it waits on the server, not where the recording stopped');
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
    if (reachedLive) return {reachedLive, received};
    now = step.at;
    switch (step.kind) {
      case 'pause': world.userPaused = true; break;
      case 'resume': world.userPaused = false; break;
      case 'browserPause': world.browserPaused = true; break;
      case 'freeze': world.frozenUntil = now + step.for; break;
      case 'stuck': world.stuckUntil = now + step.for; break;
      case 'lost':
      case 'stopped':
        if (!world.closed) {
          state.closed(now, step.kind);
          if (run && !run.closed) record({ev: 'close', code: step.kind === 'lost' ? 1006 : 1001});
        }
        world.closed = true;
        if (run) run.closed = true;
        break;
      case 'damage': {
        // Met where the video plays: from the key frame before it to the
        // next key frame, which the page waits for. Where a hole follows
        // (the browser took the picture the hole cut short for damage), the
        // hole is told, not damage.
        if (!run.positioned || world.closed || state.finished) break;
        const segments = run.served.segments;
        const at = segments.findIndex((segment) => segment.media + segment.length > run.time);
        if (at < 0) break;
        const from = segments[at].wall;
        const next = segments[at + 1];
        if (!next) break;
        while (run.sent <= at + 1) sendMarks(segments[run.sent++]);
        const restart = state.damaged(now, from, next.wall);
        if (restart === null) break;
        due.push({
          text: next.hole ? gapText(next.hole.from, next.hole.to) : damageText(from, next.wall + 1),
          played: 0,
        });
        open(restart);
        break;
      }
      case 'expect': expectView(state.view, step.view, fail); break;
      default: break;
    }
    if (run) {
      crossed();
      look();
    }
  }
  return {reachedLive, received};
}

// A playback's minutes: a recording with holes short and long, played from
// a moment (in a recording, in a hole, near one's end) at a speed; now and
// then the server stands still, the browser stands or pauses, the user
// pauses, damage is met (at times the picture before a hole is taken for
// it), the server stops or the connection breaks.
export function makePlayback(next) {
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
  const setup = {pieces, asked, rate: next.pick([1, 2, 4, 8]), edge: next.chance(0.2), holes};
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
      steps.push({at: when, kind});
    } else {
      steps.push({at: when, kind});
    }
  }
  // Drawn last, so that the sequences drawn before it stay as they were.
  if (setup.edge && next.chance(0.5)) setup.edge = 'paused';
  return {setup, steps: steps.sort((a, b) => a.at - b.at)};
}
