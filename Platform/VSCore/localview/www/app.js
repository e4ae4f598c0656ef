// The page: the camera list, and the player, timeline and download of the
// camera chosen from it. A module runs once the document is parsed.

import {followServer, loadCameras, refreshCameras} from './cameras.js';
import {keepCurrent} from './common.js';
import {Viewer} from './viewer.js';

// The camera states and the chosen camera's recording stay current while
// the page is open.
const viewer = new Viewer();
loadCameras(viewer);
followServer(viewer);
keepCurrent([() => refreshCameras(viewer), () => viewer.timeline.refresh()]);
