// The live view as a person sees it: a server with the view and three bots hunting each
// other, the page in headless chromium. It loads without console errors, draws the level,
// lists the three players, moves their markers, shows a soak in the feed and a changed
// score, shows a name made of markup as text; when the server stops the page says so, and
// when a server comes back on the same port the page shows players again.
//   node live_view_test.mjs SERVER BOT [SCREENSHOT]

import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:net";
import { chromium } from "playwright-core";

const [serverPath, botPath, screenshot] = process.argv.slice(2);
const MARKUP_NAME = "<b>x</b>";
const children = new Set();

function fail(message) {
  throw new Error(message);
}

function check(condition, message) {
  if (!condition) fail(message);
  console.log(`ok: ${message}`);
}

// A free TCP port of 127.0.0.1, for the view.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function start(path, args) {
  const child = spawn(path, args, { stdio: ["ignore", "pipe", "pipe"] });
  child.output = "";
  child.stdout.on("data", (d) => { child.output += d; });
  child.stderr.on("data", (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.on("exit", resolve));
  children.add(child);
  child.on("exit", () => children.delete(child));
  return child;
}

async function until(what, test, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) fail(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A server with the view on viewPort; resolves to its UDP port.
async function startServer(viewPort) {
  const server = start(serverPath, ["--view", `127.0.0.1:${viewPort}`, "0"]);
  const udp = await until("the server to listen", () => {
    const found = /Server is listening on port (\d+)/.exec(server.output);
    if (server.exitCode !== null) fail(`the server exited: ${server.output}`);
    return found && Number(found[1]);
  }, 10000);
  return { server, udp };
}

function startBots(udp) {
  const args = ["--mode", "hunt", "--quiet", "127.0.0.1", String(udp)];
  return [start(botPath, ["--bots", "2", ...args]), start(botPath, ["--name", MARKUP_NAME, ...args])];
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const ended = await Promise.race([child.exited.then(() => true),
    new Promise((r) => setTimeout(() => r(false), 5000))]);
  if (!ended) child.kill("SIGKILL");
}

async function markerPositions(page) {
  return page.$$eval("#markers .marker", (nodes) =>
    nodes.map((n) => [n.dataset.id, n.getAttribute("transform")]));
}

async function main() {
  const viewPort = await freePort();
  let { server, udp } = await startServer(viewPort);
  let bots = startBots(udp);
  const browser = await chromium.launch({
    executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
    headless: true,
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = [];
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(`http://127.0.0.1:${viewPort}/`);
    await page.waitForSelector("#status.live", { timeout: 10000 });
    await until("the level's picture", () => page.$eval("#level",
      (img) => img.complete && img.naturalWidth > 0), 10000);
    const box = await page.$eval("#arena", (a) => [a.clientWidth, a.clientHeight]);
    check(box[0] > 400 && box[1] > 400, `the arena fills the window (${box.join(" x ")} px)`);
    await until("three players in the table", async () =>
      (await page.$$("#scores tbody tr")).length === 3, 15000);
    check(true, "three players in the table");

    // Hunting bots walk; a dead one waits to respawn, so a few tries.
    await until("two markers that move within 500 ms", async () => {
      const before = new Map(await markerPositions(page));
      await page.waitForTimeout(500);
      const after = await markerPositions(page);
      return after.filter(([id, at]) => before.has(id) && before.get(id) !== at).length >= 2;
    }, 10000);
    check(true, "at least two markers moved between readings 500 ms apart");

    const names = await page.$$eval("#scores td.name", (cells) => cells.map((c) => c.textContent));
    check(names.includes(MARKUP_NAME), `the name ${MARKUP_NAME} shows as text (${names.join(", ")})`);
    const injected = await page.$$eval("#scores b, #feed b, #markers b", (n) => n.length);
    check(injected === 0, "no element was made from a name");
    const labels = await page.$$eval("#markers text", (t) => t.map((n) => n.textContent));
    check(labels.includes(MARKUP_NAME), "the marker's label shows the markup as text");

    await until("a soak in the feed", () => page.$("#feed li.soak"), 30000);
    const soak = await page.$eval("#feed li.soak", (li) => li.textContent);
    check(/\d\d:\d\d:\d\d/.test(soak), `a soak in the feed with its time: "${soak}"`);
    // While the soak's line is still drawn.
    if (screenshot) {
      await page.screenshot({ path: screenshot });
      console.log(`screenshot: ${screenshot}`);
    }
    await until("a score other than 0", async () => {
      const scores = await page.$$eval("#scores td.score", (c) => c.map((n) => Number(n.textContent)));
      return scores.some((s) => s !== 0);
    }, 5000);
    check(true, "the scores changed");
    check(errors.length === 0, `no console errors during the match${errors.length ? `: ${errors}` : ""}`);

    await Promise.all(bots.map(stop));
    await stop(server);
    await page.waitForSelector("#status.gone", { timeout: 10000 });
    check((await page.textContent("#status")).includes("gone"), "the page says the server is gone");

    ({ server, udp } = await startServer(viewPort));
    bots = startBots(udp);
    await page.waitForSelector("#status.live", { timeout: 15000 });
    await until("players again", async () => (await page.$$("#scores tbody tr")).length === 3, 15000);
    check(true, "after a restart on the same port the page shows players again");
  } finally {
    await browser.close();
    await Promise.all([...children].map(stop));
  }
}

const watchdog = setTimeout(() => {
  console.error("FAILED: the test took over 150 s");
  for (const child of children) child.kill("SIGKILL");
  process.exit(1);
}, 150000);

main().then(() => {
  clearTimeout(watchdog);
  console.log("live view test passed");
}, async (error) => {
  console.error(`FAILED: ${error.message}`);
  for (const child of children) child.kill("SIGKILL");
  process.exit(1);
});
