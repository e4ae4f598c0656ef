// The camera list: each camera's name and state, a button that shows it;
// kept current while the page is open.

import {$, answerText, logIn, reason} from './common.js';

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
    shownTag = response.headers.get('ETag');
    showCameras(body.cameras || [], viewer);
  } catch (error) {
    status.hidden = false;
    status.textContent = `The camera list cannot be loaded: ${reason(error)}.`;
  }
}

// Asks whether the list changed since it was shown; the server answers 304
// while it has not. A failure leaves what is shown (the next ask may work).
export async function refreshCameras(viewer) {
  if (shownIds === null) return loadCameras(viewer);
  const response = await fetch('/api/cameras', {cache: 'no-store', headers: shownTag ? {'If-None-Match': shownTag} : {}});
  if (response.status === 401) return logIn();
  if (response.status !== 200) return;
  const body = await response.json();
  shownTag = response.headers.get('ETag');
  showCameras(body.cameras || [], viewer);
}
