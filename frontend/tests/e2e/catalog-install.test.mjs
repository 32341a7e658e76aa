// A game version installed from the official catalog end to end: the
// catalog on a loopback port lists one version whose download lies on a
// loopback HTTPS CDN (a certificate made for the run, trusted through the
// test host's extra CA), and the versions screen downloads, checks and
// installs it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { fakeGameFolder, startHarness } from "./harness.mjs";

const version = "1.22.0";
const filename = `vs_client_linux-x64_${version}.tar.gz`;

let scratch;
let archive;
let cdn;
let catalog;
let harness;
// The headers of every request the CDN answered.
const downloads = [];

// A key and a certificate for 127.0.0.1, valid for a day.
function makeCertificate(dir) {
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
    "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert,
  ], { stdio: "ignore" });
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

async function listen(server) {
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return server.address().port;
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "kst-e2e-cdn-"));
  const game = fakeGameFolder();
  execFileSync("tar", ["-czf", join(scratch, filename), "-C", game, "vs"]);
  archive = readFileSync(join(scratch, filename));
  const tls = makeCertificate(scratch);

  cdn = createHttpsServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    downloads.push(req.headers);
    if (req.url !== `/gamefiles/stable/${filename}`) return res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": "application/gzip", "Content-Length": archive.length });
    res.end(archive);
  });
  const cdnPort = await listen(cdn);

  const entries = {
    [version]: {
      linux: {
        filename,
        filesize: "1 MB",
        md5: createHash("md5").update(archive).digest("hex"),
        urls: { cdn: `https://127.0.0.1:${cdnPort}/gamefiles/stable/${filename}` },
        latest: 1,
      },
    },
  };
  catalog = createServer((req, res) => {
    if (req.url !== "/stable-unstable.json") return res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(entries));
  });
  const catalogPort = await listen(catalog);

  harness = await startHarness({
    hostArgs: [
      "--version-catalog-url", `http://127.0.0.1:${catalogPort}`,
      "--version-download-url", `https://127.0.0.1:${cdnPort}`,
      "--extra-ca-file", tls.certFile,
    ],
  });
});

after(async () => {
  await harness?.stop();
  cdn?.close();
  catalog?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("versions: a catalog version downloads from a loopback CDN and installs", async () => {
  const session = await harness.open({ hash: "#/versions" });
  const { page } = session;
  await page.getByRole("button", { name: `Download ${version}` }).click();
  const installed = page.getByTestId("installed-versions");
  await installed.getByText(version).first().waitFor();

  assert.ok(downloads.length >= 1, "the CDN was asked");
  for (const headers of downloads) {
    assert.equal(headers["accept-encoding"], "identity");
    assert.equal(headers["user-agent"], "Kestrune-Launcher");
  }
  assert.deepEqual(session.violations, []);
  await session.close();
});
