// The live view: one stream of events from the server (GET /events); nothing here can
// change the game. When the stream ends the page says the server is gone and tries
// again until it is back.

import { Arena } from "./arena.js";
import { addToFeed, showScores } from "./panels.js";

const RETRY_MS = 2000;

const arena = new Arena();
const status = document.getElementById("status");
let source = null;
let retry = null;
let gone = false;

function setStatus(kind, text) {
  status.className = kind;
  status.textContent = text;
  document.body.classList.toggle("gone", kind === "gone");
}

function handle(event) {
  switch (event.type) {
    case "hello":
      arena.setLevel(event.columns, event.depth, event.cell);
      break;
    case "frame":
      arena.frame(event.players, performance.now());
      showScores(event.players);
      break;
    case "soak":
      arena.soak(event.from, event.at);
      addToFeed(event);
      break;
    case "join":
    case "leave":
    case "chat":
      addToFeed(event);
      break;
  }
}

function connect() {
  retry = null;
  source = new EventSource("/events");
  source.addEventListener("open", () => {
    gone = false;
    setStatus("live", "live");
  });
  source.addEventListener("message", (message) => handle(JSON.parse(message.data)));
  source.addEventListener("error", () => {
    if (!gone) {
      gone = true;
      setStatus("gone", "server gone: reconnecting…");
    }
    // The browser tries again by itself after a broken stream; after a refusal (such as
    // 503, too many viewers) it gives up, so the page tries again itself.
    if (source.readyState === EventSource.CLOSED && retry === null) {
      retry = setTimeout(connect, RETRY_MS);
    }
  });
}

connect();
