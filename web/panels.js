// The score table and the feed. Every name and line is set as text, never as markup.

import { colourOf } from "./arena.js";

const MOST_LINES = 200;

function cell(text, className) {
  const td = document.createElement("td");
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

export function showScores(players) {
  const body = document.querySelector("#scores tbody");
  const sorted = [...players].sort((a, b) => b.score - a.score || a.id.localeCompare(b.id));
  const rows = sorted.map((p) => {
    const row = document.createElement("tr");
    row.dataset.id = p.id;
    row.className = p.alive ? "alive" : "dead";
    const id = cell(p.id, "id");
    const dot = document.createElement("span");
    dot.style.background = colourOf(p.id);
    id.prepend(dot);
    row.append(id, cell(p.name, "name"), cell(String(p.score), "score"),
               cell(p.alive ? "alive" : "dead", "state"));
    return row;
  });
  body.replaceChildren(...rows);
}

function clock(ms) {
  const at = new Date(ms);
  return [at.getHours(), at.getMinutes(), at.getSeconds()]
    .map((n) => String(n).padStart(2, "0")).join(":");
}

// "NAME (ID)"
function who(name, id) {
  return `${name} (${id})`;
}

export function describe(event) {
  switch (event.type) {
    case "join": return `${who(event.name, event.id)} joined`;
    case "leave": return `${who(event.name, event.id)} left`;
    case "soak": return `${who(event.name, event.id)} soaked ${who(event.targetName, event.target)}`;
    default: return null;
  }
}

export function addToFeed(event) {
  const feed = document.getElementById("feed");
  const line = document.createElement("li");
  line.className = event.type;
  const time = document.createElement("time");
  time.dateTime = new Date(event.t).toISOString();
  time.textContent = clock(event.t);
  line.append(time);
  if (event.type === "chat") {
    const speaker = document.createElement("span");
    speaker.className = "who";
    speaker.textContent = event.id === "s" ? "server" : who(event.name, event.id);
    line.append(speaker, document.createTextNode(`: ${event.text}`));
  } else {
    line.append(document.createTextNode(describe(event)));
  }
  feed.prepend(line);
  while (feed.childElementCount > MOST_LINES) feed.lastElementChild.remove();
}

