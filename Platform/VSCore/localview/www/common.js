// What every part of the page shares: its elements by id, the text of times
// (from time_text.js) and formats, and requests to the server with their
// failures in words a person can act on.

export const $ = (id) => document.getElementById(id);

export {dateTimeText, dayText, inputTimeValue, machineTime, pad, parseDay, timeText} from './time_text.js';

// A stream's format in the words its makers use: "the camera's H.265 and
// AAC video".
export function formatName(mime) {
  const kNames = {avc1: 'H.264', avc3: 'H.264', hev1: 'H.265', hvc1: 'H.265', mp4a: 'AAC', opus: 'Opus'};
  const codecs = (/codecs="([^"]*)"/.exec(mime || '') || [])[1] || '';
  const names = codecs.split(',').map((codec) => codec.trim().split('.')[0]).filter(Boolean);
  const words = [...new Set(names.map((name) => kNames[name] || name))];
  return words.length ? `the camera's ${words.join(' and ')} video` : 'the camera\'s video';
}

// The text of a refused request: the server's own words when it gave any.
export async function answerText(response) {
  const text = (await response.text().catch(() => '')).trim();
  return text || `the server could not answer (error ${response.status})`;
}

// Why a request failed, in words a person can act on: the browser's own
// ("Failed to fetch", "Unexpected token < in JSON") name no cause.
export function reason(error) {
  if (error && error.name === 'TypeError') return 'the connection to the server failed';
  if (error && error.name === 'SyntaxError') return 'the server\'s answer could not be read';
  return 'the page met an unexpected error';
}

// The close code of a stream whose session ended.
export const kSessionEnded = 1008;
// The close code of a stream whose server stops ("going away").
export const kServerStopped = 1001;

// Once the page is being left (a logout's form sent, say) no second
// navigation is started: it would cut the first one off. A page the browser
// shows again from its history is not being left.
let leaving = false;
window.addEventListener('beforeunload', () => {
  leaving = true;
});
window.addEventListener('pageshow', () => {
  leaving = false;
});

// The session ended (or never was): the login page, which the server
// serves without any script, takes over.
export function logIn() {
  if (leaving) return;
  window.location.assign('/login');
}

export function url(path, params) {
  return `${path}?${new URLSearchParams(params).toString()}`;
}

export function socketUrl(path, params) {
  const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${window.location.host}${url(path, params)}`;
}

// A browser does not show a script why a WebSocket was refused: the same
// request without the upgrade brings the server's answer. A 400 or 426 to it
// only says the upgrade is missing (the page's own parameters are always
// well formed), so it tells nothing. {text, lasting}: the server's reason,
// and whether asking again would not change it (no such camera, nothing
// recorded, not allowed), where a server away or full may take the stream
// in a moment; null when the session ended (the login takes over).
export async function refusal(path, params) {
  try {
    const response = await fetch(url(path, params), {cache: 'no-store'});
    if (response.status === 401) {
      logIn();
      return null;
    }
    const lasting = response.status === 403 || response.status === 404;
    if (!response.ok && response.status !== 400 && response.status !== 426) {
      return {text: await answerText(response), lasting};
    }
  } catch (error) {
    return {text: 'the server cannot be reached', lasting: false};
  }
  return {text: 'the server refused the stream', lasting: false};
}

export async function refusalText(path, params) {
  const refused = await refusal(path, params);
  return refused && refused.text;
}

// How often a page that is open asks whether the camera states and the
// recording changed. A test sets window.localViewTest.pollMs before the page
// loads, so that it need not wait long.
export const kPollMs = Number((window.localViewTest || {}).pollMs) || 5000;

// How long a question asked to keep the page current may go unanswered
// before the page takes the server as out of reach: a frozen server or a
// held network answers nothing and fails nothing.
export const kAnswerMs = 4000;

// A request that fails (an AbortError) once it has gone kAnswerMs without an
// answer.
export async function fetchWithin(resource, options = {}) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), kAnswerMs);
  try {
    return await fetch(resource, {...options, signal: abort.signal});
  } finally {
    clearTimeout(timer);
  }
}

// What a stream learned of the server, for the rest of the page: 'stopped'
// (it said it stops) or 'lost' (the connection broke).
export function tellServer(news) {
  window.dispatchEvent(new CustomEvent('localview-server', {detail: news}));
}

export function onServerNews(listener) {
  window.addEventListener('localview-server', (event) => listener(event.detail));
}

// Calls each task every kPollMs while the page is in view (a hidden tab asks
// nothing), and at once when it comes back into view. A task runs again only
// once its last run has ended; each keeps its own pace, so that one left
// without an answer holds up no other.
export function keepCurrent(tasks) {
  for (const task of tasks) {
    let timer = null;
    let running = false;
    const run = async () => {
      timer = null;
      if (running || document.visibilityState !== 'visible') return;
      running = true;
      await Promise.resolve().then(task).catch(() => {});
      running = false;
      if (document.visibilityState === 'visible' && timer === null) timer = setTimeout(run, kPollMs);
    };
    document.addEventListener('visibilitychange', () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (document.visibilityState === 'visible') run();
    });
    timer = setTimeout(run, kPollMs);
  }
}
