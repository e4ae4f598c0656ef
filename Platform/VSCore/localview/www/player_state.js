// What the player says: the badge over the picture, the status line and the
// notices below it, for a camera's live video (LiveState) and for the
// playback of its recording (PlaybackState). These are rules, not widgets:
// nothing here touches the document or a timer. The widgets (live.js,
// playback.js, viewer.js) feed each what happened, with the time it happened
// (`now`: performance.now(), which no change of the computer's clock moves;
// `wall`: Date.now(), for the time of day), and show what it says.

import {dateTimeText, dayText, timeText} from './time_text.js';

// A live stream whose newest picture on the screen came this long ago (ms)
// is no longer shown as live: a frozen camera or server, or a network that
// holds everything, sends nothing and closes nothing, and a still scene
// looks the same as a stopped one. A camera that sends pictures further
// apart is given its usual interval and kPaceMarginMs: one that sends a
// picture every 5 s is silent 8 s after its last.
const kStillMs = 4000;
const kPaceMarginMs = 3000;
// The camera's usual interval: the upper quarter of the steps between its
// last pictures and of the newest picture's length, which the server gives
// it from the camera's last step (one long step, a camera that stopped a
// moment, does not make it slow); the longest while few are known: a
// stream's first pictures are placed one after the other before its pace is
// known, a few hundredths of a second apart however slow the camera.
const kPaceSteps = 16;
// A picture that came is looked for on the screen this long (ms); one shown
// later could not make the view live, whatever the cause (the browser left
// it out, or never showed it).
const kForgetMs = 30000;
// How far (s) a browser's range or presented time may lie off a picture's
// time: it counts time in microseconds, the stream in its own ticks.
const kHeldSlack = 0.001;
// A live stream whose connection broke is opened again this soon (ms), the
// first kQuickTries times in a row; then each wait is twice the last, up to
// kRetryMaxMs, and the page says when it tries again.
const kRetryMs = 3000;
const kQuickTries = 5;
const kRetryMaxMs = 30000;
// A notice of live video (damage skipped, live reached) stays this long (ms).
const kLiveNoticeMs = 10000;
// Streams in a row that met damage before any picture of theirs was shown:
// the browser cannot decode the camera's video, and the page says so (and
// goes on trying, less and less often: a stream that shows a picture ends
// it). A stream that showed pictures and then met damage is opened again
// at once.
const kBlindStreams = 5;
// A picture the browser holds but has not shown this long (ms) after it
// came is a stand: playback is moved to the newest picture, and looked at
// again after kLookAgainMs.
const kLiveStandMs = 1500;
const kLookAgainMs = 500;

// A text of the status line: an error is shown as one.
function said(text, error = false) {
  return text ? {text, error} : null;
}

// Whether the browser's buffered ranges ([[start, end], ...] in seconds)
// hold a picture ({time, shown}: shown when given, else time).
function holds(held, picture) {
  const at = presented(picture);
  return held.some(([start, end]) => start <= at + kHeldSlack && at + kHeldSlack < end);
}

const presented = (picture) => (picture.shown !== undefined ? picture.shown : picture.time);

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
// (`jumpCost`, s), during which the stream went on. When every segment of
// the last kLiveSettle seconds came with more than two margins left to
// play, it plays kLiveCatchUpRate times as fast until one does not.
export const kLiveMargin = 0.1;
export const kLiveMaxBehind = 0.5;
export const kLiveCatchUpRate = 1.1;
// Seconds of media whose segments are remembered, and the span of them
// that must have come early before playback speeds up.
const kLiveWindow = 2;
const kLiveSettle = 1;
// The longest segment the server cuts between key frames, until one came.
const kLiveSegment = 0.2;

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

// Keeping live playback close behind the newest picture: liveJump, and the
// rate that lets it catch up slowly.
export class LiveKeepUp {
  constructor() {
    // The stream began anew: go to its newest picture.
    this.jump = true;
    // The newest media's end when the last segment came, and the segments
    // of the last kLiveWindow: {end, length, spare} (the seconds left to
    // play when it came; null from before the last jump).
    this.lastEnd = null;
    this.segments = [];
    // Seconds the last jump to catch up took to land (at most
    // kLiveMaxBehind: a tab hidden meanwhile says nothing of the next);
    // when the one under way started (ms), or null.
    this.jumpCost = 0;
    this.jumpStarted = null;
    // The media time of the picture on the screen, where the browser tells
    // it (null where it does not, or has not since the position was moved:
    // the position stands for it).
    this.shown = null;
  }

  // A new source: start again at its newest picture.
  began() {
    this.jump = true;
    this.lastEnd = null;
    this.segments = [];
  }

  // A segment is in: its pictures span [start, end] (s), the position is
  // `position`.
  segment([start, end], position) {
    const continues = this.lastEnd !== null && this.lastEnd >= start;
    this.segments.push({
      end,
      length: Math.max(0, continues ? end - this.lastEnd : end - start),
      spare: continues ? this.lastEnd - position : null,
    });
    this.segments = this.segments.filter((segment) => segment.end >= end - kLiveWindow);
    this.lastEnd = end;
  }

  seeking() {
    this.shown = null;
  }

  seeked(now) {
    if (this.jumpStarted !== null) this.jumpCost = Math.min(kLiveMaxBehind, (now - this.jumpStarted) / 1000);
    this.jumpStarted = null;
  }

  // What to do: {seek (s, or undefined), rate}. `video`: {range: the
  // buffer's last [start, end] or null, position, paused, ready}.
  look(now, {range, position, paused, ready}) {
    if (!range) return null;
    const [start, end] = range;
    const longest = this.segments.reduce((most, segment) => Math.max(most, segment.length), 0);
    const jump = liveJump({
      start,
      end,
      position,
      shown: this.shown,
      longest: longest || kLiveSegment,
      jumpCost: this.jumpCost,
      ready,
      jump: this.jump,
    });
    const action = {rate: this.ahead() ? kLiveCatchUpRate : 1};
    if (jump) {
      this.jumpStarted = jump.catchUp && !paused ? now : null;
      action.seek = jump.to;
      this.jump = false;
      for (const segment of this.segments) segment.spare = null;
      action.rate = 1;
    }
    return action;
  }

  // Whether each segment of the last second came with more than two
  // margins left to play, and a second has come since the last jump.
  ahead() {
    const measured = this.segments.filter((segment) => segment.spare !== null);
    if (!measured.length) return false;
    const newest = measured[measured.length - 1].end;
    if (newest - measured[0].end < kLiveSettle) return false;
    return measured.every((segment) => segment.end < newest - kLiveSettle || segment.spare > 2 * kLiveMargin);
  }
}

export class LiveState {
  // `notice`: a text to start with (how live was reached).
  constructor(now, notice = null) {
    this.now = now;
    this.startedAt = now;
    this.notices = notice ? [{text: notice, until: now + kLiveNoticeMs}] : [];
    this.keepUp = new LiveKeepUp();
    // The stream's time line: the pictures that came and are not shown yet
    // ({time, duration, shown, at, wall}), the newest that came and how
    // many came.
    this.line = {pending: [], lastCame: null, came: 0};
    // The steps (ms) between the camera's last pictures and the newest
    // one's length, and the bound they give (null until worked out).
    this.newestLength = 0;
    this.steps = [];
    this.boundMs = null;
    // Whether the only step is the first picture's own length.
    this.guessedStep = false;
    // When the newest picture shown came (now for its pace, wall for its
    // time of day), and whether a picture of the current player is on the
    // screen at all.
    this.pictureAt = null;
    this.pictureWall = null;
    this.onScreen = false;
    // When the screen was left blank (a new player, damage), and when a
    // picture was last shown.
    this.blankAt = now;
    this.lastShownAt = null;
    // The stream on the socket opened last showed a picture; streams in a
    // row damaged before they showed one.
    this.streamShown = false;
    this.blind = 0;
    // Why the connection is down (null while it holds), when it was opened
    // again (null until it is), when it is tried next and how often it was
    // tried since a picture was last shown.
    this.down = null;
    this.reopenedAt = null;
    this.retryAt = null;
    this.tries = 0;
    // When a picture held but not shown is looked at again.
    this.standLookAt = 0;
    this.finished = false;
    this.failure = null;
  }

  // How long the stream may bring no picture before it is silent (ms).
  bound() {
    if (this.boundMs === null) {
      const steps = this.newestLength > 0 ? [...this.steps, this.newestLength] : this.steps;
      this.boundMs = Math.max(kStillMs, usualStep(steps) + kPaceMarginMs);
    }
    return this.boundMs;
  }

  // The connection is open.
  opened(now) {
    this.now = now;
    this.streamShown = false;
    if (this.down !== null) this.reopenedAt = now;
  }

  // A new stream began (an init segment came): a time line of its own,
  // whatever its times, into a player of its own, which shows nothing
  // until its first picture.
  began(now) {
    this.now = now;
    this.line = {pending: [], lastCame: null, came: 0};
    this.keepUp.began();
    if (this.onScreen) {
      this.onScreen = false;
      this.blankAt = now;
    }
  }

  // Media went into the browser: `pictures` are those of the stream's lead
  // track it took ({time, duration, shown} in seconds of media time), none
  // when it brought only sound; the player's position is `position`.
  media(now, wall, pictures, position) {
    this.now = now;
    if (this.finished) return;
    this.boundMs = null;
    if (pictures.length) {
      const last = pictures[pictures.length - 1];
      this.keepUp.segment([pictures[0].time, last.time + last.duration], position);
    }
    const line = this.line;
    for (const picture of pictures) {
      const {time, duration} = picture;
      // Sent again on this time line: not a picture that came now.
      if (line.lastCame !== null && time <= line.lastCame) continue;
      if (line.lastCame !== null && line.came > 1) {
        // The first picture's own length is all that is known of the pace
        // until a step is. Kept beside that step, it would count twice a
        // length the server stretched to bring a stream's time line back to
        // the camera's (up to twice the pace), and a slow camera that stops
        // would be silent late.
        if (this.guessedStep) this.steps = [];
        this.guessedStep = false;
        this.steps.push((time - line.lastCame) * 1000);
      } else if (line.lastCame !== null) {
        // A stream's second picture is placed where its first ends, before
        // the server knows the camera's pace: a few hundredths of a second
        // after it however slow the camera, no step of the camera's.
      } else if (!this.steps.length && duration > 0) {
        this.steps.push(duration * 1000);
        this.guessedStep = true;
      }
      this.steps = this.steps.slice(-kPaceSteps);
      this.newestLength = duration * 1000;
      line.lastCame = time;
      ++line.came;
      line.pending.push({...picture, at: now, wall});
    }
  }

  // The browser shows the picture at media time `time` (s): only a
  // picture of this stream that came and was never shown nor passed over
  // is news; those before it on its time line are passed over now. It
  // counts from when it came. A stream opened anew begins with the
  // server's current group of pictures, on a time line of its own: they
  // are the newest the server has, news however the times compare.
  shown(now, time) {
    this.now = now;
    this.keepUp.shown = time;
    if (this.finished) return;
    const line = this.line;
    const index = line.pending.findLastIndex((picture) => presented(picture) <= time + kHeldSlack);
    if (index < 0) return;
    const picture = line.pending[index];
    if (time >= presented(picture) + Math.max(picture.duration, kHeldSlack)) return;
    line.pending = line.pending.slice(index + 1);
    this.onScreen = true;
    this.lastShownAt = now;
    this.pictureAt = picture.at;
    this.pictureWall = picture.wall;
    this.streamShown = true;
    this.blind = 0;
    // A picture that came before the connection broke says nothing of the
    // connection opened again.
    if (this.down !== null && (this.reopenedAt === null || picture.at < this.reopenedAt)) return;
    this.down = null;
    this.reopenedAt = null;
    this.tries = 0;
  }

  // The next try to open the stream: soon, then less and less often.
  tryAgain(now, wait = null) {
    const backOff =
        this.tries < kQuickTries ? kRetryMs : Math.min(kRetryMaxMs, kRetryMs * 2 ** (this.tries - kQuickTries + 1));
    ++this.tries;
    const at = now + (wait === null ? backOff : wait);
    this.retryAt = this.retryAt === null ? at : Math.min(this.retryAt, at);
  }

  // The connection ended: 'stopped' (the server said it stops), 'lost' (it
  // broke), 'refused' (it was not opened; `text` is the server's reason;
  // `lasting`: asking again will not change it) or 'failed' (`text` says
  // why; nothing more is tried).
  closed(now, why, text, lasting = false) {
    this.now = now;
    if (this.finished) return;
    if (why === 'failed' || (why === 'refused' && lasting)) {
      this.failure = why === 'refused' ? `The live video cannot be shown: ${text}` : text;
      this.finished = true;
      return;
    }
    this.streamShown = false;
    this.reopenedAt = null;
    if (why === 'refused') {
      // Opened again while the server is still away: the first reason
      // stands.
      if (this.down === null) this.down = `The live video cannot be shown: ${text}`;
    } else {
      this.down = why === 'stopped' ? 'The live video stopped: the server stopped.' :
                                      'The live video stopped: the connection to the server was lost.';
    }
    this.tryAgain(now);
  }

  // Damaged media: the stream is opened again when retryDue says. What was
  // on the screen goes with the broken player.
  damaged(now) {
    this.now = now;
    if (this.finished) return;
    if (!this.streamShown) ++this.blind;
    const text = 'A damaged stretch of the live video was skipped.';
    this.notices = this.notices.filter((notice) => notice.text !== text);
    this.notices.push({text, until: now + kLiveNoticeMs});
    // A stream that showed pictures is opened again at once, from the
    // camera's next key frame.
    this.tryAgain(now, this.streamShown ? 0 : null);
    this.streamShown = false;
    this.onScreen = false;
    this.blankAt = now;
  }

  retryDue(now) {
    return !this.finished && this.retryAt !== null && now >= this.retryAt;
  }

  // The connection is being opened again.
  reopening(now) {
    this.now = now;
    this.retryAt = null;
    this.blankAt = Math.max(this.blankAt, now);
  }

  // The player's position moved to another moment, and got there.
  seeking(now) {
    this.now = now;
    this.keepUp.seeking();
  }

  seeked(now) {
    this.now = now;
    this.keepUp.seeked(now);
  }

  // Time passes. `video`: {held: the buffer's ranges, position, paused,
  // ready, seeking}. What the player should do: {seek: s, rate, play}, or
  // null.
  tick(now, video) {
    this.now = now;
    this.notices = this.notices.filter((notice) => now < notice.until);
    if (this.finished) return null;
    const line = this.line;
    line.pending = line.pending.filter((picture) => now - picture.at < kForgetMs);
    const held = video.held;
    const range = held.length ? held[held.length - 1] : null;
    const action = this.keepUp.look(now, {range, ...video}) || {rate: 1};
    if (video.paused) action.play = true;
    // A picture held but not shown long after it came: the browser stands.
    // It is moved to the newest picture, and looked at again in a moment.
    const standing = line.pending.find(
        (picture) => now - picture.at > kLiveStandMs && holds(held, picture) &&
            (this.lastShownAt === null || this.lastShownAt < picture.at));
    if (standing && !video.seeking && action.seek === undefined && now >= this.standLookAt) {
      this.standLookAt = now + kLookAgainMs;
      const newest = line.pending.filter((picture) => holds(held, picture)).pop();
      action.seek = presented(newest);
    }
    return action;
  }

  get view() {
    const now = this.now;
    const notices = this.notices.filter((notice) => now < notice.until).map((notice) => notice.text);
    const view = (mode, badge, status) => ({mode, badge, status, notices, since: this.pictureWall});
    if (this.finished) return view('stopped', 'Stopped', said(this.failure, true));
    const bound = this.bound();
    const retry = this.retryAt !== null && this.retryAt - now > kRetryMs ?
        ` Trying again in ${Math.ceil((this.retryAt - now) / 1000)} s.` :
        '';
    // A connection opened again says why it broke until a picture comes,
    // or until one should have.
    if (this.down !== null && (this.reopenedAt === null || now - this.reopenedAt < bound)) {
      return view('stopped', 'Stopped', said(this.down + retry, true));
    }
    if (!this.onScreen && this.blind >= kBlindStreams) {
      const text = 'The live video cannot be shown: this browser cannot decode the camera\'s video.';
      return view('stopped', 'Stopped', said(text + retry, true));
    }
    // Nothing on the screen: a player that waits for its first picture.
    if (!this.onScreen && (this.retryAt !== null || now - this.blankAt < bound)) {
      return view('connecting', 'Connecting', said(retry.trim()));
    }
    if (this.pictureAt === null) return view('still', 'No picture', said('No picture from the camera yet.', true));
    if (this.onScreen && this.down === null && now - this.pictureAt < bound) return view('live', 'Live', null);
    return view('still', 'No picture', said(`No picture from the camera since ${timeText(this.pictureWall)}.`, true));
  }
}

// A notice of what playback skipped stays until this much of the recording
// (ms) has played since it was given, wherever playback went meanwhile.
const kNoticeMs = 10000;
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
// browser cannot decode the recording at all, and the page says so.
const kMaxSkips = 5;
const kSkipWindowMs = 30000;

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
  // the next recording, and it tells that skip as a gap at the start.
  start(now, start, offset) {
    this.now = now;
    this.offsetMs = offset;
    this.marks.push({media: 0, wall: start});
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

  // Damaged media from fromMs: playback goes on from the key frame at
  // nextMs (null: the recording ends in the damage). The moment to play
  // from, or null. A browser takes the picture that a hole in the recording
  // cut short for damage: damage whose next key frame ends a gap the
  // server told is that gap's, and told as the hole it is.
  damaged(now, fromMs, nextMs) {
    this.now = now;
    if (this.finished) return null;
    if (this.skips.tooMany(now)) {
      this.fail('The recording cannot be played: this browser cannot decode it.');
      return null;
    }
    if (nextMs === null) {
      this.failure = said(`The recording is damaged from ${timeText(fromMs)} on and cannot be played further.`);
      this.finished = true;
      return null;
    }
    const hole = this.gaps.find((gap) => gap.to === nextMs && gap.from >= fromMs);
    // A mark's wall clock is its key frame's cut to the millisecond: asked
    // from there, the server would start at the key frame before, in the
    // damage again. A millisecond on is the key frame itself.
    const toMs = nextMs + 1;
    this.ask(now, toMs);
    if (hole) {
      this.tellGap(hole.from, hole.to);
    } else {
      this.notices.push({
        text: `A damaged stretch of the recording was skipped, from ${timeText(fromMs)} to ${timeText(toMs)}.`,
        played: 0,
      });
    }
    return toMs;
  }

  // A stretch with nothing recorded was skipped.
  tellGap(from, to) {
    this.notices.push({text: gapText(from, to), played: 0});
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
