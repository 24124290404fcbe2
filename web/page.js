// The page around the game's program (hsim.js): it starts the run, calls in
// on a one-shot timer, shows each picture, sends the keys and the page's
// visibility, and shows the log. ?demo plays the demo's seed and script in
// virtual time; ?applet=spin or dots runs an example in place of the game;
// ?seed=N plays with that seed; ?manual runs no timer, in
// virtual time, and window.hsStep(n) runs n frames; ?keep=30,60,90 keeps
// those frames' pixels (window.hsKept, RGBA in base64) for a test to read;
// ?input=URL plays that input script or recording in virtual time, as
// hsim --headless --input does. window.hsTimes has, for each frame the
// timer ran, the run's clock then and the wait set for the next call.
'use strict';

const params = new URLSearchParams(location.search);
// The game, one of the examples (?applet=spin, ?applet=dots), or the web
// test's applet of two timers (?applet=two_timers).
const program = { spin: 'spin', dots: 'dots', two_timers: 'two_timers' }[params.get('applet')] || 'hsim';
const demo = params.has('demo');
const manual = params.has('manual');
const input = params.get('input');
const seed = params.has('seed') ? Number(params.get('seed')) : -1;
const keep = new Set((params.get('keep') || '').split(',').filter(Boolean).map(Number));
const keys = { up: 0xE031, down: 0xE032, left: 0xE033, right: 0xE034 };
const arrows = { ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right' };

const logPanel = document.getElementById('log');
const frameText = document.getElementById('frame');
const stateText = document.getElementById('state');
const screen = document.getElementById('screen').getContext('2d');

// Frame number to its hash, as printed ("frame N HASH"), and kept pixels.
window.hsHashes = {};
window.hsKept = {};
window.hsTimes = {};
window.hsEnded = false;

function logLine(line) {
  console.log(line);
  logPanel.textContent += line + '\n';
  logPanel.scrollTop = logPanel.scrollHeight;
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

let timer = null;
let running = false;

function show() {
  const frames = Module._hs_frames();
  frameText.textContent = String(frames);
  const at = Module._hs_picture();
  if (!at) return;
  const w = Module._hs_picture_width(), h = Module._hs_picture_height();
  const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, at, w * h * 4);
  screen.putImageData(new ImageData(new Uint8ClampedArray(pixels), w, h), 0, 0);
}

function tick() {
  timer = null;
  const before = Module._hs_frames();
  const next = Module._hs_tick();
  if (Module._hs_frames() !== before) window.hsTimes[Module._hs_frames()] = { now: Module._hs_now_ms(), next };
  show();
  if (next < 0) {
    if (!document.hidden) {
      running = false;
      window.hsEnded = true;
      stateText.textContent = 'ended (status ' + Module._hs_status() + ')';
    }
    return;
  }
  schedule(next);
}

function schedule(ms) {
  if (timer === null && running && !manual && !document.hidden) timer = setTimeout(tick, ms);
}

// ?manual: n frames now, as the timer would have run them.
window.hsStep = (n) => {
  const until = Module._hs_frames() + n;
  while (running && Module._hs_frames() < until) {
    if (Module._hs_tick() < 0) {
      running = false;
      window.hsEnded = true;
    }
  }
  show();
  return Module._hs_frames();
};

var Module = {
  print(line) {
    const m = /^frame (\d+) ([0-9a-f]{16})$/.exec(line);
    if (m) {
      const frame = Number(m[1]);
      window.hsHashes[frame] = m[2];
      if (keep.has(frame)) {
        const at = Module._hs_picture();
        const w = Module._hs_picture_width(), h = Module._hs_picture_height();
        window.hsKept[frame] = { width: w, height: h, rgba: base64(Module.HEAPU8.subarray(at, at + w * h * 4)) };
      }
      console.log(line);
      return;
    }
    logLine(line);
  },
  printErr: logLine,
  canvas: document.getElementById('gl'),
  onAbort(what) {
    running = false;
    stateText.textContent = 'stopped';
    logLine('the game stopped: ' + what);
  },
  onRuntimeInitialized() {
    if (!input) {
      start();
      return;
    }
    // The script's bytes into the program first.
    fetch(input)
      .then((response) => {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.arrayBuffer();
      })
      .then((bytes) => {
        Module.HEAPU8.set(new Uint8Array(bytes), Module._hs_script_buffer(bytes.byteLength));
        start();
      })
      .catch((e) => {
        logLine('hsim: ' + input + ': ' + e.message);
        stateText.textContent = 'did not start (status 2)';
        window.hsEnded = true;
      });
  },
};

function start() {
  const status = Module._hs_start(demo ? 1 : 0, manual || input ? 1 : 0, seed);
  if (status !== 0) {
    stateText.textContent = 'did not start (status ' + status + ')';
    window.hsEnded = true;
    return;
  }
  running = true;
  stateText.textContent = demo ? 'demo' : input ? 'input' : 'playing';
  window.hsStarted = true;
  schedule(0);
}

// The program, once Module is there for it to find.
const script = document.createElement('script');
script.src = program + '.js';
document.body.appendChild(script);

function key(name, down) {
  if (running) Module._hs_key(keys[name], down ? 1 : 0);
}

document.addEventListener('keydown', (e) => {
  const name = arrows[e.key];
  if (!name) return;
  e.preventDefault();
  if (!e.repeat) key(name, true);
});
document.addEventListener('keyup', (e) => {
  const name = arrows[e.key];
  if (!name) return;
  e.preventDefault();
  key(name, false);
});

for (const button of document.querySelectorAll('.pad button')) {
  const name = button.dataset.key;
  let held = false;
  const press = (e) => {
    e.preventDefault();
    if (held) return;
    held = true;
    button.classList.add('held');
    key(name, true);
  };
  const release = () => {
    if (!held) return;
    held = false;
    button.classList.remove('held');
    key(name, false);
  };
  button.addEventListener('pointerdown', press);
  button.addEventListener('pointerup', release);
  button.addEventListener('pointerleave', release);
  button.addEventListener('pointercancel', release);
}

// Hidden: the applet is suspended and its clock stops, so no timer fires;
// shown: it resumes and the timer goes on.
document.addEventListener('visibilitychange', () => {
  if (!running) return;
  Module._hs_visible(document.hidden ? 0 : 1);
  stateText.textContent = document.hidden ? 'suspended' : (demo ? 'demo' : input ? 'input' : 'playing');
  if (document.hidden) {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  } else {
    schedule(0);
  }
});
