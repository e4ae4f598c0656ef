// What the player says: the badge over the picture, the status line and the
// notices below it, for a camera's live video (LiveState) and for the
// playback of its recording (PlaybackState). These are rules, not widgets:
// nothing here touches the document or a timer. The widgets (live.js,
// playback.js, viewer.js) feed each what happened, with the time it happened
// (`now`: performance.now(), which no change of the computer's clock moves;
// `wall`: Date.now(), for the time of day), and show what it says.

import {dateTimeText, dayText, timeText} from './time_text.js';

// A live stream that brought no picture for this long (ms) is no longer
// shown as live: a frozen camera or server, or a network that holds
// everything, sends nothing and closes nothing, and a still scene looks the
// same as a stopped one.
export const kStillMs = 4000;
// A live stream whose connection broke is opened again this often (ms).
export const kRetryMs = 3000;
// A notice of what playback skipped goes once playback is this far (ms of
// the recording) past its end.
export const kNoticeMs = 10000;
// Damaged media is skipped; this many skips within the window mean the
// browser cannot decode the stream at all, and the page says so.
export const kMaxSkips = 5;
export const kSkipWindowMs = 30000;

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

export class LiveState {
  // `notice`: a text to start with (how live was reached).
  constructor(now, notice = null) {
    this.mode = 'live';
    this.status = said(notice);
    this.skips = new Skips();
    this.start(now);
  }

  // A new stream (the first, or one after damage).
  start(now) {
    this.mode = 'live';
    // When the last picture came (now for its pace, wall for its time of
    // day); the stream's start until one came.
    this.pictureAt = now;
    this.pictureWall = null;
    this.still = false;
    this.stillText = null;
    this.lost = null;
    this.retryAt = null;
    this.finished = false;
  }

  // The connection is open.
  opened(now) {
    this.lost = null;
  }

  // Media came: `pictures` are those of the stream's lead track it holds
  // ({time, duration} in seconds of media time).
  media(now, wall, pictures) {
    if (this.finished) return;
    this.pictureWall = wall;
    this.pictureAt = now;
    if (!this.still) return;
    this.still = false;
    this.mode = 'live';
    if (this.status && this.status.text === this.stillText) this.status = null;
    this.stillText = null;
  }

  // The connection ended: 'stopped' (the server said it stops), 'lost' (it
  // broke), 'refused' (it was not opened; `text` is the server's reason) or
  // 'failed' (`text` says why; nothing more is tried).
  closed(now, why, text) {
    if (this.finished) return;
    if (why === 'refused' && this.lost !== null && text === 'the server cannot be reached') {
      // Opened again while the server is still away: again in a moment.
      this.retryAt = now + kRetryMs;
      return;
    }
    if (why === 'refused' || why === 'failed') {
      this.stop(why === 'refused' ? `The live video cannot be shown: ${text}` : text);
      this.finished = true;
      return;
    }
    this.lost = why === 'stopped' ? 'The live video stopped: the server stopped.' :
                                    'The live video stopped: the connection to the server was lost.';
    this.still = true;
    this.stop(this.lost);
    if (this.retryAt === null) this.retryAt = now + kRetryMs;
  }

  stop(text) {
    this.mode = 'stopped';
    this.stillText = text;
    this.status = said(text, true);
  }

  // Damaged media: true when the stream starts again at the camera's next
  // key frame, false when there was too much of it.
  damaged(now) {
    if (this.skips.tooMany(now)) {
      this.status = said('The live video cannot be shown: this browser cannot decode the camera\'s video.', true);
      this.finished = true;
      return false;
    }
    this.start(now);
    this.status = said('A damaged stretch of the live video was skipped.');
    return true;
  }

  retryDue(now) {
    return !this.finished && this.retryAt !== null && now >= this.retryAt;
  }

  // The connection is being opened again.
  reopening(now) {
    this.retryAt = null;
  }

  tick(now) {
    if (this.finished || this.still || now - this.pictureAt < kStillMs) return;
    this.still = true;
    this.mode = 'still';
    this.stillText = this.pictureWall === null ? 'No picture from the camera yet.' :
                                                 `No picture from the camera since ${timeText(this.pictureWall)}.`;
    this.status = said(this.stillText, true);
  }

  get view() {
    const badges = {live: 'Live', still: 'No picture', stopped: 'Stopped'};
    return {mode: this.mode, badge: badges[this.mode], status: this.status, notices: [], since: this.pictureWall};
  }
}

export class PlaybackState {
  constructor(now, fromMs) {
    this.skips = new Skips();
    this.status = null;
    this.notice = null;
    this.ask(fromMs);
  }

  // Playback from a moment: the media time line starts anew.
  ask(fromMs) {
    this.fromMs = fromMs;
    this.clock = fromMs;
    // Media time (ms) to wall clock (ms), in media order; the gaps the
    // server told ({media, from, to, told}).
    this.marks = [];
    this.gaps = [];
    this.offsetMs = 0;
    this.atEdge = false;
    this.ended = false;
    this.finished = false;
  }

  start(now, start, offset) {
    this.offsetMs = offset;
    this.marks.push({media: 0, wall: start});
  }

  mediaMark(now, media, wall) {
    this.marks.push({media, wall});
  }

  gap(now, media, wall, end) {
    this.gaps.push({media, from: wall, to: end, told: false});
    this.marks.push({media, wall: end});
  }

  appended(now) {}

  // The server gave all that is recorded so far of a camera that records.
  edge(now) {
    this.atEdge = true;
  }

  // The server has nothing more.
  end(now) {
    this.ended = true;
  }

  // The stream ended: 'stopped', 'lost', 'refused' (`text`: the server's
  // reason) or 'failed' (`text` says why).
  closed(now, why, text) {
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
    this.status = said(text, true);
    this.finished = true;
  }

  // Damaged media from fromMs: playback goes on from toMs (null: the
  // recording ends in the damage). The moment to play from, or null.
  damaged(now, fromMs, toMs) {
    if (this.skips.tooMany(now)) {
      this.fail('The recording cannot be played: this browser cannot decode it.');
      return null;
    }
    if (toMs === null) {
      this.status = said(`The recording is damaged from ${timeText(fromMs)} on and cannot be played further.`);
      this.finished = true;
      return null;
    }
    this.ask(toMs);
    this.showNotice(
        toMs, `A damaged stretch of the recording was skipped, from ${timeText(fromMs)} to ${timeText(toMs)}.`);
    return toMs;
  }

  showNotice(to, text) {
    this.notice = {to, text};
    this.status = said(text);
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
  // userPaused, ended, seeking, waiting (the browser waits for media),
  // buffered: [[start, end], ...] in media seconds}. Says what the player
  // should do: {live: true} (it caught up with the camera) or null.
  position(now, video) {
    const wall = this.wallAt(video.time);
    if (wall !== null) {
      this.clock = wall;
      const gap = this.crossedGap(video.time);
      if (gap) {
        const sameDay = dayText(new Date(gap.from)) === dayText(new Date(gap.to));
        const show = sameDay ? timeText : dateTimeText;
        this.showNotice(gap.to, `No recording from ${show(gap.from)} to ${show(gap.to)}`);
      } else if (this.notice && wall > this.notice.to + kNoticeMs) {
        // Only the notice itself goes: a text put there since (playback
        // stopped, the recording ends) stays.
        if (this.status && this.status.text === this.notice.text) this.status = null;
        this.notice = null;
      }
    }
    if (video.ended && this.ended && !this.finished) this.status = said('The recording ends here.');
    if (video.waiting && this.reachedLive(video)) return {live: true};
    return null;
  }

  // Whether playback ran out of media at what is recorded now: it has
  // caught up with the camera.
  reachedLive(video) {
    if (!this.atEdge || this.finished || this.ended) return false;
    const buffered = video.buffered;
    const end = buffered.length ? buffered[buffered.length - 1][1] : 0;
    return end - video.time < 0.5;
  }

  // The gap playback crossed last, once.
  crossedGap(seconds) {
    const ms = seconds * 1000;
    let crossed = null;
    for (const gap of this.gaps) {
      if (gap.media <= ms && !gap.told) crossed = gap;
    }
    if (crossed) {
      for (const gap of this.gaps) gap.told = gap.told || gap.media <= ms;
    }
    return crossed;
  }

  tick(now) {}

  get view() {
    return {mode: 'playback', badge: 'Playback', status: this.status, notices: [], clock: this.clock};
  }
}
