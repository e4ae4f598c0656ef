// What the real server sends to the page's sockets, as rules a sequence of
// socket events must keep, and the shapes such a sequence shows. The traces
// recorded from a real videoserverd (traces/record.mjs) and the sequences
// the page's generators make are read by the same rules: a trace the rules
// refuse is a server the page's tests do not know, and a shape a trace shows
// that no generated sequence shows is one the generators never try.
//
// A sequence is a trace's events, in order: {t (ms), s (socket), ev, ...}
// with ev one of 'open', 'refused', 'leave' (the page closes it), 'close'
// {code}, 'text' {m: the message},
// 'init' (the binary init segment), 'media' {v: [[time, length, key], ...]
// its pictures, a: how many pieces of sound}, 'want' (playback's ask),
// 'world' {what} (what was done to the world).

// Media times (s) this close are the same: the server counts microseconds,
// the stream its own ticks.
const kSlack = 0.0015;
// Pictures that come this close together (ms) came at once; a socket that
// brought no picture for kWaitMs waited.
const kAtOnceMs = 30;
const kWaitMs = 2000;
// A burst: at least this many pictures at once, more than their media times
// say.
const kBurst = 4;

const isLive = (socket) => socket.startsWith('live');

// The events of each socket, in order.
function bySocket(events) {
  const sockets = new Map();
  for (const event of events) {
    if (!event.s) continue;
    if (!sockets.has(event.s)) sockets.set(event.s, []);
    sockets.get(event.s).push(event);
  }
  return sockets;
}

// The rules of a live socket: an init message and segment first, then
// media; each init begins a time line whose pictures' times rise and whose
// first picture is a key frame; the first line of a socket starts at 0 (a
// viewer that comes when nobody watches gets a stream of its own); a line
// after it on the same socket (the camera's stream opened anew) goes on
// after the last picture's own time.
function checkLive(name, events, seen, fail, tags) {
  let state = 'open';
  let line = null;
  let lines = 0;
  let lastTime = null;
  let lastLength = 0;
  let lastPictureAt = null;
  for (const event of events) {
    const where = `${name} at ${event.t} ms`;
    if (event.ev === 'open' || event.ev === 'leave') continue;
    if (event.ev === 'refused') {
      tags.add('live:refused');
      continue;
    }
    if (event.ev === 'close') {
      tags.add(`live:close ${event.code}`);
      if (![1000, 1001, 1006, 1008].includes(event.code)) fail(`${where}: closed with ${event.code}`);
      continue;
    }
    if (event.ev === 'text') {
      if (event.m.type === 'init') {
        state = 'init';
      } else if (event.m.type !== 'error') {
        fail(`${where}: a live socket sent "${event.m.type}"`);
      }
      continue;
    }
    if (event.ev === 'init') {
      if (state !== 'init') fail(`${where}: an init segment without its message`);
      state = 'media';
      line = {first: null, last: null, at: event.t, group: 0};
      ++lines;
      if (lines > 1) tags.add('live:a new init on the same socket, its times going on');
      continue;
    }
    if (event.ev !== 'media') continue;
    if (state !== 'media') fail(`${where}: media before the init segment`);
    for (const [time, length, key] of event.v) {
      if (line.first === null) {
        line.first = time;
        if (!key) fail(`${where}: a time line begins with a picture that is no key frame`);
        if (lines === 1 && Math.abs(time) > kSlack) fail(`${where}: a new socket's time line begins at ${time}, not 0`);
        if (lines === 1 && seen.sockets > 0) tags.add('live:a new socket, its times from 0');
        // The server goes on a frame after the last picture's own time;
        // the muxer may have placed that picture up to a step later.
        if (lines > 1 && lastTime !== null && time <= lastTime - lastLength) {
          fail(`${where}: a new init's time line goes back from ${lastTime} to ${time}`);
        }
      } else if (time <= line.last + kSlack / 2) {
        fail(`${where}: a picture at ${time} after ${line.last}`);
      }
      line.last = time;
      lastTime = time;
      lastLength = length;
      // The group of pictures a new stream begins with comes at once.
      if (event.t - line.at <= kAtOnceMs && ++line.group === 2)
        tags.add('live:a new stream begins with a group at once');
    }
    if (event.v.length) {
      // A burst after a wait: many pictures at once after none for a while.
      if (lastPictureAt !== null && event.t - lastPictureAt > kWaitMs) {
        line.burstFrom = event.t;
        line.burst = 0;
      }
      if (line.burstFrom !== undefined && event.t - line.burstFrom <= kAtOnceMs) {
        line.burst += event.v.length;
        if (line.burst >= kBurst) tags.add('live:a burst after a wait');
      }
      lastPictureAt = event.t;
    }
  }
  seen.sockets += 1;
}

// The rules of a playback socket: a start message first (and, when it
// starts later than asked, a gap at media 0 for the time skipped); an init
// message and segment before media; each media message before its segment,
// its time the segment's first picture's; a media time line without holes,
// a gap message where the recording has one over 2 s, at the next
// segment's time and up to its wall clock (a shorter pause is closed
// without a word); "live" at most once, unless the recording stopped
// ("paused") and went on in between; "end" last.
function checkPlay(name, events, fail, tags) {
  let started = false;
  let pending = null;
  let mediaEnd = null;
  let gap = null;
  let ended = false;
  let left = false;
  let atEdge = false;
  // Where the recording of a camera still recorded stopped (ms), once told.
  let pausedAt = null;
  let lastMediaAt = null;
  let offsetWall = null;
  for (const event of events) {
    const where = `${name} at ${event.t} ms`;
    if (event.ev === 'open' || event.ev === 'want' || event.ev === 'refused') continue;
    if (event.ev === 'leave') {
      left = true;
      continue;
    }
    if (event.ev === 'close') {
      tags.add(`play:close ${event.code}`);
      if (event.code === 1000 && !ended && !left) fail(`${where}: closed normally before "end"`);
      continue;
    }
    if (ended) fail(`${where}: ${event.ev} after "end"`);
    if (event.ev === 'text') {
      const m = event.m;
      if (!started && m.type !== 'start') fail(`${where}: "${m.type}" before "start"`);
      if (m.type === 'start') {
        started = true;
        offsetWall = m.start;
      } else if (m.type === 'init' || m.type === 'media') {
        pending = m;
        if (m.type === 'media') {
          if (gap && (gap.media !== m.media || gap.end !== m.wall)) {
            fail(`${where}: a gap at ${gap.media} to ${gap.end} before media at ${m.media} (${m.wall})`);
          }
          // Without a gap, the wall clock goes on with the media time, or
          // jumps a pause of 2 s or less that the time line closes.
          const jump = offsetWall === null ? 0 : m.wall - m.media - offsetWall;
          if (!gap && (jump < -2 || jump > 2002)) {
            fail(`${where}: media at ${m.media} is at ${m.wall}, ${jump} ms off the stretch's wall clock`);
          }
          offsetWall = m.wall - m.media;
          gap = null;
          if (lastMediaAt !== null && event.t - lastMediaAt > kWaitMs) tags.add('play:media after a wait');
          lastMediaAt = event.t;
        }
      } else if (m.type === 'gap') {
        gap = m;
        tags.add(m.media === 0 && mediaEnd === null ? 'play:a late start told as a gap' : 'play:a gap');
        if (m.end - m.wall <= 2000) fail(`${where}: a gap of ${m.end - m.wall} ms told`);
      } else if (m.type === 'live') {
        if (atEdge && pausedAt === null) fail(`${where}: "live" twice`);
        atEdge = true;
        pausedAt = null;
        tags.add('play:the recording\'s edge');
      } else if (m.type === 'paused') {
        // Told when it changes, not at every look of the server.
        if (pausedAt === m.wall) fail(`${where}: "paused" at ${m.wall} twice`);
        atEdge = true;
        pausedAt = m.wall;
        tags.add('play:the recording stopped, the camera still recorded');
      } else if (m.type === 'end') {
        ended = true;
        tags.add('play:end');
      } else if (m.type !== 'error') {
        fail(`${where}: a playback socket sent "${m.type}"`);
      }
      continue;
    }
    if (event.ev === 'init') {
      if (!pending || pending.type !== 'init') fail(`${where}: an init segment without its message`);
      pending = null;
      continue;
    }
    if (event.ev !== 'media') continue;
    if (!pending || pending.type !== 'media') {
      fail(`${where}: a media segment without its message`);
      continue;
    }
    const first = event.v.length ? event.v[0][0] : null;
    // The message counts whole milliseconds and the trace keeps seconds: a
    // millisecond apart in rounding must not read as 1.0000000000005.
    if (first !== null && Math.abs(Math.round(first * 1000) - pending.media) > 1) {
      fail(`${where}: the message says ${pending.media} ms, the segment starts at ${first}`);
    }
    // At the recording's edge what is recorded goes out as it is: a segment
    // may go on from the middle of a group.
    if (event.v.length && !event.v[0][2] && !atEdge) {
      fail(`${where}: a segment that starts with no key frame`);
    }
    if (first !== null && mediaEnd !== null && Math.abs(first - mediaEnd) > kSlack * 2) {
      fail(`${where}: the media time line jumps from ${mediaEnd} to ${first}`);
    }
    if (event.v.length) {
      const [time, length] = event.v[event.v.length - 1];
      mediaEnd = time + length;
    }
    pending = null;
  }
}

// The rules a sequence breaks (texts) and the shapes it shows (a set).
export function checkSequence(events) {
  const violations = [];
  const tags = new Set();
  const seen = {sockets: 0};
  for (const [name, socketEvents] of bySocket(events)) {
    const fail = (text) => violations.push(text);
    if (isLive(name)) {
      checkLive(name, socketEvents, seen, fail, tags);
    } else {
      checkPlay(name, socketEvents, fail, tags);
    }
  }
  return {violations, tags};
}
