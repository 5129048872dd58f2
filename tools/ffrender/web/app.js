'use strict';
// The ffrender --serve page: controls built from the plugin's parameter table, frames pulled
// one at a time (the next is asked for once the last is drawn, so a slow link never queues
// stale frames), settings shared with every other open tab.

const $ = (id) => document.getElementById(id);
const page = { serial: 0, frame: 0, exact: false, version: 0, shownVersion: 0, ready: false, drawn: 0 };
window.veyPage = page;
let info = null;
let settings = null;
const controls = new Map(); // parameter name to {param, input, value, row}

async function api(path, body, method) {
  const init = body === undefined ? { method: method || 'GET' }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  const response = await fetch(path, init);
  const data = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(data.error || response.statusText);
  return data;
}

function formatValue(param, value) {
  if (param.kind === 'option') return ''; // the menu shows its label
  if (param.kind === 'boolean' || param.kind === 'event') return value >= 0.5 ? 'on' : 'off';
  const span = Math.abs(param.max - param.min);
  return value.toFixed(span >= 100 ? 0 : span >= 10 ? 1 : 3);
}

// Changes go out one request at a time; what piles up meanwhile travels in the next.
let pending = null;
let sending = false;
function send(change) {
  pending = pending || {};
  for (const [key, value] of Object.entries(change)) {
    if (key === 'values') pending.values = Object.assign(pending.values || {}, value);
    else pending[key] = value;
  }
  if (!sending) flush();
}
async function flush() {
  sending = true;
  while (pending) {
    const body = pending;
    pending = null;
    try {
      applyState(await api('api/settings', body));
    } catch (error) {
      $('status').textContent = 'refused: ' + error.message;
    }
  }
  sending = false;
}

function buildControl(param) {
  const row = document.createElement('div');
  row.className = 'param';
  const label = document.createElement('label');
  label.textContent = param.displayName;
  label.title = param.name;
  let input;
  if (param.kind === 'option') {
    input = document.createElement('select');
    param.labels.forEach((text, i) => input.add(new Option(text, String(i))));
  } else if (param.kind === 'boolean' || param.kind === 'event') {
    input = document.createElement('input');
    input.type = 'checkbox';
  } else {
    input = document.createElement('input');
    input.type = 'range';
    input.min = param.min;
    input.max = param.max;
    input.step = (param.max - param.min) / 1000 || 'any';
  }
  input.id = 'param-' + param.index;
  input.dataset.name = param.name;
  label.htmlFor = input.id;
  const value = document.createElement('span');
  value.className = 'value';
  const reset = document.createElement('button');
  reset.type = 'button';
  reset.className = 'reset';
  reset.title = 'Reset ' + param.displayName;
  reset.textContent = '\u21ba';
  const read = () => (input.type === 'checkbox' ? (input.checked ? 1 : 0) : Number(input.value));
  input.addEventListener('input', () => {
    const v = read();
    value.textContent = formatValue(param, v);
    row.classList.toggle('changed', v !== param.default);
    send({ values: { [param.name]: v } });
  });
  reset.addEventListener('click', () => send({ values: { [param.name]: param.default } }));
  row.append(label, input, value, reset);
  controls.set(param.name, { param, input, value, row });
  return row;
}

function buildPanel() {
  const groups = new Map();
  for (const param of info.params) {
    const name = param.group || '';
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(param);
  }
  const root = $('params');
  for (const [name, params] of groups) {
    const section = document.createElement('section');
    section.className = 'group';
    section.dataset.group = name;
    if (name) {
      const title = document.createElement('h3');
      title.textContent = name;
      section.append(title);
    }
    params.forEach((p) => section.append(buildControl(p)));
    root.append(section);
  }
}

function applyState(state) {
  settings = state;
  page.version = Math.max(page.version, state.version);
  for (const [name, v] of Object.entries(state.values)) {
    const c = controls.get(name);
    if (!c || document.activeElement === c.input && c.input.type === 'range') continue;
    if (c.input.type === 'checkbox') c.input.checked = v >= 0.5;
    else c.input.value = String(v);
    c.value.textContent = formatValue(c.param, v);
    c.row.classList.toggle('changed', v !== c.param.default);
  }
  $('play').textContent = state.playing ? 'Pause' : 'Play';
  $('showOutput').classList.toggle('on', state.view === 'output');
  $('showInput').classList.toggle('on', state.view === 'input');
  $('command').textContent = state.command;
  updateCommandNote();
}

function updateCommandNote() {
  if (!settings) return;
  const digits = Math.max(4, String(Math.max(0, (settings.playing ? info.frames : settings.frame + 1) - 1)).length);
  $('commandNote').textContent = settings.playing
    ? 'Renders the whole clip with these settings. Pause to name one frame.'
    : 'Renders frames 0 to ' + settings.frame + '; out/frame_' + String(settings.frame).padStart(digits, '0') +
      '.png is the frame shown' + (page.exact ? '.' : ' (once the page marks it exact).');
}

async function refreshState() {
  const query = settings && !settings.playing ? '?frame=' + settings.frame : '';
  applyState(await api('api/state' + query));
}

async function pump() {
  const canvas = $('view');
  const context = canvas.getContext('2d');
  for (;;) {
    let response;
    try {
      response = await fetch('api/frame?after=' + page.serial, { cache: 'no-store' });
    } catch (error) {
      $('status').textContent = 'the server is not answering';
      await new Promise((r) => setTimeout(r, 1000));
      continue;
    }
    if (response.status !== 200) continue;
    const bitmap = await createImageBitmap(await response.blob());
    if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
    }
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(bitmap, 0, 0);
    page.serial = Number(response.headers.get('X-Serial'));
    page.frame = Number(response.headers.get('X-Frame'));
    page.exact = response.headers.get('X-Exact') === '1';
    page.shownVersion = Number(response.headers.get('X-Version'));
    page.drawn += 1;
    page.ready = true;
    if (!settings || settings.playing) $('seek').value = String(page.frame);
    $('frameText').textContent = 'frame ' + page.frame + ' / ' + (info.frames - 1);
    const view = response.headers.get('X-View');
    $('status').innerHTML = '';
    const status = document.createElement('span');
    status.className = page.exact ? 'exact' : '';
    status.textContent = (view === 'input' ? 'input' : 'output') + ', frame ' + page.frame +
      (page.exact ? ': exact, as the command line renders it' : ': live preview');
    $('status').append(status);
    if (page.shownVersion > page.version) refreshState().catch(() => {});
    else updateCommandNote();
  }
}

function setupTransport() {
  $('seek').max = String(Math.max(0, info.frames - 1));
  $('play').addEventListener('click', () => {
    if (settings && settings.playing) send({ playing: false, frame: page.frame });
    else send({ playing: true });
  });
  $('seek').addEventListener('input', () => send({ playing: false, frame: Number($('seek').value) }));
  $('showOutput').addEventListener('click', () => send({ view: 'output' }));
  $('showInput').addEventListener('click', () => send({ view: 'input' }));
  $('resetAll').addEventListener('click', () => send({ reset: true }));
  $('copy').addEventListener('click', async () => {
    const text = $('command').textContent;
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      const range = document.createRange();
      range.selectNodeContents($('command'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.execCommand('copy');
    }
    $('copy').textContent = 'Copied';
    setTimeout(() => ($('copy').textContent = 'Copy'), 1200);
  });
}

function showRender(status) {
  const button = $('render');
  button.disabled = !info.canRender || status.running;
  const bar = $('progress');
  bar.hidden = status.id === 0;
  if (status.total > 0) {
    bar.max = status.total;
    bar.value = status.written;
  } else {
    bar.removeAttribute('value');
  }
  if (status.running) $('renderNote').textContent = 'rendering: ' + status.written + (status.total > 0 ? ' of ' + status.total : '') + ' frames';
  else if (status.id > 0) $('renderNote').textContent = status.ok ? 'render ' + status.id + ' done: ' + status.written + ' frames' : 'render failed: ' + status.error;
  const links = $('renderLinks');
  links.textContent = '';
  if (status.running || status.id === 0 || !status.ok) return;
  const base = 'renders/' + status.id + '/';
  const link = (href, text) => {
    const a = document.createElement('a');
    a.href = href;
    a.target = '_blank';
    a.textContent = text;
    return a;
  };
  if (status.contact) links.append(link(base + 'contact.png', 'contact sheet'));
  if (status.video) links.append(link(base + 'render.mp4', 'video'));
  const frames = document.createElement('details');
  const summary = document.createElement('summary');
  summary.textContent = status.written + ' frames';
  frames.append(summary);
  for (let i = 0; i < status.written; i += 1) frames.append(link(base + 'frame/' + i + '.png', String(i)));
  links.append(frames);
}

async function watchRender() {
  const status = await api('api/render');
  showRender(status);
  if (status.running) setTimeout(() => watchRender().catch(() => {}), 500);
}

function setupRender() {
  $('renderNote').textContent = info.renderNote;
  $('render').disabled = !info.canRender;
  $('render').addEventListener('click', async () => {
    try {
      showRender(await api('api/render', undefined, 'POST'));
    } catch (error) {
      $('renderNote').textContent = error.message;
    }
    watchRender().catch(() => {});
  });
}

async function main() {
  info = await api('api/info');
  $('title').textContent = info.plugin;
  $('source').textContent = info.input + ' \u00b7 ' + info.width + '\u00d7' + info.height + ' \u00b7 ' + info.fps + ' fps';
  document.title = info.plugin + ' \u00b7 ffrender';
  buildPanel();
  setupTransport();
  setupRender();
  await refreshState();
  watchRender().catch(() => {});
  pump();
}

main().catch((error) => {
  $('status').textContent = 'cannot start: ' + error.message;
});
