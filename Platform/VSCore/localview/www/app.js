'use strict';

// Readable names of the camera states the server reports; null (the server
// does not know yet) is shown as unknown.
const kStateNames = {
  'recording': 'Recording',
  'waiting for detection': 'Waiting for detection',
  'off': 'Off',
  'source unreachable': 'Source unreachable',
  'archive unavailable': 'Archive unavailable',
};

// Live: the server cuts a segment at least every 200 ms. Playback that has
// fallen further behind the newest picture than kLiveMaxBehind jumps to
// kLiveTarget behind it: about one segment of margin against stalls, and
// well under a second from the camera.
const kLiveMaxBehind = 0.8;
const kLiveTarget = 0.3;
// Seconds kept in the browser behind the playing position; older media is
// removed so a long watch does not fill the browser's memory.
const kKeepBehind = 10;
// Seconds of recording asked for ahead of the playing position at 1x; the
// server is asked again once less than half of it is left. Scaled by the
// speed, so 8x does not run dry.
const kPlayLead = 10;
// A gap's notice goes away once playback is this far past its end.
const kGapNoticeMs = 10000;
// The timeline's marks and labels: the finest steps (minutes) that leave
// this many pixels between two.
const kMarkMinutes = [1, 5, 10, 15, 30, 60, 180, 360];
const kLabelMinutes = [1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720];
const kMarkPixels = 8;
// A recording is drawn at least 2 pixels wide; a click this close after it
// still means it.
const kSpanReachPixels = 3;
const kTailMs = 10000;
const kLabelPixels = 48;
// A press that moves less than this (pixels) is a click or a tap, not a
// drag: a finger moves a little while it taps.
const kMouseSlop = 4;
const kTouchSlop = 10;
// Damaged media is skipped; this many skips within the window mean the
// browser cannot decode the stream at all, and the page says so.
const kMaxSkips = 5;
const kSkipWindowMs = 30000;

const $ = (id) => document.getElementById(id);

function pad(value, width = 2) {
  return String(value).padStart(width, '0');
}

function dayText(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function plainTimeText(ms) {
  const date = new Date(ms);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

// On a day the clock is put back, the same time of day comes twice: there
// the zone's name tells the two apart ("02:30:00 CEST", "02:30:00 CET").
function zoneSuffix(ms) {
  const date = new Date(ms);
  const start = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  const end = new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1);
  if (start.getTimezoneOffset() === end.getTimezoneOffset()) return '';
  const zone = new Intl.DateTimeFormat(undefined, {timeZoneName: 'short'})
                   .formatToParts(date)
                   .find((part) => part.type === 'timeZoneName');
  return zone ? ` ${zone.value}` : '';
}

function timeText(ms) {
  return `${plainTimeText(ms)}${zoneSuffix(ms)}`;
}

function dateTimeText(ms) {
  return `${dayText(new Date(ms))} ${timeText(ms)}`;
}

// The value of a datetime-local input, to the second.
function inputTimeValue(ms) {
  return `${dayText(new Date(ms))}T${plainTimeText(ms)}`;
}

// A local date and time with milliseconds and the offset from UTC, as a
// <time> element's datetime: without the offset a time of the repeated hour
// would name two moments.
function machineTime(ms) {
  const offset = -new Date(ms).getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const zone = `${sign}${pad(Math.floor(Math.abs(offset) / 60))}:${pad(Math.abs(offset) % 60)}`;
  return `${inputTimeValue(ms)}.${pad(new Date(ms).getMilliseconds(), 3)}${zone}`;
}

// "YYYY-MM-DD" as the local midnight that starts it; null when not a date.
function parseDay(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(date.getTime()) ? null : date;
}

// A stream's format in the words its makers use: "the camera's H.265 and
// AAC video".
function formatName(mime) {
  const kNames = {avc1: 'H.264', avc3: 'H.264', hev1: 'H.265', hvc1: 'H.265', mp4a: 'AAC', opus: 'Opus'};
  const codecs = (/codecs="([^"]*)"/.exec(mime || '') || [])[1] || '';
  const names = codecs.split(',').map((codec) => codec.trim().split('.')[0]).filter(Boolean);
  const words = [...new Set(names.map((name) => kNames[name] || name))];
  return words.length ? `the camera's ${words.join(' and ')} video` : 'the camera\'s video';
}

function stateText(state) {
  if (state === null || state === undefined) return 'State unknown';
  return kStateNames[state] || String(state);
}

// The text of a refused request: the server's own words when it gave any.
async function answerText(response) {
  const text = (await response.text().catch(() => '')).trim();
  return text || `the server could not answer (error ${response.status})`;
}

// Why a request failed, in words a person can act on: the browser's own
// ("Failed to fetch", "Unexpected token < in JSON") name no cause.
function reason(error) {
  if (error && error.name === 'TypeError') return 'the connection to the server failed';
  if (error && error.name === 'SyntaxError') return 'the server\'s answer could not be read';
  return 'the page met an unexpected error';
}

function logIn() {
  window.location.assign('/login');
}

function url(path, params) {
  return `${path}?${new URLSearchParams(params).toString()}`;
}

function socketUrl(path, params) {
  const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${window.location.host}${url(path, params)}`;
}

// A browser does not show a script why a WebSocket was refused: the same
// request without the upgrade brings the server's answer. A 400 or 426 to it
// only says the upgrade is missing (the page's own parameters are always
// well formed), so it tells nothing.
async function refusalText(path, params) {
  try {
    const response = await fetch(url(path, params), {cache: 'no-store'});
    if (response.status === 401) {
      logIn();
      return null;
    }
    if (!response.ok && response.status !== 400 && response.status !== 426) return await answerText(response);
  } catch (error) {
    return 'the server cannot be reached';
  }
  return 'the server refused the stream';
}

// ---------------------------------------------------------------------------
// Media into the video element through Media Source Extensions: init and
// media segments appended one at a time, in the order they came.

// iPhones offer only ManagedMediaSource; elsewhere the plain MediaSource is
// the one every browser has played for years, so it comes first.
const kMediaSource = window.MediaSource || window.ManagedMediaSource || null;

class MediaPipe {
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

  push(item) {
    this.queue.push(item);
    this.pump();
  }

  // Media older than this (seconds) may go.
  trimBefore(seconds) {
    if (!this.buffer || this.queue.some((item) => item.kind === 'remove')) return;
    const ranges = this.buffer.buffered;
    if (ranges.length && ranges.start(0) < seconds - 1) this.push({kind: 'remove', to: seconds});
  }

  // The latest buffered range: [start, end], or null.
  lastRange() {
    const ranges = this.video.buffered;
    if (!ranges.length) return null;
    return [ranges.start(ranges.length - 1), ranges.end(ranges.length - 1)];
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
        } else if (item.mime !== this.mime) {
          this.buffer.changeType(item.mime);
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
    const played = this.video.currentTime - 1;
    const ranges = this.buffer.buffered;
    if (ranges.length && ranges.start(0) < played) {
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

// ---------------------------------------------------------------------------
// A camera's live stream.

class LiveStream {
  constructor(camera, view) {
    this.camera = camera;
    this.view = view;
    this.video = view.video;
    this.pipe = new MediaPipe(this.video, (text) => this.fail(text));
    this.pipe.onAppended = (item) => {
      if (item.kind === 'media') this.keepUp();
    };
    // The live stream starts again at the camera's next key frame.
    this.pipe.onDamage = () => this.view.skipDamage(null, null);
    // A camera cannot wait: live media keeps coming whatever a managed
    // source asks, and what was played is removed as it goes.
    this.pendingInit = null;
    this.jump = true;
    this.opened = false;
    this.closed = false;
    this.socket = new WebSocket(socketUrl('/api/live', {camera}));
    this.socket.binaryType = 'arraybuffer';
    this.socket.addEventListener('open', () => {
      this.opened = true;
    });
    this.socket.addEventListener('message', (event) => this.onMessage(event.data));
    this.socket.addEventListener('close', () => this.onClose());
    // The drift check also runs when no segment comes, e.g. after the tab
    // was hidden.
    this.timer = setInterval(() => this.keepUp(), 1000);
  }

  onMessage(data) {
    if (this.closed) return;
    if (typeof data !== 'string') {
      if (this.pendingInit) {
        this.pipe.push({kind: 'init', mime: this.pendingInit, data});
        this.pendingInit = null;
        this.jump = true;  // a new source: start again at its newest picture
      } else {
        this.pipe.push({kind: 'media', data});
      }
      return;
    }
    const message = JSON.parse(data);
    if (message.type === 'init') {
      this.pendingInit = message.mime;
      this.view.setSound(message.mime);
    } else if (message.type === 'error') {
      this.fail(`The live video stopped: ${message.message}`);
    }
  }

  keepUp() {
    if (this.closed) return;
    const range = this.pipe.lastRange();
    if (!range) return;
    const [start, end] = range;
    const now = this.video.currentTime;
    if (this.jump || now < start || end - now > kLiveMaxBehind) {
      this.video.currentTime = Math.max(start, end - kLiveTarget);
      this.jump = false;
    }
    if (this.video.paused) this.video.play().catch(() => {});
    this.pipe.trimBefore(this.video.currentTime - kKeepBehind);
  }

  async onClose() {
    if (this.closed) return;
    if (!this.opened) {
      const text = await refusalText('/api/live', {camera: this.camera});
      if (text !== null) this.fail(`The live video cannot be shown: ${text}`);
      return;
    }
    this.fail('The live video stopped: the connection to the server was lost.');
  }

  fail(text) {
    if (this.closed) return;
    this.view.showError(text);
    this.close();
  }

  close() {
    this.closed = true;
    clearInterval(this.timer);
    this.socket.close();
    this.pipe.close();
  }
}

// ---------------------------------------------------------------------------
// Playback of the recording from a moment. The media time line has no
// holes: each media and gap message ties a media time to the wall clock.

class Playback {
  constructor(camera, fromMs, view) {
    this.camera = camera;
    this.fromMs = fromMs;
    this.view = view;
    this.video = view.video;
    this.pipe = new MediaPipe(this.video, (text) => this.fail(text));
    this.pipe.onAppended = (item) => this.onAppended(item);
    this.pipe.onStreaming = (wanted) => {
      if (wanted) this.pace();
    };
    this.pipe.onDamage = (item) => this.onDamage(item);
    // Set once media was damaged: the wall clock after which playback goes
    // on, from the next key frame.
    this.damagedAfter = null;
    this.damagedFrom = null;
    // Media time (ms) to wall clock (ms), in media order.
    this.marks = [];
    this.gaps = [];
    this.pending = null;
    this.offsetMs = 0;
    this.lastMediaMs = -1;
    this.wantMs = -1;
    this.ended = false;
    this.positioned = false;
    this.opened = false;
    this.closed = false;
    this.socket = new WebSocket(socketUrl('/api/play', {camera, from: String(fromMs)}));
    this.socket.binaryType = 'arraybuffer';
    this.socket.addEventListener('open', () => {
      this.opened = true;
    });
    this.socket.addEventListener('message', (event) => this.onMessage(event.data));
    this.socket.addEventListener('close', () => this.onClose());
  }

  onMessage(data) {
    if (this.closed) return;
    if (typeof data !== 'string') {
      if (this.pending && this.pending.type === 'init') {
        this.pipe.push({kind: 'init', mime: this.pending.mime, data});
      } else if (this.pending && this.pending.type === 'media') {
        this.pipe.push({kind: 'media', data, wall: this.pending.wall});
      }
      this.pending = null;
      return;
    }
    const message = JSON.parse(data);
    switch (message.type) {
      case 'start':
        this.offsetMs = message.offset;
        this.marks.push({media: 0, wall: message.start});
        break;
      case 'init':
        this.pending = message;
        this.view.setSound(message.mime);
        break;
      case 'media':
        this.pending = message;
        this.lastMediaMs = message.media;
        this.marks.push({media: message.media, wall: message.wall});
        this.resumeAfterDamage();
        break;
      case 'gap':
        this.gaps.push({media: message.media, from: message.wall, to: message.end, told: false});
        this.marks.push({media: message.media, wall: message.end});
        this.resumeAfterDamage();
        break;
      case 'end':
        this.ended = true;
        if (this.damagedAfter !== null) {
          this.view.skipDamage(this.damagedFrom, null);
          break;
        }
        this.pipe.push({kind: 'end'});
        break;
      case 'error':
        this.fail(`The recording cannot be played on: ${message.message}`);
        break;
      default:
        break;
    }
  }

  onAppended(item) {
    if (!this.positioned && item.kind === 'media') {
      // The first pictures are in: show the asked moment at once. (Chrome
      // loses a position set before any picture is buffered.)
      this.positioned = true;
      this.video.currentTime = this.offsetMs / 1000;
      if (!this.view.userPaused) this.video.play().catch(() => {});
    }
    this.pace();
  }

  // Each media segment starts at a key frame: playback goes on from the
  // first one after the damage, in a new player (the browser's is broken).
  onDamage(item) {
    const wall = item && item.wall !== undefined ? item.wall : this.wallAt(this.video.currentTime);
    this.damagedAfter = wall === null ? this.fromMs : wall;
    // What is lost runs from the key frame the damaged stretch starts at.
    const marks = this.marks.filter((mark) => mark.wall <= this.damagedAfter);
    this.damagedFrom = marks.length ? marks[marks.length - 1].wall : this.damagedAfter;
    if (this.resumeAfterDamage()) return;
    // The next key frame has not come yet: ask for it.
    if (this.ended) {
      this.view.skipDamage(this.damagedFrom, null);
    } else if (this.socket.readyState === WebSocket.OPEN) {
      this.wantMs = this.lastMediaMs + kPlayLead * 1000;
      this.socket.send(JSON.stringify({want: this.wantMs}));
    }
  }

  resumeAfterDamage() {
    if (this.damagedAfter === null || this.closed) return false;
    const next = this.marks.find((mark) => mark.wall > this.damagedAfter);
    if (!next) return false;
    this.view.skipDamage(this.damagedFrom, next.wall);
    return true;
  }

  // Asks for more once what is buffered ahead runs low.
  pace() {
    if (this.closed || this.ended || !this.positioned || this.socket.readyState !== WebSocket.OPEN) return;
    if (!this.pipe.streaming() || this.damagedAfter !== null) return;
    const rate = Math.max(1, this.video.playbackRate);
    const nowMs = this.video.currentTime * 1000;
    const leadMs = kPlayLead * 1000 * rate;
    if (this.wantMs > this.lastMediaMs) return;  // the last ask is still being answered
    if (this.lastMediaMs >= nowMs + leadMs / 2) return;
    this.wantMs = Math.round(nowMs + leadMs);
    this.socket.send(JSON.stringify({want: this.wantMs}));
    this.pipe.trimBefore(this.video.currentTime - kKeepBehind);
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

  // The gap playback crossed last, once.
  crossedGap(seconds) {
    const ms = seconds * 1000;
    let crossed = null;
    for (const gap of this.gaps) {
      if (gap.media <= ms && !gap.told) crossed = gap;
    }
    if (crossed) for (const gap of this.gaps) gap.told = gap.told || gap.media <= ms;
    return crossed;
  }

  async onClose() {
    if (this.closed) return;
    if (!this.opened) {
      const text = await refusalText('/api/play', {camera: this.camera, from: String(this.fromMs)});
      if (text !== null) this.fail(`The recording cannot be played: ${text}`);
      return;
    }
    if (!this.ended) this.fail('Playback stopped: the connection to the server was lost.');
  }

  fail(text) {
    if (this.closed) return;
    this.view.showError(text);
    this.closed = true;
    this.socket.close();
  }

  close() {
    this.closed = true;
    this.socket.close();
    this.pipe.close();
  }
}

// ---------------------------------------------------------------------------
// The page: the camera list, the player and the archive of the chosen camera.

class Viewer {
  constructor() {
    this.video = $('video');
    this.camera = null;
    this.stream = null;
    this.timeline = null;
    this.timelineRequest = 0;
    // The zoom: 'day' or the ms shown; where the part shown starts; the
    // moment playing (null when none); the drag under way.
    this.zoom = 'day';
    this.viewFrom = 0;
    this.viewOffset = 0;
    this.cursorMs = null;
    this.drag = null;
    // The moments the download range was set to: on the day the clock is
    // put back the text of the repeated hour names two.
    this.downloadMoments = {};
    // When damaged media was skipped lately.
    this.skips = [];
    this.userPaused = false;
    this.gapNotice = null;
    this.video.muted = true;

    $('live-button').addEventListener('click', () => this.startLive());
    $('pause-button').addEventListener('click', () => this.togglePause());
    $('speed').addEventListener('change', () => this.applySpeed());
    $('sound-button').addEventListener('click', () => this.toggleSound());
    $('day-previous').addEventListener('click', () => this.moveDay(-1));
    $('day-next').addEventListener('click', () => this.moveDay(1));
    $('day').addEventListener('change', () => this.loadTimeline());
    const timeline = $('timeline');
    timeline.addEventListener('pointerdown', (event) => this.onPointerDown(event));
    timeline.addEventListener('pointermove', (event) => this.onPointerMove(event));
    timeline.addEventListener('pointerup', (event) => this.onPointerUp(event));
    timeline.addEventListener('pointercancel', () => this.onPointerCancel());
    timeline.addEventListener('pointerleave', () => {
      if (!this.drag) this.hidePointer();
    });
    for (const button of document.querySelectorAll('#zoom button')) {
      button.addEventListener('click', () => this.setZoom(button.dataset.zoom));
    }
    // The marks and labels fit the width.
    window.addEventListener('resize', () => this.drawTimeline());
    $('download-form').addEventListener('submit', (event) => {
      event.preventDefault();
      this.download();
    });
    this.video.addEventListener('timeupdate', () => this.showPosition());
    this.video.addEventListener('seeked', () => this.showPosition());
    this.video.addEventListener('play', () => this.showPaused());
    this.video.addEventListener('pause', () => {
      this.showPaused();
      this.showPosition();
    });
    this.video.addEventListener('ended', () => {
      if (this.stream instanceof Playback) this.showStatus('The recording ends here.');
    });
    $('day').value = dayText(new Date());
  }

  choose(camera) {
    this.camera = camera;
    for (const item of document.querySelectorAll('#cameras .camera')) {
      item.querySelector('button').setAttribute('aria-pressed', String(item.dataset.id === camera.id));
    }
    $('viewer').hidden = false;
    $('viewer-title').textContent = camera.name || camera.id;
    this.setDownloadRange(null, null);
    $('download-status').textContent = '';
    this.startLive();
    this.loadTimeline();
  }

  stop() {
    if (this.stream) this.stream.close();
    this.stream = null;
    this.gapNotice = null;
    this.showStatus('');
  }

  // Damaged media was met: playback goes on from the next key frame (toMs;
  // null for live, or when the recording ends in the damage).
  skipDamage(fromMs, toMs) {
    const now = Date.now();
    this.skips = this.skips.filter((at) => now - at < kSkipWindowMs);
    this.skips.push(now);
    const live = this.stream instanceof LiveStream;
    if (this.skips.length > kMaxSkips) {
      this.stop();
      this.showError(live ? 'The live video cannot be shown: this browser cannot decode the camera\'s video.'
                          : 'The recording cannot be played: this browser cannot decode it.');
      return;
    }
    if (live) {
      this.startLive();
      this.showStatus('A damaged stretch of the live video was skipped.');
    } else if (toMs === null) {
      this.stop();
      this.showStatus(`The recording is damaged from ${timeText(fromMs)} on and cannot be played further.`);
    } else {
      this.play(toMs);
      this.gapNotice = {to: toMs};
      this.showStatus(`A damaged stretch of the recording was skipped, from ${timeText(fromMs)} to ${timeText(toMs)}.`);
    }
  }

  // Without Media Source Extensions (an old browser) nothing can play.
  canPlay() {
    if (kMediaSource) return true;
    this.showError('The video cannot be shown: this browser is too old to play it. Open the page in a current browser.');
    return false;
  }

  startLive() {
    this.stop();
    if (!this.canPlay()) return;
    this.userPaused = false;
    this.setSpeed(1);
    this.stream = new LiveStream(this.camera.id, this);
    $('mode').textContent = 'Live';
    $('mode').dataset.mode = 'live';
    $('live-button').hidden = true;
    $('pause-button').hidden = true;
    $('speed-label').hidden = true;
    $('clock').textContent = '';
    $('clock').removeAttribute('datetime');
    this.cursorMs = null;
    this.placeCursor();
  }

  play(fromMs) {
    this.stop();
    if (!this.canPlay()) return;
    this.stream = new Playback(this.camera.id, fromMs, this);
    this.applySpeed();
    $('mode').textContent = 'Playback';
    $('mode').dataset.mode = 'playback';
    $('live-button').hidden = false;
    $('pause-button').hidden = false;
    $('speed-label').hidden = false;
    this.showClock(fromMs);
    this.showPaused();
  }

  togglePause() {
    if (!(this.stream instanceof Playback)) return;
    this.userPaused = !this.userPaused;
    if (this.userPaused) {
      this.video.pause();
    } else {
      this.video.play().catch(() => {});
    }
    this.showPaused();
  }

  showPaused() {
    $('pause-button').textContent = this.userPaused ? 'Play' : 'Pause';
    $('pause-button').setAttribute('aria-pressed', String(this.userPaused));
  }

  setSpeed(rate) {
    $('speed').value = String(rate);
    this.applySpeed();
  }

  applySpeed() {
    const rate = Number($('speed').value) || 1;
    this.video.defaultPlaybackRate = rate;
    this.video.playbackRate = rate;
    if (this.stream instanceof Playback) this.stream.pace();
  }

  // The sound control, when the stream has sound.
  setSound(mime) {
    const button = $('sound-button');
    button.hidden = !/mp4a|opus/.test(mime);
    this.showSound();
  }

  toggleSound() {
    this.video.muted = !this.video.muted;
    this.showSound();
  }

  showSound() {
    const button = $('sound-button');
    button.textContent = this.video.muted ? 'Unmute' : 'Mute';
    button.setAttribute('aria-pressed', String(!this.video.muted));
  }

  showStatus(text, error = false) {
    const status = $('player-status');
    status.textContent = text;
    status.classList.toggle('error', error);
  }

  showError(text) {
    this.showStatus(text, true);
  }

  showClock(wallMs) {
    const clock = $('clock');
    clock.textContent = dateTimeText(wallMs);
    clock.setAttribute('datetime', machineTime(wallMs));
    this.cursorMs = wallMs;
    this.placeCursor();
  }

  // The wall clock of what plays, and a gap when playback crossed one.
  showPosition() {
    const playback = this.stream;
    if (!(playback instanceof Playback) || !playback.positioned) return;
    const seconds = this.video.currentTime;
    const wall = playback.wallAt(seconds);
    if (wall === null) return;
    this.showClock(wall);
    playback.pace();
    const gap = playback.crossedGap(seconds);
    if (gap) {
      const sameDay = dayText(new Date(gap.from)) === dayText(new Date(gap.to));
      const show = sameDay ? timeText : dateTimeText;
      this.gapNotice = gap;
      this.showStatus(`No recording from ${show(gap.from)} to ${show(gap.to)}`);
    } else if (this.gapNotice && wall > this.gapNotice.to + kGapNoticeMs) {
      this.gapNotice = null;
      this.showStatus('');
    }
  }

  // -------------------------------------------------------------------------
  // The day's timeline. It lays the day out by real time, so a day the
  // clock is put back shows 25 hours (the repeated one twice) and a day it
  // is put forward 23. It shows the whole day, an hour or ten minutes, and
  // is dragged, by mouse or finger, to the part wanted.

  moveDay(days) {
    const day = parseDay($('day').value) || new Date();
    day.setDate(day.getDate() + days);
    $('day').value = dayText(day);
    this.loadTimeline();
  }

  async loadTimeline() {
    const request = ++this.timelineRequest;
    const status = $('timeline-status');
    // Another day keeps the zoom and the time of day shown.
    if (this.timeline) this.viewOffset = this.viewRange().from - this.timeline.from;
    this.timeline = null;
    this.drawTimeline();
    const day = $('day').value;
    if (!parseDay(day)) {
      status.textContent = 'Choose a day.';
      return;
    }
    $('day-next').disabled = day >= dayText(new Date());
    status.textContent = 'Loading the recording of the day...';
    try {
      const response = await fetch(url('/api/timeline', {camera: this.camera.id, day}), {cache: 'no-store'});
      if (request !== this.timelineRequest) return;
      if (response.status === 401) return logIn();
      if (!response.ok) {
        status.textContent = `The recording of the day cannot be shown: ${await answerText(response)}`;
        return;
      }
      const timeline = await response.json();
      if (request !== this.timelineRequest) return;
      this.timeline = timeline;
      this.viewFrom = timeline.from + (this.viewOffset || 0);
      this.drawTimeline();
      status.textContent = timeline.spans.length ? '' : 'Nothing was recorded on this day.';
    } catch (error) {
      if (request === this.timelineRequest) status.textContent = `The recording of the day cannot be shown: ${reason(error)}.`;
    }
  }

  // The part of the day shown: {from, to} in ms.
  viewRange() {
    const timeline = this.timeline;
    const day = timeline.to - timeline.from;
    const length = this.zoom === 'day' ? day : Math.min(day, this.zoom);
    const from = Math.min(Math.max(this.viewFrom, timeline.from), timeline.to - length);
    return {from, to: from + length};
  }

  setZoom(zoom) {
    this.zoom = zoom === 'day' ? 'day' : Number(zoom);
    for (const button of document.querySelectorAll('#zoom button')) {
      button.setAttribute('aria-pressed', String(button.dataset.zoom === zoom));
    }
    if (this.timeline) {
      // Around the moment playing, when the day shows it; else around the
      // middle of what was shown.
      const shown = this.viewRange();
      const playing = this.cursorMs !== null && this.cursorMs >= this.timeline.from && this.cursorMs < this.timeline.to;
      const centre = playing ? this.cursorMs : (shown.from + shown.to) / 2;
      const length = this.zoom === 'day' ? this.timeline.to - this.timeline.from : this.zoom;
      this.viewFrom = centre - length / 2;
      this.viewFrom = this.viewRange().from;
    }
    this.drawTimeline();
  }

  drawTimeline() {
    const spans = $('timeline-spans');
    const ticks = $('timeline-hours');
    spans.replaceChildren();
    ticks.replaceChildren();
    const timeline = this.timeline;
    if (!timeline) {
      this.placeCursor();
      return;
    }
    const {from, to} = this.viewRange();
    const length = to - from;
    const at = (ms) => `${((ms - from) / length) * 100}%`;
    for (const span of timeline.spans) {
      if (span.end < from || span.start > to) continue;
      const block = document.createElement('div');
      block.className = 'timeline-span';
      block.style.left = at(span.start);
      block.style.width = `${((span.end - span.start) / length) * 100}%`;
      block.title = `${timeText(span.start)} - ${timeText(span.end)}`;
      block.dataset.start = String(span.start);
      block.dataset.end = String(span.end);
      spans.append(block);
    }
    // Marks as dense and labels as many as the width leaves room for, each
    // on a round time of the clock. Stepping by real time from midnight
    // keeps them there on a day the clock changes by an hour.
    const width = $('timeline').clientWidth || 1;
    const pixelsPerMinute = (width * 60000) / length;
    const markMinutes = kMarkMinutes.find((minutes) => minutes * pixelsPerMinute >= kMarkPixels) || 360;
    const labelMinutes =
        kLabelMinutes.find((minutes) => minutes % markMinutes === 0 && minutes * pixelsPerMinute >= kLabelPixels) ||
        1440;
    const step = markMinutes * 60000;
    let lastLabel = -Infinity;
    for (let ms = timeline.from + Math.ceil((from - timeline.from) / step) * step; ms < to; ms += step) {
      const date = new Date(ms);
      const minute = date.getHours() * 60 + date.getMinutes();
      const mark = document.createElement('span');
      mark.className = minute % 60 === 0 ? 'tick hour' : 'tick';
      mark.style.left = at(ms);
      const x = ((ms - from) / length) * width;
      // The repeated hour's label would sit on the first one's at a day's
      // width: it is left out there, its mark stays.
      // Nor is a label cut by the right edge written.
      if (minute % labelMinutes === 0 && x - lastLabel >= kLabelPixels && x <= width - kLabelPixels * 0.75) {
        mark.classList.add('labelled');
        mark.textContent = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
        lastLabel = x;
      }
      ticks.append(mark);
    }
    this.placeCursor();
  }

  // The red line at the moment playing.
  placeCursor() {
    const cursor = $('timeline-cursor');
    const ms = this.cursorMs;
    if (!this.timeline || ms === null) {
      cursor.hidden = true;
      return;
    }
    const {from, to} = this.viewRange();
    cursor.hidden = ms < from || ms > to;
    cursor.style.left = `${((ms - from) / (to - from)) * 100}%`;
  }

  // The moment under a point of the screen, to the second: the moment is
  // shown and can be typed back.
  momentAt(clientX) {
    const {from, to} = this.viewRange();
    const box = $('timeline').getBoundingClientRect();
    const share = Math.min(1, Math.max(0, (clientX - box.left) / box.width));
    return Math.round((from + share * (to - from)) / 1000) * 1000;
  }

  // The time under the mouse or the finger.
  showPointer(clientX) {
    if (!this.timeline) return;
    const box = $('timeline').getBoundingClientRect();
    const x = Math.min(box.width, Math.max(0, clientX - box.left));
    const pointer = $('timeline-pointer');
    pointer.hidden = false;
    pointer.style.left = `${x}px`;
    const label = $('timeline-pointer-time');
    label.textContent = timeText(this.momentAt(clientX));
    // The label stays inside the timeline at both ends.
    const half = label.offsetWidth / 2;
    label.style.left = `${Math.min(Math.max(0, half - x), box.width - x - half)}px`;
  }

  hidePointer() {
    $('timeline-pointer').hidden = true;
  }

  onPointerDown(event) {
    if (!this.timeline || (event.pointerType === 'mouse' && event.button !== 0)) return;
    this.drag = {id: event.pointerId, x: event.clientX, from: this.viewRange().from, moved: false};
    $('timeline').setPointerCapture(event.pointerId);
    this.showPointer(event.clientX);
  }

  onPointerMove(event) {
    const drag = this.drag;
    if (drag && drag.id === event.pointerId) {
      const moved = event.clientX - drag.x;
      const slop = event.pointerType === 'mouse' ? kMouseSlop : kTouchSlop;
      if (drag.moved || Math.abs(moved) >= slop) {
        drag.moved = true;
        const {from, to} = this.viewRange();
        this.viewFrom = drag.from - (moved * (to - from)) / $('timeline').clientWidth;
        this.drawTimeline();
      }
    } else if (event.pointerType !== 'mouse') {
      return;
    }
    this.showPointer(event.clientX);
  }

  onPointerUp(event) {
    const drag = this.drag;
    if (!drag || drag.id !== event.pointerId) return;
    this.drag = null;
    if (event.pointerType !== 'mouse') this.hidePointer();
    // A drag moves the timeline; only a click or a tap picks a moment.
    if (!drag.moved) this.pick(this.momentAt(event.clientX));
  }

  onPointerCancel() {
    this.drag = null;
    this.hidePointer();
  }

  pick(moment) {
    const timeline = this.timeline;
    if (!timeline || !this.camera) return;
    // A short recording is drawn wider than it lasts: a click just after
    // its end still means it (all of it when it is that short, else its
    // last seconds).
    const {from: shownFrom, to: shownTo} = this.viewRange();
    const reach = (kSpanReachPixels * (shownTo - shownFrom)) / ($('timeline').clientWidth || 1);
    // A click between recordings plays the next one.
    const span = timeline.spans.find((each) => each.end + reach >= moment);
    if (!span) {
      this.showStatus(`Nothing was recorded after ${timeText(moment)} on this day.`);
      return;
    }
    let from = Math.max(moment, span.start);
    if (moment > span.end) from = span.end - span.start <= reach ? span.start : Math.round(span.end) - kTailMs;
    this.setDownloadRange(from, from + 10 * 60 * 1000);
    this.play(from);
  }

  // -------------------------------------------------------------------------
  // A range of the recording as an MP4 file.

  setDownloadRange(fromMs, toMs) {
    this.downloadMoments = {};
    for (const [id, ms] of [['download-from', fromMs], ['download-to', toMs]]) {
      $(id).value = ms === null ? '' : inputTimeValue(ms);
      if (ms !== null) this.downloadMoments[id] = {text: $(id).value, ms};
    }
  }

  // A range input's moment: the one a click set while its text is unchanged.
  downloadMoment(id) {
    const set = this.downloadMoments[id];
    const text = $(id).value;
    return set && set.text === text ? set.ms : new Date(text).getTime();
  }

  async download() {
    const status = $('download-status');
    const from = this.downloadMoment('download-from');
    const to = this.downloadMoment('download-to');
    if (Number.isNaN(from) || Number.isNaN(to)) {
      status.textContent = 'Give the start and the end of the range.';
      return;
    }
    if (to <= from) {
      status.textContent = 'The end of the range must come after its start.';
      return;
    }
    const button = $('download-button');
    button.disabled = true;
    status.textContent = 'Preparing the file...';
    try {
      const response = await fetch(url('/api/download', {camera: this.camera.id, from: String(from), to: String(to)}),
                                   {cache: 'no-store'});
      if (response.status === 401) return logIn();
      if (!response.ok) {
        status.textContent = `The file cannot be made: ${await answerText(response)}`;
        return;
      }
      const name = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
      const total = Number(response.headers.get('Content-Length')) || 0;
      const reader = response.body.getReader();
      const parts = [];
      let received = 0;
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        parts.push(value);
        received += value.length;
        status.textContent = total ? `Downloading... ${Math.floor((received * 100) / total)}%`
                                   : `Downloading... ${Math.round(received / 1024)} KiB`;
      }
      const file = URL.createObjectURL(new Blob(parts, {type: 'video/mp4'}));
      const link = document.createElement('a');
      link.href = file;
      link.download = name ? name[1] : `${this.camera.id}.mp4`;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(file), 60 * 1000);
      status.textContent = `Saved ${link.download}.`;
    } catch (error) {
      status.textContent = `The file cannot be downloaded: ${reason(error)}.`;
    } finally {
      button.disabled = false;
    }
  }
}

// ---------------------------------------------------------------------------
// The camera list.

function showCameras(cameras, viewer) {
  const list = $('cameras');
  const status = $('status');
  list.replaceChildren();
  for (const camera of cameras) {
    const item = document.createElement('li');
    item.className = 'camera';
    item.dataset.id = camera.id;
    const pick = document.createElement('button');
    pick.type = 'button';
    pick.setAttribute('aria-pressed', 'false');
    // Names come from the configuration: always text, never markup.
    const name = document.createElement('span');
    name.className = 'camera-name';
    name.textContent = camera.name || camera.id;
    const state = document.createElement('span');
    state.className = 'camera-state';
    state.dataset.state = camera.state === null || camera.state === undefined ? 'unknown' : String(camera.state);
    state.textContent = stateText(camera.state);
    pick.append(name, state);
    pick.addEventListener('click', () => viewer.choose(camera));
    item.append(pick);
    list.append(item);
  }
  status.textContent = cameras.length ? '' : 'No cameras are configured.';
  status.hidden = cameras.length > 0;
}

async function loadCameras(viewer) {
  const status = $('status');
  try {
    const response = await fetch('/api/cameras', {cache: 'no-store'});
    if (response.status === 401) return logIn();
    if (!response.ok) {
      status.textContent = `The camera list cannot be loaded: ${await answerText(response)}`;
      return;
    }
    const body = await response.json();
    showCameras(body.cameras || [], viewer);
  } catch (error) {
    status.hidden = false;
    status.textContent = `The camera list cannot be loaded: ${reason(error)}.`;
  }
}

document.addEventListener('DOMContentLoaded', () => loadCameras(new Viewer()));
