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

const $ = (id) => document.getElementById(id);

function pad(value, width = 2) {
  return String(value).padStart(width, '0');
}

function dayText(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function timeText(ms) {
  const date = new Date(ms);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

function dateTimeText(ms) {
  return `${dayText(new Date(ms))} ${timeText(ms)}`;
}

// The value of a datetime-local input, to the second.
function inputTimeValue(ms) {
  return `${dayText(new Date(ms))}T${timeText(ms)}`;
}

// A local date and time with milliseconds, as a <time> element's datetime.
function machineTime(ms) {
  return `${inputTimeValue(ms)}.${pad(new Date(ms).getMilliseconds(), 3)}`;
}

// "YYYY-MM-DD" as the local midnight that starts it; null when not a date.
function parseDay(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(date.getTime()) ? null : date;
}

function stateText(state) {
  if (state === null || state === undefined) return 'State unknown';
  return kStateNames[state] || String(state);
}

// The text of a refused request: the server's own words when it gave any.
async function answerText(response) {
  const text = (await response.text().catch(() => '')).trim();
  return text || `the server answered ${response.status}`;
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
    return `the server cannot be reached (${error.message})`;
  }
  return 'the server refused the stream';
}

// ---------------------------------------------------------------------------
// Media into the video element through Media Source Extensions: init and
// media segments appended one at a time, in the order they came.

class MediaPipe {
  constructor(video, onFailure) {
    this.video = video;
    this.onFailure = onFailure;
    this.onAppended = null;
    this.source = new MediaSource();
    this.objectUrl = URL.createObjectURL(this.source);
    this.buffer = null;
    this.mime = '';
    this.queue = [];
    this.current = null;
    this.closed = false;
    this.source.addEventListener('sourceopen', () => this.pump(), {once: true});
    video.src = this.objectUrl;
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
    if (this.closed || this.source.readyState !== 'open') return;
    if (this.current || (this.buffer && this.buffer.updating)) return;
    const item = this.queue.shift();
    if (!item) return;
    try {
      if (item.kind === 'init') {
        if (!MediaSource.isTypeSupported(item.mime)) throw new Error(`this browser cannot play ${item.mime}`);
        if (!this.buffer) {
          this.buffer = this.source.addSourceBuffer(item.mime);
          this.buffer.addEventListener('updateend', () => this.onUpdateEnd());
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
      this.onFailure(`The video cannot be shown: ${error.message}`);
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
    if (this.closed) return;
    if (item && (item.kind === 'init' || item.kind === 'media') && this.onAppended) this.onAppended(item);
    this.pump();
  }

  close() {
    this.closed = true;
    this.queue = [];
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
        this.pipe.push({kind: 'media', data});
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
        break;
      case 'gap':
        this.gaps.push({media: message.media, from: message.wall, to: message.end, told: false});
        this.marks.push({media: message.media, wall: message.end});
        break;
      case 'end':
        this.ended = true;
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

  // Asks for more once what is buffered ahead runs low.
  pace() {
    if (this.closed || this.ended || !this.positioned || this.socket.readyState !== WebSocket.OPEN) return;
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
    $('timeline').addEventListener('click', (event) => this.onTimelineClick(event));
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
    $('download-from').value = '';
    $('download-to').value = '';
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

  startLive() {
    this.stop();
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
    $('timeline-cursor').hidden = true;
  }

  play(fromMs) {
    this.stop();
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
    const cursor = $('timeline-cursor');
    const timeline = this.timeline;
    if (timeline && wallMs >= timeline.from && wallMs <= timeline.to) {
      cursor.style.left = `${((wallMs - timeline.from) / (timeline.to - timeline.from)) * 100}%`;
      cursor.hidden = false;
    } else {
      cursor.hidden = true;
    }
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
  // The day's timeline.

  moveDay(days) {
    const day = parseDay($('day').value) || new Date();
    day.setDate(day.getDate() + days);
    $('day').value = dayText(day);
    this.loadTimeline();
  }

  async loadTimeline() {
    const request = ++this.timelineRequest;
    const status = $('timeline-status');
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
      this.drawTimeline();
      status.textContent = timeline.spans.length ? '' : 'Nothing was recorded on this day.';
    } catch (error) {
      if (request === this.timelineRequest)
        status.textContent = `The recording of the day cannot be shown: ${error.message}`;
    }
  }

  drawTimeline() {
    const spans = $('timeline-spans');
    const hours = $('timeline-hours');
    spans.replaceChildren();
    hours.replaceChildren();
    $('timeline-cursor').hidden = true;
    const timeline = this.timeline;
    if (!timeline) return;
    const length = timeline.to - timeline.from;
    const at = (ms) => `${((ms - timeline.from) / length) * 100}%`;
    for (const span of timeline.spans) {
      const block = document.createElement('div');
      block.className = 'timeline-span';
      block.style.left = at(span.start);
      block.style.width = `${((span.end - span.start) / length) * 100}%`;
      block.title = `${timeText(span.start)} - ${timeText(span.end)}`;
      block.dataset.start = String(span.start);
      block.dataset.end = String(span.end);
      spans.append(block);
    }
    // An hour's mark at each hour of the clock (23 or 25 of them on a day
    // the clock changes), the label every third hour.
    for (let ms = timeline.from; ms < timeline.to; ms += 3600 * 1000) {
      const hour = new Date(ms).getHours();
      const mark = document.createElement('span');
      mark.className = hour % 3 === 0 ? 'hour labelled' : 'hour';
      if (hour % 6 === 0) mark.classList.add('major');
      mark.style.left = at(ms);
      if (hour % 3 === 0) mark.textContent = pad(hour);
      hours.append(mark);
    }
  }

  onTimelineClick(event) {
    const timeline = this.timeline;
    if (!timeline || !this.camera) return;
    const box = $('timeline').getBoundingClientRect();
    const share = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
    // To the second: the moment is shown and can be typed back.
    const moment = Math.round((timeline.from + share * (timeline.to - timeline.from)) / 1000) * 1000;
    // A click between recordings plays the next one.
    const span = timeline.spans.find((each) => each.end >= moment);
    if (!span) {
      this.showStatus(`Nothing was recorded after ${timeText(moment)} on this day.`);
      return;
    }
    const from = Math.max(moment, span.start);
    $('download-from').value = inputTimeValue(from);
    $('download-to').value = inputTimeValue(from + 10 * 60 * 1000);
    this.play(from);
  }

  // -------------------------------------------------------------------------
  // A range of the recording as an MP4 file.

  async download() {
    const status = $('download-status');
    const from = new Date($('download-from').value).getTime();
    const to = new Date($('download-to').value).getTime();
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
      status.textContent = `The file cannot be downloaded: ${error.message}`;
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
    if (!response.ok) throw new Error(await answerText(response));
    const body = await response.json();
    showCameras(body.cameras || [], viewer);
  } catch (error) {
    status.hidden = false;
    status.textContent = `The camera list cannot be loaded: ${error.message}`;
  }
}

document.addEventListener('DOMContentLoaded', () => loadCameras(new Viewer()));
