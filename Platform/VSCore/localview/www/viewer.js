// The player of the chosen camera: its live video or its recording played
// from a moment, the controls, the status line and the clock, with the
// camera's timeline and download beside it.

import {$, dateTimeText, dayText, machineTime, timeText} from './common.js';
import {Download} from './download.js';
import {LiveStream} from './live.js';
import {kMediaSource} from './media_pipe.js';
import {Playback} from './playback.js';
import {Timeline} from './timeline.js';

// A gap's notice goes away once playback is this far past its end.
const kGapNoticeMs = 10000;
// Damaged media is skipped; this many skips within the window mean the
// browser cannot decode the stream at all, and the page says so.
const kMaxSkips = 5;
const kSkipWindowMs = 30000;

export class Viewer {
  constructor() {
    this.video = $('video');
    this.camera = null;
    this.stream = null;
    this.timeline = new Timeline((ms) => this.pick(ms), (text) => this.showStatus(text));
    this.download = new Download();
    // When damaged media was skipped lately.
    this.skips = [];
    this.userPaused = false;
    this.gapNotice = null;
    this.video.muted = true;

    $('live-button').addEventListener('click', () => this.startLive());
    $('pause-button').addEventListener('click', () => this.togglePause());
    $('speed').addEventListener('change', () => this.applySpeed());
    $('sound-button').addEventListener('click', () => this.toggleSound());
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
    // Playback that caught up with the camera goes on live.
    this.video.addEventListener('waiting', () => {
      if (!(this.stream instanceof Playback) || !this.stream.reachedLive()) return;
      this.startLive();
      this.showStatus('You have reached the live picture.');
    });
  }

  choose(camera) {
    this.camera = camera;
    for (const item of document.querySelectorAll('#cameras .camera')) {
      item.querySelector('button').setAttribute('aria-pressed', String(item.dataset.id === camera.id));
    }
    $('viewer').hidden = false;
    $('viewer-title').textContent = camera.name || camera.id;
    this.download.show(camera.id);
    this.startLive();
    this.timeline.show(camera.id);
  }

  // A moment of the recording picked on the timeline: it plays from there,
  // and the ten minutes from it are offered for download.
  pick(fromMs) {
    this.download.setRange(fromMs, fromMs + 10 * 60 * 1000);
    this.play(fromMs);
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
      this.showError(
          live ? 'The live video cannot be shown: this browser cannot decode the camera\'s video.' :
                 'The recording cannot be played: this browser cannot decode it.');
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
      this.showNotice(toMs, `A damaged stretch of the recording was skipped, from ${timeText(fromMs)} to ${timeText(toMs)}.`);
    }
  }

  // Without Media Source Extensions (an old browser) nothing can play.
  canPlay() {
    if (kMediaSource) return true;
    this.showError(
        'The video cannot be shown: this browser is too old to play it. Open the page in a current browser.');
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
    this.timeline.setCursor(null);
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
    this.timeline.setCursor(wallMs);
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
      this.showNotice(gap.to, `No recording from ${show(gap.from)} to ${show(gap.to)}`);
    } else if (this.gapNotice && wall > this.gapNotice.to + kGapNoticeMs) {
      // Only the notice goes: a text set since (why playback stopped) stays.
      if ($('player-status').textContent === this.gapNotice.text) this.showStatus('');
      this.gapNotice = null;
    }
  }

  // A notice of what playback skipped, up to the wall clock toMs.
  showNotice(toMs, text) {
    this.gapNotice = {to: toMs, text};
    this.showStatus(text);
  }
}
