import { describe, expect, test } from "vitest";

import {
  favoriteFor,
  filterServers,
  linkedInstance,
  preselectedInstance,
  serverIdentity,
  type ListedServer,
} from "./servers";

const server = (name: string, address: string, extra: Partial<ListedServer> = {}): ListedServer => ({ name, address, ...extra });

describe("serverIdentity", () => {
  test.each([
    ["the address, normalised", server("A", " Play.Example.com:42420 "), "play.example.com:42420"],
    ["the name joins an empty address", server("Lonely ", ""), "\nLonely"],
  ])("%s", (_name, s, identity) => {
    expect(serverIdentity(s)).toBe(identity);
  });

  test("two names at one address are one server; two names without one are two", () => {
    expect(serverIdentity(server("A", "x:1"))).toBe(serverIdentity(server("B", "X:1")));
    expect(serverIdentity(server("A", ""))).not.toBe(serverIdentity(server("B", "")));
  });
});

describe("filterServers", () => {
  const list = [
    server("Rivers", "rivers.example:42420", { description: "Calm survival" }),
    server("Walled", "walled.example", { requiresWhitelist: true, description: "members only" }),
    server("Arena", "10.0.0.2", { description: null as unknown as string }),
  ];
  test.each([
    ["whitelisted hidden by default", "", false, ["Rivers", "Arena"]],
    ["the switch shows them", "", true, ["Rivers", "Walled", "Arena"]],
    ["search in the name", "riv", false, ["Rivers"]],
    ["search in the address", "10.0.0", false, ["Arena"]],
    ["search in the description", "SURVIVAL", false, ["Rivers"]],
    ["a whitelisted match stays hidden", "members", false, []],
  ])("%s", (_name, search, showWhitelisted, names) => {
    expect(filterServers(list, { search, showWhitelisted }).map((s) => s.name)).toEqual(names);
  });
});

describe("favoriteFor", () => {
  const favorites = [{ id: "f1", name: "Rivers", address: "rivers.example:42420", instanceId: "w1" }];
  test.each([
    ["the same address", server("Rivers (EU)", "RIVERS.example:42420 "), "f1"],
    ["another address", server("Rivers", "other.example"), undefined],
  ])("%s", (_name, s, id) => {
    expect(favoriteFor(s, favorites)?.id).toBe(id);
  });
});

describe("the favourite's instance", () => {
  const instances = [
    { id: "w1", name: "Winter" },
    { id: "w2", name: "Spring" },
  ];
  const favorite = (instanceId?: string) => ({ id: "f1", name: "Rivers", address: "rivers.example", instanceId });
  test.each([
    ["no favourite", undefined, { kind: "none" }, "w1"],
    ["a favourite without an instance", favorite(), { kind: "none" }, "w1"],
    ["its instance", favorite("w2"), { kind: "instance", name: "Spring" }, "w2"],
    ["an instance that is gone", favorite("gone"), { kind: "missing" }, "w1"],
  ])("%s", (_name, fav, linked, preselected) => {
    expect(linkedInstance(fav, instances)).toEqual(linked);
    expect(preselectedInstance(fav, instances)).toBe(preselected);
  });

  test("without instances nothing is preselected", () => {
    expect(preselectedInstance(favorite("w1"), [])).toBe("");
  });
});
