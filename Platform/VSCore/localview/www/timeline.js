// The day's timeline of a camera's recording. It lays the day out by real
// time, so a day the clock is put back shows 25 hours (the repeated one
// twice) and a day it is put forward 23. It shows the whole day, an hour or
// ten minutes, and is dragged, by mouse or finger, to the part wanted; a
// click or a tap picks the moment to play from. While the page is open it
// stays current: the day that holds the present asks the server every few
// seconds for the spans from its newest one on, and a page showing today
// moves on to the next day at midnight. An hour or ten minutes that show the
// present move on with it, until they are dragged away from it.

import {$, answerText, dayText, logIn, pad, parseDay, reason, timeText, url} from './common.js';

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
// A view of an hour or ten minutes that shows the present follows it: once
// the present comes this close (a share of the view) to the right edge, the
// view moves on to keep it there.
const kLiveEdgeShare = 0.05;

export class Timeline {
  // onPick(ms): play from that moment; say(text): tell the viewer why
  // nothing plays.
  constructor(onPick, say) {
    this.onPick = onPick;
    this.say = say;
    this.camera = null;
    this.recorded = null;
    this.request = 0;
    // Whether the day shown is today's, as the page starts or as it was
    // chosen: such a page moves on with the date.
    this.followsToday = true;
    // The zoom: 'day' or the ms shown; where the part shown starts; the
    // moment playing (null when none); the drag under way.
    this.zoom = 'day';
    this.viewFrom = 0;
    this.viewOffset = 0;
    this.cursorMs = null;
    this.drag = null;
    // Whether the view moves on with the present: set while it shows the
    // present, as it was zoomed, loaded or dragged there; a drag away from
    // it ends it.
    this.followsLive = false;

    $('day-previous').addEventListener('click', () => this.moveDay(-1));
    $('day-next').addEventListener('click', () => this.moveDay(1));
    $('day').addEventListener('change', () => {
      this.followsToday = $('day').value === dayText(new Date());
      this.load();
    });
    const timeline = $('timeline');
    timeline.addEventListener('pointerdown', (event) => this.onPointerDown(event));
    timeline.addEventListener('pointermove', (event) => this.onPointerMove(event));
    timeline.addEventListener('pointerup', (event) => this.onPointerUp(event));
    timeline.addEventListener('pointercancel', () => this.onPointerCancel());
    timeline.addEventListener('pointerleave', () => {
      if (!this.drag) this.hidePointer();
    });
    // A tap is taken on pointerup and may start playback, which moves the
    // page under the finger; the click the browser makes of the tap after
    // the touch ends would then land on what came there (the day's field,
    // whose picker would open). The timeline's touches are its own.
    timeline.addEventListener('touchend', (event) => event.preventDefault(), {passive: false});
    for (const button of document.querySelectorAll('#zoom button')) {
      button.addEventListener('click', () => this.setZoom(button.dataset.zoom));
    }
    // The marks and labels fit the width.
    window.addEventListener('resize', () => this.draw());
    $('day').value = dayText(new Date());
  }

  // The recording of a camera (its id), on the day chosen.
  show(camera) {
    this.camera = camera;
    this.load();
  }

  // The red line goes to the moment playing (ms); null when none does.
  setCursor(ms) {
    this.cursorMs = ms;
    this.placeCursor();
  }

  moveDay(days) {
    const day = parseDay($('day').value) || new Date();
    day.setDate(day.getDate() + days);
    $('day').value = dayText(day);
    this.followsToday = $('day').value === dayText(new Date());
    this.load();
  }

  async load() {
    const request = ++this.request;
    const status = $('timeline-status');
    // Another day keeps the zoom and the time of day shown.
    if (this.recorded) this.viewOffset = this.viewRange().from - this.recorded.from;
    this.recorded = null;
    this.draw();
    const day = $('day').value;
    if (!parseDay(day)) {
      status.textContent = 'Choose a day.';
      return;
    }
    $('day-next').disabled = day >= dayText(new Date());
    status.textContent = 'Loading the recording of the day...';
    try {
      const response = await fetch(url('/api/timeline', {camera: this.camera, day}), {cache: 'no-store'});
      if (request !== this.request) return;
      if (response.status === 401) return logIn();
      if (!response.ok) {
        status.textContent = `The recording of the day cannot be shown: ${await answerText(response)}`;
        return;
      }
      const timeline = await response.json();
      if (request !== this.request) return;
      this.recorded = timeline;
      this.viewFrom = timeline.from + (this.viewOffset || 0);
      this.followsLive = this.showsNow();
      this.draw();
      status.textContent = timeline.spans.length ? '' : 'Nothing was recorded on this day.';
    } catch (error) {
      if (request === this.request) status.textContent = `The recording of the day cannot be shown: ${reason(error)}.`;
    }
  }

  // What was recorded since the day was read: the spans from the newest one
  // on (which may have grown), when the day holds the present; the next day
  // once the date changed under a page that showed today.
  async refresh() {
    if (!this.camera) return;
    this.followLive();
    const today = dayText(new Date());
    const day = $('day').value;
    if (this.followsToday && day !== today) {
      $('day').value = today;
      await this.load();
      return;
    }
    const timeline = this.recorded;
    if (!timeline || timeline.day !== day || Date.now() < timeline.from || Date.now() >= timeline.to) return;
    const request = this.request;
    const spans = timeline.spans;
    const since = spans.length ? spans[spans.length - 1].start : timeline.from;
    const response =
        await fetch(url('/api/timeline', {camera: this.camera, day, since: String(since)}), {cache: 'no-store'});
    if (response.status === 401) return logIn();
    // A failure leaves what is shown; the next ask may work.
    if (!response.ok) return;
    const newer = await response.json();
    if (request !== this.request || this.recorded !== timeline || newer.day !== timeline.day) return;
    const kept = spans.filter((span) => span.end < newer.since);
    const merged = kept.concat(newer.spans);
    if (JSON.stringify(merged) === JSON.stringify(spans)) return;
    timeline.spans = merged;
    this.followLive();
    this.draw();
    if (merged.length) $('timeline-status').textContent = '';
  }

  // Whether the part shown holds the present.
  showsNow() {
    if (!this.recorded) return false;
    const {from, to} = this.viewRange();
    const now = Date.now();
    return now >= from && now <= to;
  }

  // A view that follows the present moves on with it (not while it is
  // being dragged); the whole day shows it anyway.
  followLive() {
    if (!this.followsLive || this.drag || this.zoom === 'day' || !this.recorded) return;
    const {from, to} = this.viewRange();
    const length = to - from;
    const edge = Date.now() + length * kLiveEdgeShare;
    if (edge <= to) return;
    this.viewFrom = edge - length;
    this.draw();
  }

  // The part of the day shown: {from, to} in ms.
  viewRange() {
    const timeline = this.recorded;
    const day = timeline.to - timeline.from;
    const length = this.zoom === 'day' ? day : Math.min(day, this.zoom);
    const from = Math.min(Math.max(this.viewFrom, timeline.from), timeline.to - length);
    return {from, to: from + length};
  }

  setZoom(zoom) {
    // What was shown, before the new zoom's length changes it.
    const shown = this.recorded ? this.viewRange() : null;
    const wasDay = this.zoom === 'day';
    this.zoom = zoom === 'day' ? 'day' : Number(zoom);
    for (const button of document.querySelectorAll('#zoom button')) {
      button.setAttribute('aria-pressed', String(button.dataset.zoom === zoom));
    }
    if (this.recorded) {
      // Around the moment playing, when the day shows it; from the whole
      // day (watching live, say) around the newest recording, which the
      // middle of the day seldom holds; else around the middle of what was
      // shown.
      const playing = this.cursorMs !== null && this.cursorMs >= this.recorded.from && this.cursorMs < this.recorded.to;
      const spans = this.recorded.spans;
      const newest = spans.length ? Math.max(...spans.map((span) => span.end)) : null;
      const centre = playing ? this.cursorMs : wasDay && newest !== null ? newest : (shown.from + shown.to) / 2;
      const length = this.zoom === 'day' ? this.recorded.to - this.recorded.from : this.zoom;
      this.viewFrom = centre - length / 2;
      this.viewFrom = this.viewRange().from;
      this.followsLive = this.showsNow();
      this.followLive();
    }
    this.draw();
  }

  draw() {
    const spans = $('timeline-spans');
    const ticks = $('timeline-hours');
    spans.replaceChildren();
    ticks.replaceChildren();
    const timeline = this.recorded;
    if (!timeline) {
      this.placeCursor();
      return;
    }
    const {from, to} = this.viewRange();
    // The part shown, for whoever reads the page.
    $('timeline').dataset.from = String(from);
    $('timeline').dataset.to = String(to);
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
    if (!this.recorded || ms === null) {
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
    if (!this.recorded) return;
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
    if (!this.recorded || (event.pointerType === 'mouse' && event.button !== 0)) return;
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
        this.draw();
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
    // A drag moves the timeline, away from the present or back to it; only
    // a click or a tap picks a moment.
    if (drag.moved) this.followsLive = this.showsNow();
    if (!drag.moved) this.pick(this.momentAt(event.clientX));
  }

  onPointerCancel() {
    const drag = this.drag;
    this.drag = null;
    this.hidePointer();
    if (drag && drag.moved) this.followsLive = this.showsNow();
  }

  pick(moment) {
    const timeline = this.recorded;
    if (!timeline || !this.camera) return;
    // A short recording is drawn wider than it lasts: a click just after
    // its end still means it (all of it when it is that short, else its
    // last seconds).
    const {from: shownFrom, to: shownTo} = this.viewRange();
    const reach = (kSpanReachPixels * (shownTo - shownFrom)) / ($('timeline').clientWidth || 1);
    // A click between recordings plays the next one: the server starts
    // there and tells the time it skipped.
    const span = timeline.spans.find((each) => each.end + reach >= moment);
    if (!span) {
      this.say(`Nothing was recorded after ${timeText(moment)} on this day.`);
      return;
    }
    let from = moment;
    if (moment > span.end) from = span.end - span.start <= reach ? span.start : Math.round(span.end) - kTailMs;
    this.onPick(from);
  }
}
