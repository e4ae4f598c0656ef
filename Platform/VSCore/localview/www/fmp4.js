// What the page reads of the fragmented MP4 the server streams: from an
// init segment its tracks (id, kind, time scale, default sample length and
// flags), and from a media segment the times of each track's samples and
// which are key frames. The live view tells a new picture from media that
// brings none (sound, pictures it has) by them, and the player keeps the
// key frame its picture hangs on. Nothing here touches the document.

// The boxes that hold others, down to the ones read.
const kContainers = new Set(['moov', 'trak', 'mdia', 'mvex', 'moof', 'traf']);

// The boxes of `bytes` (a DataView) from `start` to `end`, each {type,
// start (of its content), end}, with those inside containers.
function boxes(view, start = 0, end = view.byteLength) {
  const found = [];
  for (let at = start; at + 8 <= end;) {
    let size = view.getUint32(at);
    const type =
        String.fromCharCode(view.getUint8(at + 4), view.getUint8(at + 5), view.getUint8(at + 6), view.getUint8(at + 7));
    let header = 8;
    if (size === 1) {
      if (at + 16 > end) break;
      size = Number(view.getBigUint64(at + 8));
      header = 16;
    } else if (size === 0) {
      size = end - at;
    }
    if (size < header || at + size > end) break;
    const box = {type, start: at + header, end: at + size, children: []};
    if (kContainers.has(type)) box.children = boxes(view, box.start, box.end);
    found.push(box);
    at += size;
  }
  return found;
}

const child = (box, type) => box.children.find((each) => each.type === type);

// A full box's version and flags, and where its fields start.
function full(view, box) {
  return {version: view.getUint8(box.start), flags: view.getUint32(box.start) & 0xffffff, at: box.start + 4};
}

function asView(bytes) {
  if (bytes instanceof DataView) return bytes;
  if (bytes instanceof ArrayBuffer) return new DataView(bytes);
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

// The tracks of an init segment: Map(id -> {kind: 'video', 'sound' or
// another handler, timescale, duration (the default sample length, ticks),
// flags (the default sample flags)}).
export function readInit(bytes) {
  const view = asView(bytes);
  const tracks = new Map();
  const moov = boxes(view).find((box) => box.type === 'moov');
  if (!moov) return tracks;
  for (const trak of moov.children.filter((box) => box.type === 'trak')) {
    const tkhd = child(trak, 'tkhd');
    const mdia = child(trak, 'mdia');
    if (!tkhd || !mdia) continue;
    const mdhd = child(mdia, 'mdhd');
    const hdlr = child(mdia, 'hdlr');
    if (!mdhd || !hdlr) continue;
    const header = full(view, tkhd);
    const id = view.getUint32(header.at + (header.version === 1 ? 16 : 8));
    const media = full(view, mdhd);
    const timescale = view.getUint32(media.at + (media.version === 1 ? 16 : 8));
    const handler = String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + hdlr.start + 8, 4));
    const kind = {vide: 'video', soun: 'sound'}[handler] || handler;
    tracks.set(id, {kind, timescale, duration: 0, flags: 0});
  }
  const mvex = child(moov, 'mvex');
  for (const trex of mvex ? mvex.children.filter((box) => box.type === 'trex') : []) {
    const {at} = full(view, trex);
    const track = tracks.get(view.getUint32(at));
    if (track) {
      track.duration = view.getUint32(at + 8);
      track.flags = view.getUint32(at + 16);
    }
  }
  return tracks;
}

// A sample whose flags do not say it depends on others is a key frame.
const isKey = (flags) => !(flags & 0x10000);

// The samples of a media segment: [{track, time, duration, shown, key}] in
// seconds of media time (`time` decodes, `shown` is presented), in the order
// of the file.
export function readSamples(bytes, tracks) {
  const samples = [];
  try {
    readInto(asView(bytes), tracks, samples);
  } catch (error) {
    // A field that claims more than the box holds: damaged. What was whole
    // before it stands; the browser says what it makes of the rest.
    if (!(error instanceof RangeError)) throw error;
  }
  return samples;
}

function readInto(view, tracks, samples) {
  for (const moof of boxes(view).filter((box) => box.type === 'moof')) {
    for (const traf of moof.children.filter((box) => box.type === 'traf')) {
      const tfhd = child(traf, 'tfhd');
      if (!tfhd) continue;
      const header = full(view, tfhd);
      const id = view.getUint32(header.at);
      const track = tracks.get(id);
      if (!track || !track.timescale) continue;
      // base-data-offset and sample-description-index come first, then the
      // defaults: duration, size, flags.
      let at = header.at + 4 + (header.flags & 0x1 ? 8 : 0) + (header.flags & 0x2 ? 4 : 0);
      const length = header.flags & 0x8 ? view.getUint32(at) : track.duration;
      at += (header.flags & 0x8 ? 4 : 0) + (header.flags & 0x10 ? 4 : 0);
      const defaultFlags = header.flags & 0x20 ? view.getUint32(at) : track.flags;
      const tfdt = child(traf, 'tfdt');
      let ticks = 0;
      if (tfdt) {
        const decode = full(view, tfdt);
        ticks = decode.version === 1 ? Number(view.getBigUint64(decode.at)) : view.getUint32(decode.at);
      }
      for (const trun of traf.children.filter((box) => box.type === 'trun')) {
        const run = full(view, trun);
        const count = view.getUint32(run.at);
        at = run.at + 4 + (run.flags & 0x1 ? 4 : 0);
        const firstFlags = run.flags & 0x4 ? view.getUint32(at) : null;
        at += run.flags & 0x4 ? 4 : 0;
        // Each sample's duration, size, flags and composition offset, as
        // the flags say which are there.
        const each = [0x100, 0x200, 0x400, 0x800].filter((flag) => run.flags & flag).length * 4;
        for (let index = 0; index < count; ++index, at += each) {
          let field = at;
          const duration = run.flags & 0x100 ? view.getUint32(field) : length;
          field += (run.flags & 0x100 ? 4 : 0) + (run.flags & 0x200 ? 4 : 0);
          let flags = index === 0 && firstFlags !== null ? firstFlags : defaultFlags;
          if (run.flags & 0x400) flags = view.getUint32(field);
          field += run.flags & 0x400 ? 4 : 0;
          // Signed in version 1; version 0 writers keep it small.
          const offset = run.flags & 0x800 ? (run.version === 1 ? view.getInt32(field) : view.getUint32(field)) : 0;
          samples.push({
            track: track.kind,
            time: ticks / track.timescale,
            duration: duration / track.timescale,
            shown: (ticks + offset) / track.timescale,
            key: isKey(flags),
          });
          ticks += duration;
        }
      }
    }
  }
}

// What a media segment brings of the stream's lead: its pictures, or its
// sound where the stream has no pictures ({time, duration, shown, key} in
// seconds).
export function leadSamples(bytes, tracks) {
  const kinds = [...tracks.values()].map((track) => track.kind);
  const lead = kinds.includes('video') ? 'video' : 'sound';
  return readSamples(bytes, tracks)
      .filter((sample) => sample.track === lead)
      .map(({time, duration, shown, key}) => ({time, duration, shown, key}));
}
