// Random sequences for the page's rules: a seeded generator, a run of many
// sequences against a rule's invariants, and the shortest failing sequence
// found by leaving steps out, printed with the seed that made it.
//
// Fixed seeds, so every run tries the same sequences: the first, and two
// that once failed (a burst of more pictures than the page remembered);
// more are tried with TROVIX_PAGE_SEEDS=<count> (seeds from the first, or
// from TROVIX_PAGE_SEEDS_FROM=<seed>), or one given seed with
// TROVIX_PAGE_SEED=<seed>.

export const kSeed = 74;
const kFixedSeeds = [kSeed, 351, 1044];

// A small, fast generator of numbers in [0, 1) from a 32-bit seed.
export function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.between = (low, high) => low + next() * (high - low);
  next.pick = (items) => items[Math.floor(next() * items.length)];
  next.chance = (share) => next() < share;
  return next;
}

export function seeds() {
  if (process.env.TROVIX_PAGE_SEED) return [Number(process.env.TROVIX_PAGE_SEED)];
  if (!process.env.TROVIX_PAGE_SEEDS) return kFixedSeeds;
  const from = Number(process.env.TROVIX_PAGE_SEEDS_FROM || kSeed);
  return Array.from({length: Number(process.env.TROVIX_PAGE_SEEDS)}, (unused, index) => from + index);
}

// The first invariant a sequence breaks (its text), or null. `replay` runs
// the steps against fresh rules and throws a Broken naming what broke.
function failure(replay, steps) {
  try {
    replay(steps);
    return null;
  } catch (error) {
    if (!(error instanceof Broken)) throw error;
    return error.message;
  }
}

export class Broken extends Error {}

// Fails (through `fail`) for each part of `expected` (badge, status text,
// ...) that the view does not show.
export function expectView(view, expected, fail) {
  for (const [key, value] of Object.entries(expected)) {
    const shown = key === 'status' ? view.status && view.status.text : view[key];
    if (JSON.stringify(shown) !== JSON.stringify(value)) fail(`${key} is not ${JSON.stringify(value)}`);
  }
}

// Leaves out steps while the sequence still fails (any invariant): chunks
// first, then single steps.
export function shortest(replay, steps) {
  let shortest = steps;
  for (let chunk = Math.max(1, Math.floor(steps.length / 2)); chunk >= 1; chunk = Math.floor(chunk / 2)) {
    for (let at = 0; at < shortest.length;) {
      const fewer = shortest.slice(0, at).concat(shortest.slice(at + chunk));
      if (failure(replay, fewer) !== null) {
        shortest = fewer;
      } else {
        at += chunk;
      }
    }
    if (chunk === 1) break;
  }
  return shortest;
}

// Tries `count` sequences of each seed; the first that fails is made as
// short as it still fails and reported with its seed. `make(next)` gives
// {setup, steps}: what stays (a recording, say) and the steps that may be
// left out; `replay(setup, steps)` runs them.
export function tryMany(name, count, make, replay) {
  for (const seed of seeds()) {
    const next = random(seed);
    for (let index = 0; index < count; ++index) {
      const {setup, steps} = make(next);
      const run = (some) => replay(setup, some);
      if (failure(run, steps) === null) continue;
      const short = shortest(run, steps);
      const lines = short.map((step) => `  ${JSON.stringify(step)}`).join('\n');
      throw new Error(
          `${name}: seed ${seed}, sequence ${index}: ${failure(run, short)}\n` +
          `setup: ${JSON.stringify(setup)}\n` +
          `shortest failing sequence (${short.length} of ${steps.length} steps):\n${lines}`);
    }
  }
}
