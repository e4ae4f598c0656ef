'use strict';

// Readable names of the camera states the server reports; a state it does
// not report yet (null) is shown as unknown.
const kStateNames = {
  recording: 'Recording',
  waiting: 'Waiting for detection',
  unreachable: 'Unreachable',
};

function stateText(state) {
  if (state === null || state === undefined) return 'State unknown';
  return kStateNames[state] || String(state);
}

function showCameras(cameras) {
  const list = document.getElementById('cameras');
  const status = document.getElementById('status');
  list.replaceChildren();
  for (const camera of cameras) {
    const item = document.createElement('li');
    item.className = 'camera';
    item.dataset.id = camera.id;
    // Names come from the configuration: always text, never markup.
    const name = document.createElement('span');
    name.className = 'camera-name';
    name.textContent = camera.name || camera.id;
    const state = document.createElement('span');
    state.className = 'camera-state';
    state.dataset.state = camera.state === null ? 'unknown' : String(camera.state);
    state.textContent = stateText(camera.state);
    item.append(name, state);
    list.append(item);
  }
  status.textContent = cameras.length ? '' : 'No cameras are configured.';
  status.hidden = cameras.length > 0;
}

async function loadCameras() {
  const status = document.getElementById('status');
  try {
    const response = await fetch('/api/cameras', {cache: 'no-store'});
    if (response.status === 401) {
      window.location.assign('/login');
      return;
    }
    if (!response.ok) throw new Error('the server answered ' + response.status);
    const body = await response.json();
    showCameras(body.cameras || []);
  } catch (error) {
    status.hidden = false;
    status.textContent = 'The camera list cannot be loaded: ' + error.message;
  }
}

document.addEventListener('DOMContentLoaded', loadCameras);
