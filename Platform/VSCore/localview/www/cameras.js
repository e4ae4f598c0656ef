// The camera list: each camera's name and state, a button that shows it.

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
    showCameras(body.cameras || [], viewer);
  } catch (error) {
    status.hidden = false;
    status.textContent = `The camera list cannot be loaded: ${reason(error)}.`;
  }
}
