// The arena from above: the level's top view (GET /level, one pixel a world unit) with the
// players drawn over it in world coordinates, x across and z down.

const SVG = "http://www.w3.org/2000/svg";
const COLOURS = { "1": "#e6194b", "2": "#4363d8", "3": "#2f9e44", "4": "#f58231" };
const FALLBACK = "#7a5195";
// Farther than this in one frame is a respawn, not a walk: no sliding across the level.
const JUMP = 4 * 64;
const LOOK = 90;
const RADIUS = 30;

export function colourOf(id) {
  return COLOURS[id] ?? FALLBACK;
}

function element(name, attributes = {}) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  return node;
}

export class Arena {
  constructor() {
    this.arena = document.getElementById("arena");
    this.stage = document.getElementById("stage");
    this.image = document.getElementById("level");
    this.overlay = document.getElementById("overlay");
    this.markers = document.getElementById("markers");
    this.soaks = document.getElementById("soaks");
    this.width = 64;
    this.height = 64;
    this.players = new Map();  // id -> { node, from, to, start, span }
    this.lastFrame = 0;
    addEventListener("resize", () => this.fit());
    requestAnimationFrame((now) => this.animate(now));
  }

  // A (new) server's level: its size in world units, and its picture afresh.
  setLevel(columns, depth, cell) {
    this.width = columns * cell;
    this.height = depth * cell;
    this.overlay.setAttribute("viewBox", `0 0 ${this.width} ${this.height}`);
    this.image.src = `/level?at=${Date.now()}`;
    this.clear();
    this.fit();
  }

  // As large as the window lets it be, the level's proportions kept.
  fit() {
    const style = getComputedStyle(this.stage);
    const room = (side, a, b) => side - parseFloat(style[a]) - parseFloat(style[b]);
    const across = room(this.stage.clientWidth, "paddingLeft", "paddingRight");
    const down = room(this.stage.clientHeight, "paddingTop", "paddingBottom");
    const scale = Math.max(0.01, Math.min(across / this.width, down / this.height));
    this.arena.style.width = `${Math.floor(this.width * scale)}px`;
    this.arena.style.height = `${Math.floor(this.height * scale)}px`;
  }

  clear() {
    for (const player of this.players.values()) player.node.remove();
    this.players.clear();
  }

  marker(id) {
    let player = this.players.get(id);
    if (player) return player;
    const node = element("g", { class: "marker", "data-id": id });
    node.append(element("line", { class: "look", x1: 0, y1: 0, x2: LOOK, y2: 0 }));
    node.append(element("circle", { class: "body", r: RADIUS, fill: colourOf(id) }));
    const label = element("text", { y: -RADIUS - 14 });
    node.append(label);
    this.markers.append(node);
    player = { node, label, name: null, from: null, to: null, start: 0, span: 1 };
    this.players.set(id, player);
    return player;
  }

  // A frame's players: each glides from where it is shown to where it now is, over the
  // time the frames take to come.
  frame(players, now) {
    const span = this.lastFrame ? Math.min(Math.max(now - this.lastFrame, 16), 150) : 33;
    this.lastFrame = now;
    const present = new Set();
    for (const p of players) {
      present.add(p.id);
      const player = this.marker(p.id);
      if (player.name !== p.name) {
        player.name = p.name;
        player.label.textContent = p.name;  // text, never markup
      }
      player.node.classList.toggle("dead", !p.alive);
      // The dead are kept out of the level until they respawn: shown greyed where they fell.
      if (!p.alive) {
        if (player.to) {
          player.to = player.from = this.position(player, now);
        } else {
          player.node.classList.add("unseen");
        }
        continue;
      }
      player.node.classList.remove("unseen");
      const to = { x: p.x, z: p.z, angle: Math.atan2(p.dz, p.dx) };
      const shown = player.to ? this.position(player, now) : to;
      const far = Math.hypot(to.x - shown.x, to.z - shown.z) > JUMP;
      player.from = far ? to : shown;
      player.to = to;
      player.start = now;
      player.span = span;
    }
    for (const [id, player] of this.players) {
      if (!present.has(id)) {
        player.node.remove();
        this.players.delete(id);
      }
    }
  }

  position(player, now) {
    const { from, to } = player;
    const k = Math.min(1, (now - player.start) / player.span);
    let turn = to.angle - from.angle;
    if (turn > Math.PI) turn -= 2 * Math.PI;
    if (turn < -Math.PI) turn += 2 * Math.PI;
    return {
      x: from.x + (to.x - from.x) * k,
      z: from.z + (to.z - from.z) * k,
      angle: from.angle + turn * k,
    };
  }

  animate(now) {
    for (const player of this.players.values()) {
      if (!player.to) continue;
      const at = this.position(player, now);
      const degrees = (at.angle * 180) / Math.PI;
      player.node.setAttribute("transform", `translate(${at.x.toFixed(1)} ${at.z.toFixed(1)})`);
      player.node.firstChild.setAttribute("transform", `rotate(${degrees.toFixed(1)})`);
    }
    requestAnimationFrame((t) => this.animate(t));
  }

  // A line from shooter to target that fades out.
  soak(from, at) {
    const line = element("line", {
      class: "soak-line", x1: from[0], y1: from[1], x2: at[0], y2: at[1],
    });
    line.addEventListener("animationend", () => line.remove());
    this.soaks.append(line);
  }
}
