// Media into the video element through Media Source Extensions: init and
// media segments appended one at a time, in the order they came. Live and
// playback each feed one.

import {formatName} from './common.js';
import {leadSamples, readInit} from './fmp4.js';

// iPhones offer only ManagedMediaSource; elsewhere the plain MediaSource is
// the one every browser has played for years, so it comes first.
export const kMediaSource = window.MediaSource || window.ManagedMediaSource || null;

// Seconds kept in the browser behind the playing position; older media is
// removed so a long watch does not fill the browser's memory.
export const kKeepBehind = 10;

export class MediaPipe {
  constructor(video, onFailure) {
    this.video = video;
    this.onFailure = onFailure;
    this.onAppended = null;
    // Damaged media: the browser could not take a segment (given) or could
    // not decode what it took (null). Nothing more is appended after it.
    this.onDamage = null;
    this.damaged = false;
    this.onVideoError = () => this.damage(null);
    video.addEventListener('error', this.onVideoError);
    // A managed source says when the browser wants media (startstreaming)
    // and when it has enough (endstreaming); a plain one always takes more.
    this.onStreaming = null;
    this.source = new kMediaSource();
    this.managed = kMediaSource === window.ManagedMediaSource;
    // A managed source plays only in an element that cannot be sent to
    // another screen (the other screen would need a URL of its own).
    if (this.managed) video.disableRemotePlayback = true;
    this.objectUrl = URL.createObjectURL(this.source);
    this.buffer = null;
    this.mime = '';
    // The tracks of the last init segment, and the times (s) of the key
    // frames of the lead track the browser took, oldest first.
    this.tracks = new Map();
    this.keys = [];
    this.queue = [];
    this.current = null;
    this.closed = false;
    this.source.addEventListener('sourceopen', () => this.pump(), {once: true});
    if (this.managed) {
      for (const name of ['startstreaming', 'endstreaming']) {
        this.source.addEventListener(name, () => {
          if (!this.closed && this.onStreaming) this.onStreaming(this.streaming());
        });
      }
    }
    video.src = this.objectUrl;
  }

  // Whether the browser wants more media now.
  streaming() {
    return !this.managed || this.source.streaming !== false;
  }

  // An init or media segment ({kind, data, ...}), or the end. A media
  // segment's samples of the stream's lead (fmp4.js) are read into its
  // `lead`, for whoever it is handed to once the browser took it.
  push(item) {
    if (item.kind === 'init') this.tracks = readInit(item.data);
    if (item.kind === 'media') item.lead = leadSamples(item.data, this.tracks);
    this.queue.push(item);
    this.pump();
  }

  // Media older than this (seconds) may go, but never the key frame the
  // picture at the playing position hangs on: a browser removes with a key
  // frame every picture after it up to the next, and a camera may send one
  // only every minute.
  trimBefore(seconds) {
    if (!this.buffer || this.queue.some((item) => item.kind === 'remove')) return;
    const to = this.keptFrom(seconds);
    const ranges = this.buffer.buffered;
    if (to !== null && ranges.length && ranges.start(0) < to - 1) this.push({kind: 'remove', to});
  }

  // Where a removal up to `seconds` must end: at the latest key frame at or
  // before the playing position, if that comes first; null when none is
  // known.
  keptFrom(seconds) {
    const playing = this.video.currentTime;
    let key = null;
    for (const time of this.keys) {
      if (time > playing) break;
      key = time;
    }
    if (key === null) return null;
    this.keys = this.keys.filter((time) => time >= key);
    return Math.min(seconds, key);
  }

  // What the browser's buffer holds: [[start, end], ...] in seconds.
  held() {
    const ranges = this.video.buffered;
    const held = [];
    for (let i = 0; i < ranges.length; ++i) held.push([ranges.start(i), ranges.end(i)]);
    return held;
  }

  pump() {
    if (this.closed || this.damaged || this.source.readyState !== 'open') return;
    if (this.current || (this.buffer && this.buffer.updating)) return;
    const item = this.queue.shift();
    if (!item) return;
    try {
      if (item.kind === 'init') {
        if (!kMediaSource.isTypeSupported(item.mime)) {
          this.closed = true;
          this.onFailure(`The video cannot be shown: this browser cannot play ${formatName(item.mime)}.`);
          return;
        }
        if (!this.buffer) {
          this.buffer = this.source.addSourceBuffer(item.mime);
          this.buffer.addEventListener('updateend', () => this.onUpdateEnd());
          this.buffer.addEventListener('error', () => this.damage(this.current));
        } else {
          // A source opened anew: its tracks go on from where it starts,
          // not from where the last ended. A browser would take a sound
          // that starts later than the old one ended (a slow camera's comes
          // one of its intervals after the picture) for a break, and then
          // every picture up to the camera's next key frame for lost.
          this.buffer.abort();
          if (item.mime !== this.mime) this.buffer.changeType(item.mime);
        }
        this.mime = item.mime;
      } else if (!this.buffer) {
        return this.pump();  // media before any init: nothing can take it
      }
      this.current = item;
      if (item.kind === 'remove') {
        this.buffer.remove(0, item.to);
      } else if (item.kind === 'end') {
        this.current = null;
        this.source.endOfStream();
      } else {
        this.buffer.appendBuffer(item.data);
      }
    } catch (error) {
      this.current = null;
      if (error.name === 'QuotaExceededError' && item.kind === 'media') return this.makeRoom(item);
      // The browser closes the source when it met damaged media; an append
      // after that fails ("Failed to execute 'appendBuffer' ..."), which is
      // the damage speaking, not a fault of its own.
      if (this.video.error || this.source.readyState !== 'open') return this.damage(null);
      this.closed = true;
      this.onFailure('The video cannot be shown: the browser refused it.');
    }
  }

  damage(item) {
    if (this.closed || this.damaged) return;
    this.damaged = true;
    this.queue = [];
    if (this.onDamage) {
      this.onDamage(item);
    } else {
      this.onFailure('The video cannot be shown: part of it is damaged.');
    }
  }

  // The browser's buffer is full: what was played goes first, else the
  // segment waits for playback to use up some of it.
  makeRoom(item) {
    this.queue.unshift(item);
    const played = this.keptFrom(this.video.currentTime - 1);
    const ranges = this.buffer.buffered;
    if (played !== null && ranges.length && ranges.start(0) < played) {
      this.queue.unshift({kind: 'remove', to: played});
      this.pump();
    } else {
      setTimeout(() => this.pump(), 1000);
    }
  }

  onUpdateEnd() {
    const item = this.current;
    this.current = null;
    if (this.closed || this.damaged) return;
    if (item && item.kind === 'media') {
      for (const sample of item.lead) {
        if (sample.key && (!this.keys.length || sample.time > this.keys[this.keys.length - 1])) {
          this.keys.push(sample.time);
        }
      }
    }
    if (item && (item.kind === 'init' || item.kind === 'media') && this.onAppended) this.onAppended(item);
    this.pump();
  }

  close() {
    this.closed = true;
    this.queue = [];
    this.video.removeEventListener('error', this.onVideoError);
    this.video.removeAttribute('src');
    this.video.load();
    URL.revokeObjectURL(this.objectUrl);
  }
}
