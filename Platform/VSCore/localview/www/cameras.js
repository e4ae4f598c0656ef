// The camera list: each camera's name and state, a button that shows it;
// kept current while the page is open.

import {$, answerText, fetchWithin, logIn, onServerNews, reason} from './common.js';

// Readable names of the camera states the server reports; null (the server
// does not know yet) is shown as unknown.
const kStateNames = {
  'recording': 'Recording',
  'connecting': 'Connecting',
  'waiting for detection': 'Waiting for detection',
  'off': 'Off',
  'source unreachable': 'Source unreachable',
  'archive unavailable': 'Archive unavailable',
};

function stateText(state) {
  if (state === null || state === undefined) return 'State unknown';
  return kStateNames[state] || String(state);
}

// The tag of the list shown, which the server answers 304 to while it is
// unchanged; and the ids shown, in order.
let shownTag = null;
let shownIds = null;
// Set once a stream heard the server say it stops; until the server
// answers again the states stay "Server stopped", not merely unknown.
let serverStopped = false;

function showState(element, state) {
  element.dataset.state = state === null || state === undefined ? 'unknown' : String(state);
  element.textContent = stateText(state);
}

function showCameras(cameras, viewer) {
  const list = $('cameras');
  const status = $('status');
  const ids = JSON.stringify(cameras.map((camera) => camera.id));
  if (ids === shownIds) {
    // The same cameras: their names and states change in place, the one
    // chosen stays chosen.
    cameras.forEach((camera, index) => {
      const item = list.children[index];
      item.querySelector('.camera-name').textContent = camera.name || camera.id;
      showState(item.querySelector('.camera-state'), camera.state);
    });
    return;
  }
  shownIds = ids;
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
    showState(state, camera.state);
    pick.append(name, state);
    if (viewer.camera && viewer.camera.id === camera.id) pick.setAttribute('aria-pressed', 'true');
    pick.addEventListener('click', () => viewer.choose(camera));
    item.append(pick);
    list.append(item);
  }
  status.textContent = cameras.length ? '' : 'No cameras are configured.';
  status.hidden = cameras.length > 0;
}

// The states shown are no longer known: each is shown as such, and the line
// above the list says why. The next answer shows the list whole again.
function showUnknown(why) {
  shownTag = null;
  for (const state of document.querySelectorAll('#cameras .camera-state')) {
    if (serverStopped) {
      state.dataset.state = 'server stopped';
      state.textContent = 'Server stopped';
    } else {
      showState(state, null);
    }
  }
  const status = $('status');
  status.hidden = false;
  status.classList.add('error');
  status.textContent = serverStopped ? 'The server stopped: the camera states are unknown until it is back.' :
                                       `The camera states are unknown: ${why}.`;
}

function showKnown() {
  serverStopped = false;
  $('status').classList.remove('error');
}

export async function loadCameras(viewer) {
  const status = $('status');
  try {
    const response = await fetch('/api/cameras', {cache: 'no-store'});
    if (response.status === 401) return logIn();
    if (!response.ok) {
      status.textContent = `The camera list cannot be loaded: ${await answerText(response)}`;
      return;
    }
    const body = await response.json();
    showKnown();
    shownTag = response.headers.get('ETag');
    showCameras(body.cameras || [], viewer);
  } catch (error) {
    status.hidden = false;
    status.textContent = `The camera list cannot be loaded: ${reason(error)}.`;
  }
}

// Asks whether the list changed since it was shown; the server answers 304
// while it has not. A list the server does not answer for within a few
// seconds, or fails to give, shows its states as unknown: a state shown
// without the server's word could be long untrue.
export async function refreshCameras(viewer) {
  if (shownIds === null) return loadCameras(viewer);
  try {
    const response = await fetchWithin(
        '/api/cameras', {cache: 'no-store', headers: shownTag ? {'If-None-Match': shownTag} : {}});
    if (response.status === 401) return logIn();
    if (response.status === 304) return showKnown();
    if (response.status !== 200) return showUnknown(await answerText(response));
    const body = await response.json();
    showKnown();
    shownTag = response.headers.get('ETag');
    const cameras = body.cameras || [];
    showCameras(cameras, viewer);
    $('status').textContent = cameras.length ? '' : 'No cameras are configured.';
    $('status').hidden = cameras.length > 0;
  } catch (error) {
    // Refused, broken, or no answer in time (aborted).
    showUnknown('the server cannot be reached');
  }
}

// What a stream learned: a server that said it stops is shown stopped at
// once; a broken connection is asked about at once.
export function followServer(viewer) {
  onServerNews((news) => {
    if (news === 'stopped') {
      serverStopped = true;
      showUnknown('');
    } else if (news === 'lost') {
      refreshCameras(viewer).catch(() => {});
    }
  });
}
