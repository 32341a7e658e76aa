import { describe, expect, test } from "vitest";

import { shownCount } from "./paging";

describe("paging", () => {
  test.each([
    [0, 20, 20],
    [1, 20, 40],
    [2, 60, 180],
    [-1, 5, 5],
  ])("%i requests for more of %i show %i", (pages, size, shown) => {
    expect(shownCount(pages, size)).toBe(shown);
  });
});
