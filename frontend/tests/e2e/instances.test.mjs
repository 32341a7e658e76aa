// The instance controllers and the cover handler against the test host's
// real services: a game version installed from a local folder, then an
// instance created, listed, updated and given a cover.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

import { startHarness } from "./harness.mjs";

let harness;
let view;

before(async () => {
  harness = await startHarness();
  view = await harness.open();
  await view.page.waitForFunction(() => window.InstanceController && window.GameVersionController);
});

after(async () => {
  await view?.close();
  await harness?.stop();
});

// A call made by the page; rejections come back as { error } with the text.
function call(controller, method, ...args) {
  return view.page.evaluate(
    ([c, m, a]) =>
      window[c][m](...a).then(
        (value) => ({ value }),
        (err) => ({ error: String(err?.message ?? err) }),
      ),
    [controller, method, args],
  );
}

function png() {
  const bytes = Buffer.alloc(64);
  Buffer.from("89504e470d0a1a0a0000000d494844520000000100000001080200000000", "hex").copy(bytes);
  return bytes;
}

test("an instance is created, listed and updated as the request says", async () => {
  const game = join(harness.home, "..", "game");
  mkdirSync(join(game, "vs"), { recursive: true });
  writeFileSync(join(game, "vs", "vintagestory"), "#!/bin/sh\n");
  const installed = await call("GameVersionController", "InstallLocalVersion", {
    id: "1.21.0",
    name: "1.21.0",
    sourcePath: game,
  });
  assert.equal(installed.error, undefined);

  const created = await call("InstanceController", "CreateInstance", {
    name: "Winter",
    description: "",
    gameVersionId: "1.21.0",
    gameClient: "optimum",
    directory: "",
    launchArguments: ["--a"],
    environmentVariables: { A: "1" },
  });
  assert.equal(created.error, undefined);
  const id = created.value.id;

  const listed = await call("InstanceController", "ListInstances");
  assert.equal(listed.value.length, 1);
  assert.equal(listed.value[0].id, id);
  assert.equal(listed.value[0].totalModCount, 0);
  assert.equal(listed.value[0].enabledModCount, 0);
  assert.equal(listed.value[0].playtimeSeconds, 0);

  const updated = await call("InstanceController", "UpdateInstance", {
    id,
    name: "Summer",
    description: "",
    gameVersionId: "1.21.0",
  });
  assert.equal(updated.error, undefined);
  assert.deepEqual(updated.value.launchArguments, []);
  assert.equal(updated.value.gameClient, "optimum");
  assert.deepEqual(updated.value.environmentVariables, { A: "1" });

  const unknown = await call("InstanceController", "GetInstance", "nope");
  assert.match(unknown.error, /^INSTANCE_NOT_FOUND: /);
  const arity = await call("InstanceController", "GetInstance");
  assert.ok(arity.error, "a call with too few arguments is refused");
});

test("a cover is served to the page, and nothing else", async () => {
  const [instance] = (await call("InstanceController", "ListInstances")).value;
  const picture = join(harness.home, "..", "picture.png");
  writeFileSync(picture, png());
  const unanswered = await call("InstanceController", "SelectInstanceCover");
  assert.deepEqual(unanswered, { value: "" }, "a closed dialog chooses nothing");
  await call("TestHostController", "AnswerDialog", picture);
  const chosen = await call("InstanceController", "SelectInstanceCover");
  assert.equal(chosen.value, picture);
  const shown = (await call("TestHostController", "Dialogs")).value;
  assert.equal(shown.length, 2);
  assert.equal(shown[1].kind, "openFile");
  assert.equal(shown[1].title, "Select an instance cover");

  const covered = await call("InstanceController", "UpdateInstance", {
    id: instance.id,
    name: instance.name,
    description: "",
    gameVersionId: "1.21.0",
    coverSourcePath: chosen.value,
  });
  assert.equal(covered.error, undefined);
  assert.ok(covered.value.coverUrl.startsWith(`/instance-covers/${instance.id}?v=`));

  const fetched = await view.page.evaluate(async (url) => {
    const answer = await fetch(url);
    return {
      status: answer.status,
      type: answer.headers.get("content-type"),
      nosniff: answer.headers.get("x-content-type-options"),
      cache: answer.headers.get("cache-control"),
      size: (await answer.arrayBuffer()).byteLength,
    };
  }, covered.value.coverUrl);
  assert.deepEqual(fetched, {
    status: 200,
    type: "image/png",
    nosniff: "nosniff",
    cache: "private, max-age=31536000, immutable",
    size: 64,
  });
  for (const path of ["/instance-covers/", `/instance-covers/${instance.id}/x`, "/instance-covers/unknown"]) {
    const refused = await view.page.evaluate(async (p) => {
      const answer = await fetch(p);
      return { status: answer.status, body: await answer.text() };
    }, path);
    assert.deepEqual(refused, { status: 404, body: "404 page not found" }, path);
  }

  const removed = await call("InstanceController", "UpdateInstance", {
    id: instance.id,
    name: instance.name,
    description: "",
    gameVersionId: "1.21.0",
    coverSourcePath: "",
  });
  assert.equal(removed.value.coverUrl, undefined);
});
