// What the player says: the badge over the picture, the status line and the
// notices below it, for a camera's live video (LiveState) and for the
// playback of its recording (PlaybackState). These are rules, not widgets:
// nothing here touches the document or a timer. The widgets (live.js,
// playback.js, viewer.js) feed each what happened, with the time it happened
// (`now`: performance.now(), which no change of the computer's clock moves;
// `wall`: Date.now(), for the time of day), and show what it says.

import {dateTimeText, dayText, timeText} from './time_text.js';

// A live stream that brought no new picture for this long (ms) is no longer
// shown as live: a frozen camera or server, or a network that holds
// everything, sends nothing and closes nothing, and a still scene looks the
// same as a stopped one. A camera that sends pictures further apart is
// given its usual interval and kPaceMarginMs: one that sends a picture
// every 5 s is silent 8 s after its last.
const kStillMs = 4000;
const kPaceMarginMs = 3000;
// The camera's usual interval: the upper quarter of the steps between its
// last pictures and of the newest picture's length, which the server gives
// it from the camera's last step (one long step, a camera that stopped a
// moment, does not make it slow); the longest while few are known: a
// stream's first pictures are placed one after the other before its pace is
// known, a few hundredths of a second apart however slow the camera.
const kPaceSteps = 16;
// A picture this much older (s) than the newest is of a new time line (a
// stream the server began anew), not one the page had.
const kNewTimeLine = 60;
// Pictures the browser took but does not hold yet that are remembered; a
// browser holds a picture a moment after it took it at the latest, or never
// (it lost the key frame the picture needs).
const kPending = 64;
// How far (s) a browser's range may lie off the picture's time: it counts
// time in microseconds, the stream in its own ticks. A range that ends this
// close after a picture's time ends at it: it holds the picture before.
const kHeldSlack = 0.001;
// A live stream whose connection broke is opened again this often (ms).
const kRetryMs = 3000;
// A notice of live video (damage skipped, live reached) stays this long (ms).
const kLiveNoticeMs = 10000;
// A notice of what playback skipped stays until this much of the recording
// (ms) has played since it was given, wherever playback went meanwhile.
const kNoticeMs = 10000;
// A skip of the recording shorter than this (ms) is the recording's own
// jitter: the timeline closes it, the server plays across it, and the page
// does not tell it.
const kGapMs = 2000;
// A player that stands this long (ms) while it should play is looked at: it
// is moved on past what holds it, or it says why it stands.
const kStandMs = 3000;
// A player moved on that still stands is looked at again this soon (ms).
const kRetryLookMs = 500;
// A position that moves on by more than this (s of media) at once jumped;
// it did not play.
const kJump = 5;
// Media less than this (s) beyond the position is none ahead: a browser
// may wait for more before it plays the last fraction of what it has. A
// video that stands within media is moved on by kNudge (s).
const kAhead = 0.5;
const kNudge = 0.1;
// Damaged media is skipped; this many skips within the window mean the
// browser cannot decode the stream at all, and the page says so.
const kMaxSkips = 5;
const kSkipWindowMs = 30000;

// A text of the status line: an error is shown as one.
function said(text, error = false) {
  return text ? {text, error} : null;
}

// Skipped damage within the window, and whether there was too much of it.
class Skips {
  constructor() {
    this.at = [];
  }

  tooMany(now) {
    this.at = this.at.filter((at) => now - at < kSkipWindowMs);
    this.at.push(now);
    return this.at.length > kMaxSkips;
  }
}

// Whether the browser's buffered ranges ([[start, end], ...] in seconds)
// hold a picture ({time, shown}: shown when given, else time).
function holds(held, picture) {
  const at = picture.shown !== undefined ? picture.shown : picture.time;
  return held.some(([start, end]) => start <= at + kHeldSlack && at + kHeldSlack < end);
}

// The camera's usual step between pictures (ms), from the last ones.
function usualStep(steps) {
  if (!steps.length) return 0;
  const sorted = steps.slice().sort((a, b) => a - b);
  return sorted[Math.ceil(sorted.length * 0.75) - 1];
}

// Live playback is kept the longest recent segment and kLiveMargin behind
// the newest picture, so the next segment is in before the last picture
// runs out and a steady stream never stalls. Further behind than
// kLiveMaxBehind (a burst came in, the page was held up) it jumps back
// there, aimed ahead by the time the browser took to land the last jump
// (`jumpCost`, s), during which the stream went on.
export const kLiveMargin = 0.1;
export const kLiveMaxBehind = 0.5;

// Where live playback goes, or null where it stays: media [start, end] (s)
// is held, the position is `position`, the picture on the screen is the one
// at `shown` (null when unknown), the longest recent segment lasts `longest`;
// `ready`: the browser is not getting to a moment or starting to play (a
// jump would only start that again); `jump`: the stream began anew. A
// browser that waited at the edge shows the newest picture as it comes,
// while its position still lies before it: it is behind by what it shows,
// and never jumps back to a picture before the one on the screen. A picture
// further ahead of the position than a segment is one shown before the
// position was moved back.
export function liveJump({start, end, position, shown = null, longest, jumpCost = 0, ready = true, jump = false}) {
  const onScreen = shown !== null && shown >= start && shown <= Math.min(end, position + longest) ? shown : null;
  // Within a margin, the position is as good: a picture is shown a moment
  // before its time comes.
  const now = onScreen !== null && onScreen - position > kLiveMargin ? onScreen : position;
  const behind = longest + kLiveMargin;
  const catchUp = ready && end - now > Math.max(kLiveMaxBehind, behind + kLiveMargin);
  if (!jump && position >= start && !catchUp) return null;
  return {to: Math.max(start, onScreen ?? start, end - Math.max(kLiveMargin, behind - jumpCost)), catchUp};
}

export class LiveState {
  // `notice`: a text to start with (how live was reached).
  constructor(now, notice = null) {
    this.now = now;
    this.startedAt = now;
    this.skips = new Skips();
    this.notices = notice ? [{text: notice, until: now + kLiveNoticeMs}] : [];
    // The newest picture's media time (s), the steps (ms) between the last
    // ones, and when the newest came (now for its pace, wall for its time
    // of day).
    this.newest = null;
    this.newestLength = 0;
    this.steps = [];
    // Whether the only step is the first picture's own length.
    this.guessedStep = false;
    this.pictureAt = null;
    this.pictureWall = null;
    // Pictures that came but are not in the browser's buffer yet.
    this.pending = [];
    // Why the connection is down (null while it holds), and when it was
    // opened again (null until it is).
    this.down = null;
    this.reopenedAt = null;
    this.retryAt = null;
    this.finished = false;
    this.failure = null;
  }

  // How long the stream may bring no picture before it is silent (ms).
  bound() {
    const steps = this.newestLength > 0 ? [...this.steps, this.newestLength] : this.steps;
    return Math.max(kStillMs, usualStep(steps) + kPaceMarginMs);
  }

  // The connection is open.
  opened(now) {
    this.now = now;
    if (this.down !== null) this.reopenedAt = now;
  }

  // Media went into the browser: `pictures` are those of the stream's lead
  // track it holds ({time, duration, shown} in seconds of media time), none
  // when it brought only sound; `held` what the browser's buffer holds now
  // ([[start, end], ...] in seconds).
  media(now, wall, pictures, held) {
    this.now = now;
    if (this.finished) return;
    for (const picture of pictures) this.pending.push({...picture, at: now, wall});
    this.pending = this.pending.slice(-kPending);
    this.take(held);
  }

  // Only a picture newer than the newest is one (the server sends the group
  // it holds again to a stream opened anew), and only once the browser's
  // buffer holds it: one the browser leaves out (it lost the key frame the
  // picture needs) is never shown. It counts from when it came.
  take(held) {
    const had = ({time}) => this.newest !== null && time <= this.newest && time > this.newest - kNewTimeLine;
    let news = false;
    const waiting = [];
    for (const picture of this.pending) {
      const {time, duration} = picture;
      if (had(picture)) continue;
      if (!holds(held, picture)) {
        waiting.push(picture);
        continue;
      }
      if (this.newest === null || time < this.newest) {
        // The first picture, or a new time line: its own length is all
        // that is known of the pace, until the step to the next is. Kept
        // beside that step, it would count twice a length the server
        // stretched to bring a stream's time line back to the camera's (up
        // to twice the pace), and a slow camera that stops would be silent
        // late.
        if (!this.steps.length && duration > 0) {
          this.steps.push(duration * 1000);
          this.guessedStep = true;
        }
      } else {
        if (this.guessedStep) this.steps = [];
        this.guessedStep = false;
        this.steps.push((time - this.newest) * 1000);
      }
      this.newest = time;
      this.newestLength = duration * 1000;
      this.pictureAt = picture.at;
      this.pictureWall = picture.wall;
      news = true;
    }
    this.pending = waiting.filter((picture) => !had(picture));
    this.steps = this.steps.slice(-kPaceSteps);
    // A picture that came before the connection broke says nothing of the
    // connection opened again.
    if (!news || (this.down !== null && (this.reopenedAt === null || this.pictureAt < this.reopenedAt))) return;
    this.down = null;
    this.reopenedAt = null;
  }

  // The connection ended: 'stopped' (the server said it stops), 'lost' (it
  // broke), 'refused' (it was not opened; `text` is the server's reason) or
  // 'failed' (`text` says why; nothing more is tried).
  closed(now, why, text) {
    this.now = now;
    if (this.finished) return;
    if (why === 'refused' && this.down !== null && text === 'the server cannot be reached') {
      // Opened again while the server is still away: again in a moment.
      this.retryAt = now + kRetryMs;
      return;
    }
    if (why === 'refused' || why === 'failed') {
      this.failure = why === 'refused' ? `The live video cannot be shown: ${text}` : text;
      this.finished = true;
      return;
    }
    this.down = why === 'stopped' ? 'The live video stopped: the server stopped.' :
                                    'The live video stopped: the connection to the server was lost.';
    this.reopenedAt = null;
    if (this.retryAt === null) this.retryAt = now + kRetryMs;
  }

  // Damaged media: true when the stream starts again at the camera's next
  // key frame, false when there was too much of it.
  damaged(now) {
    this.now = now;
    if (this.finished) return false;
    if (this.skips.tooMany(now)) {
      this.failure = 'The live video cannot be shown: this browser cannot decode the camera\'s video.';
      this.finished = true;
      return false;
    }
    const text = 'A damaged stretch of the live video was skipped.';
    this.notices = this.notices.filter((notice) => notice.text !== text);
    this.notices.push({text, until: now + kLiveNoticeMs});
    return true;
  }

  retryDue(now) {
    return !this.finished && this.retryAt !== null && now >= this.retryAt;
  }

  // The connection is being opened again.
  reopening(now) {
    this.now = now;
    this.retryAt = null;
  }

  // Time passes; `held` is what the browser's buffer holds now.
  tick(now, held) {
    this.now = now;
    this.notices = this.notices.filter((notice) => now < notice.until);
    if (!this.finished) this.take(held);
  }

  get view() {
    const now = this.now;
    const notices = this.notices.filter((notice) => now < notice.until).map((notice) => notice.text);
    const view = (mode, badge, status) => ({mode, badge, status, notices, since: this.pictureWall});
    if (this.finished) return view('stopped', 'Stopped', said(this.failure, true));
    const bound = this.bound();
    // A connection opened again says why it broke until a picture comes,
    // or until one should have.
    if (this.down !== null && (this.reopenedAt === null || now - this.reopenedAt < bound)) {
      return view('stopped', 'Stopped', said(this.down, true));
    }
    if (this.pictureAt === null) {
      if (now - this.startedAt < kStillMs) return view('connecting', 'Connecting', null);
      return view('still', 'No picture', said('No picture from the camera yet.', true));
    }
    if (this.down === null && now - this.pictureAt < bound) return view('live', 'Live', null);
    return view('still', 'No picture', said(`No picture from the camera since ${timeText(this.pictureWall)}.`, true));
  }
}

// "No recording from A to B": on one day the times, else the dates too.
function gapText(from, to) {
  const show = dayText(new Date(from)) === dayText(new Date(to)) ? timeText : dateTimeText;
  return `No recording from ${show(from)} to ${show(to)}`;
}

export class PlaybackState {
  constructor(now, fromMs) {
    this.now = now;
    this.skips = new Skips();
    // What playback skipped, told: {text, played (s of recording since it
    // was given), from and to (a gap's wall clock)}.
    this.notices = [];
    this.failure = null;
    this.ask(now, fromMs);
  }

  // Playback from a moment: the media time line starts anew.
  ask(now, fromMs) {
    this.fromMs = fromMs;
    this.clock = fromMs;
    // Media time (ms) to wall clock (ms), in media order; the gaps the
    // server told ({media, from, to, told}).
    this.marks = [];
    this.gaps = [];
    this.offsetMs = 0;
    this.atEdge = false;
    // Where the recording stopped while the camera is still recorded (ms).
    this.pausedAt = null;
    this.ended = false;
    this.finished = false;
    // The last position seen (s; null after a jump), and since when the
    // video stands where it stands.
    this.lastTime = null;
    this.standTime = null;
    this.standSince = now;
    this.stand = null;
    this.videoEnded = false;
  }

  // The server starts at the key frame at or before the moment asked (ms),
  // `offset` before it; where nothing was recorded at the moment asked, at
  // the next recording: that skip is told.
  start(now, start, offset) {
    this.now = now;
    this.offsetMs = offset;
    this.marks.push({media: 0, wall: start});
    const begins = start + offset;
    if (begins - this.fromMs > kGapMs) this.tellGap(this.fromMs, begins);
  }

  mediaMark(now, media, wall) {
    this.now = now;
    this.pausedAt = null;
    this.marks.push({media, wall});
  }

  gap(now, media, wall, end) {
    this.now = now;
    this.pausedAt = null;
    this.gaps.push({media, from: wall, to: end, told: false});
    this.marks.push({media, wall: end});
  }

  // Media went into the browser: a player that waited for the server does
  // not any more; it should play on at once, and is looked at soon.
  appended(now) {
    this.now = now;
    if (this.stand === 'server') {
      this.stand = null;
      this.standSince = now - kStandMs + kRetryLookMs;
    }
  }

  // The server gave all that is recorded so far of a camera that records.
  edge(now) {
    this.now = now;
    this.atEdge = true;
    this.pausedAt = null;
  }

  // The server gave all that is recorded of a camera that is still
  // recorded but records nothing now (unreachable, waiting for a
  // detection): the recording stopped at `wall` and goes on when it grows.
  paused(now, wall) {
    this.now = now;
    this.atEdge = false;
    this.pausedAt = wall;
  }

  // The server has nothing more.
  end(now) {
    this.now = now;
    this.ended = true;
  }

  // The stream ended: 'stopped', 'lost', 'refused' (`text`: the server's
  // reason) or 'failed' (`text` says why).
  closed(now, why, text) {
    this.now = now;
    if (this.finished) return;
    if (why === 'lost' && this.ended) return;
    const texts = {
      stopped: 'Playback stopped: the server stopped.',
      lost: 'Playback stopped: the connection to the server was lost.',
      refused: `The recording cannot be played: ${text}`,
    };
    this.fail(texts[why] || text);
  }

  fail(text) {
    this.failure = said(text, true);
    this.finished = true;
  }

  // Damaged media from fromMs: playback goes on from toMs (null: the
  // recording ends in the damage). The moment to play from, or null.
  damaged(now, fromMs, toMs) {
    this.now = now;
    if (this.finished) return null;
    if (this.skips.tooMany(now)) {
      this.fail('The recording cannot be played: this browser cannot decode it.');
      return null;
    }
    if (toMs === null) {
      this.failure = said(`The recording is damaged from ${timeText(fromMs)} on and cannot be played further.`);
      this.finished = true;
      return null;
    }
    this.ask(now, toMs);
    this.notices.push({
      text: `A damaged stretch of the recording was skipped, from ${timeText(fromMs)} to ${timeText(toMs)}.`,
      played: 0,
    });
    return toMs;
  }

  // A stretch with nothing recorded was skipped: told, or added to the
  // notice of the skip it touches (the server may tell a skip the page saw
  // for itself).
  tellGap(from, to) {
    const touching = this.notices.find((notice) => notice.to !== undefined && from <= notice.to && to >= notice.from);
    if (touching) {
      touching.from = Math.min(touching.from, from);
      touching.to = Math.max(touching.to, to);
      touching.text = gapText(touching.from, touching.to);
      return;
    }
    this.notices.push({text: gapText(from, to), played: 0, from, to});
  }

  // The wall clock of a media time (seconds); null before the start.
  wallAt(seconds) {
    const ms = seconds * 1000;
    let mark = null;
    for (const each of this.marks) {
      if (each.media > ms) break;
      mark = each;
    }
    return mark ? mark.wall + (ms - mark.media) : null;
  }

  // Where the video stands: {time: media seconds, paused (by anyone),
  // userPaused, ended, seeking, waiting (it plays but the browser waits
  // for media), buffered: [[start, end], ...] in media seconds}; before any
  // media, time 0 and nothing buffered. Says what the player should do, or
  // null: {live: true} (it caught up with the camera), {play: true} (the
  // browser paused it), {seek: seconds} (it stands before media it does
  // not reach).
  position(now, video) {
    this.now = now;
    const time = video.time;
    this.videoEnded = video.ended;
    const wall = this.wallAt(time);
    if (wall !== null) this.clock = wall;
    // What played since the last position counts for the notices; a jump
    // (a seek, or a step too long to be played) does not.
    const played = this.lastTime !== null && !video.seeking && time > this.lastTime && time - this.lastTime <= kJump ?
        time - this.lastTime :
        0;
    this.lastTime = video.buffered.length ? time : null;
    for (const notice of this.notices) notice.played += played;
    this.notices = this.notices.filter((notice) => notice.played < kNoticeMs / 1000);
    // (Within half a millisecond: media times come in whole ones.)
    for (const gap of this.gaps) {
      if (gap.told || gap.media > time * 1000 + 0.5) continue;
      gap.told = true;
      this.tellGap(gap.from, gap.to);
    }
    const ahead = video.buffered.find(([start, end]) => end > time + kAhead);
    if (this.reachedLive(video, ahead)) return {live: true};
    return this.watch(now, video, ahead);
  }

  // Whether playback ran out of media at what is recorded now: it has
  // caught up with the camera.
  reachedLive(video, ahead) {
    if (!this.atEdge || this.finished || this.ended || !video.waiting) return false;
    const buffered = video.buffered;
    const end = buffered.length ? buffered[buffered.length - 1][1] : 0;
    return end - video.time < kAhead && !ahead;
  }

  // A video that should play but stands: moved on past what holds it, and
  // if it still stands, said why; one that waits on the server says so.
  watch(now, video, ahead) {
    const should = !video.userPaused && !video.ended && !(this.finished && !ahead);
    if (!should || video.time !== this.standTime) {
      this.standTime = video.time;
      this.standSince = now;
      this.stand = null;
      return null;
    }
    if (now - this.standSince < kStandMs) return null;
    if (!ahead) {
      this.stand = this.ended ? 'end' : 'server';
      return null;
    }
    // It is moved on (or played, when the browser paused it); if it still
    // stands a moment later, it says so, and is tried again now and then.
    this.standSince = now - (this.stand === null ? kStandMs - kRetryLookMs : 0);
    this.stand = this.stand === null ? 'moving' : 'stands';
    if (video.paused) return {play: true};
    const [start] = ahead;
    // Where it is put, it plays on from: what it skips is not played.
    this.lastTime = start > video.time ? start : video.time + kNudge;
    return {seek: this.lastTime};
  }

  get view() {
    let status = this.failure;
    if (!status && (this.stand === 'end' || (this.ended && this.videoEnded))) {
      status = said('The recording ends here.');
    } else if (!status && this.stand === 'server' && this.pausedAt !== null) {
      status = said(`The recording stopped at ${timeText(this.pausedAt)}; playback waits for more.`);
    } else if (!status && this.stand === 'server') {
      status = said('Waiting for the server to send more of the recording...');
    } else if (!status && this.stand === 'stands') {
      status = said(`Playback stands still at ${timeText(this.clock)}: the browser does not play on from there.`, true);
    }
    return {
      mode: 'playback',
      badge: 'Playback',
      status,
      notices: this.notices.map((notice) => notice.text),
      clock: this.clock,
    };
  }
}
