// Fragmented MP4 written field by field, for the tests of what reads it.

export function u32(value) {
  return [(value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

export function u64(value) {
  return [...u32(Math.floor(value / 2 ** 32)), ...u32(value % 2 ** 32)];
}

export function box(type, ...parts) {
  const body = parts.flat(Infinity);
  return [...u32(8 + body.length), ...[...type].map((c) => c.charCodeAt(0)), ...body];
}

export const fullBox = (type, version, flags, ...parts) => box(type, [version, ...u32(flags).slice(1)], ...parts);

// A track: its id, handler and time scale, version 0 or 1 headers.
export function trak(id, handler, timescale, version = 0) {
  const times = version === 1 ? [...u64(0), ...u64(0)] : [...u32(0), ...u32(0)];
  return box(
      'trak', fullBox('tkhd', version, 3, times, u32(id), u32(0)),
      box('mdia', fullBox('mdhd', version, 0, times, u32(timescale), u32(0)),
          fullBox('hdlr', 0, 0, u32(0), [...handler].map((c) => c.charCodeAt(0)), u32(0), u32(0), u32(0), [0])));
}

export const trex = (id, duration, flags = 0) =>
  fullBox('trex', 0, 0, u32(id), u32(1), u32(duration), u32(0), u32(flags));

// A fragment of one track: tfhd (with a default duration or not, default
// flags or not), tfdt (version 0 or 1), a trun with durations or without,
// first sample flags, each sample's flags and composition offsets or not.
export function traf(id, {
  base,
  durations = null,
  count = durations ? durations.length : 0,
  defaultDuration = null,
  tfdtVersion = 1,
  defaultFlags = null,
  firstFlags = null,
  flags = null,
  offsets = null,
}) {
  const tfhdFlags = 0x20000 | (defaultDuration !== null ? 0x8 : 0) | (defaultFlags !== null ? 0x20 : 0);
  const tfhd = fullBox('tfhd', 0, tfhdFlags, u32(id), defaultDuration !== null ? u32(defaultDuration) : [],
                       defaultFlags !== null ? u32(defaultFlags) : []);
  const tfdt = fullBox('tfdt', tfdtVersion, 0, tfdtVersion === 1 ? u64(base) : u32(base));
  const runFlags = 0x1 | 0x200 | (durations ? 0x100 : 0) | (firstFlags !== null ? 0x4 : 0) | (flags ? 0x400 : 0) |
      (offsets ? 0x800 : 0);
  const samples = Array.from(
      {length: count},
      (unused, i) => [...(durations ? u32(durations[i]) : []), ...u32(100), ...(flags ? u32(flags[i]) : []),
                      ...(offsets ? u32(offsets[i] >>> 0) : [])]);
  return box('traf', tfhd, tfdt,
             fullBox('trun', offsets ? 1 : 0, runFlags, u32(count), u32(0), firstFlags !== null ? u32(firstFlags) : [],
                     samples));
}

// Sample flags: a picture that depends on others, and a key frame (as FFmpeg
// marks one: it depends on none).
export const kDepends = 0x01010000;
export const kKey = 0x02000000;

export const bytes = (...parts) => new Uint8Array(parts.flat(Infinity)).buffer;
