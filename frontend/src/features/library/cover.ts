// The picture of an instance without a cover: colours and shapes drawn
// from a hash of its name. Only numbers derived from the hash reach the
// picture; the name itself never does.

// 32-bit FNV-1a over the UTF-16 code units.
export function nameHash(name: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < name.length; i++) {
    hash ^= name.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

// A small generator seeded by the hash, so one name always gives one
// picture.
function sequence(seed: number): () => number {
  let state = seed || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 0x100000000;
  };
}

export interface CoverRidge {
  // Heights of the ridge's points, 0 to 1 from the bottom.
  points: number[];
  colour: string;
}

export interface GeneratedCover {
  sky: [string, string];
  sun: { x: number; y: number; r: number; colour: string };
  ridges: CoverRidge[];
}

const hsl = (h: number, s: number, l: number) =>
  `hsl(${Math.round(h) % 360} ${Math.round(s)}% ${Math.round(l)}%)`;

export function generatedCover(name: string): GeneratedCover {
  const next = sequence(nameHash(name));
  const hue = next() * 360;
  const shift = 25 + next() * 50;
  const ridges: CoverRidge[] = [0, 1, 2].map((layer) => ({
    points: Array.from({ length: 7 }, () => 0.2 + layer * -0.05 + next() * (0.35 - layer * 0.08)),
    colour: hsl(hue + shift * 2, 30 - layer * 5, 22 - layer * 6),
  }));
  return {
    sky: [hsl(hue, 55, 42), hsl(hue + shift, 60, 18)],
    sun: { x: 0.2 + next() * 0.6, y: 0.18 + next() * 0.25, r: 0.07 + next() * 0.06, colour: hsl(hue + 180, 85, 70) },
    ridges,
  };
}
