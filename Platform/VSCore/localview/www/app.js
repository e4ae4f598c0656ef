// The page: the camera list, and the player, timeline and download of the
// camera chosen from it. A module runs once the document is parsed.

import {loadCameras} from './cameras.js';
import {Viewer} from './viewer.js';

loadCameras(new Viewer());
