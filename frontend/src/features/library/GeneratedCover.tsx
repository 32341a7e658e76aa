import { useMemo } from "react";

import { generatedCover } from "./cover";

const width = 320;
const height = 180;

// A landscape drawn from the name's hash; the name itself is not drawn.
export function GeneratedCover({ name }: { name: string }) {
  const cover = useMemo(() => generatedCover(name), [name]);
  const gradient = useMemo(() => `cover-sky-${Math.random().toString(36).slice(2)}`, []);
  return (
    <svg className="cover__image" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="xMidYMid slice" aria-hidden>
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor={cover.sky[0]} />
          <stop offset="1" stopColor={cover.sky[1]} />
        </linearGradient>
      </defs>
      <rect width={width} height={height} fill={`url(#${gradient})`} />
      <circle cx={cover.sun.x * width} cy={cover.sun.y * height} r={cover.sun.r * height} fill={cover.sun.colour} opacity={0.85} />
      {cover.ridges.map((ridge, index) => {
        const step = width / (ridge.points.length - 1);
        const line = ridge.points
          .map((h, i) => `${(i * step).toFixed(1)},${(height - h * height).toFixed(1)}`)
          .join(" L");
        return <path key={index} d={`M0,${height} L${line} L${width},${height} Z`} fill={ridge.colour} />;
      })}
    </svg>
  );
}
