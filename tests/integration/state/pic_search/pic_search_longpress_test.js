// The picture search page's long-press script in a jsdom document, on a clock of its own: touches are
// dispatched as the web view would, and the host handler records what it is handed.
// Run with node; NODE_PATH holds jsdom. Argument: the script's path.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { JSDOM } = require('jsdom');

const script = fs.readFileSync(process.argv[2], 'utf8');

// A page with one result image inside a link, and a paragraph that is no image.
function page() {
  const dom = new JSDOM(
    '<body><a id="link" href="#"><span id="inner"><img id="img" src="https://img.example/a.jpg"></span></a>' +
      '<img id="lazy" data-src="https://img.example/lazy.jpg"><p id="text">words</p></body>',
    { runScripts: 'outside-only', url: 'https://search.example/images/search?q=apple' });
  const w = dom.window;
  // The script's timers run on this clock.
  const clock = { now: 0, timers: new Map(), next: 1 };
  w.setTimeout = (fn, ms) => {
    const id = clock.next++;
    clock.timers.set(id, { at: clock.now + ms, fn });
    return id;
  };
  w.clearTimeout = (id) => clock.timers.delete(id);
  const advance = (ms) => {
    clock.now += ms;
    for (const [id, t] of [...clock.timers].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at <= clock.now && clock.timers.has(id)) {
        clock.timers.delete(id);
        t.fn();
      }
    }
  };
  const calls = [];
  w.vokraBridge = { callHandler: (name, ...args) => calls.push([name, ...args]) };
  const inject = () => w.eval(script);
  // A touch event with the given finger points, sent to an element.
  const touch = (type, id, points) => {
    const e = new w.Event(type, { bubbles: true, cancelable: true });
    const list = points.map(([x, y]) => ({ clientX: x, clientY: y }));
    Object.defineProperty(e, 'touches', { value: type === 'touchend' || type === 'touchcancel' ? [] : list });
    w.document.getElementById(id).dispatchEvent(e);
  };
  return { w, advance, calls, inject, touch, pending: () => clock.timers.size };
}

test('a steady one-finger press of 450 ms hands the image address over once', () => {
  const p = page();
  p.inject();
  p.touch('touchstart', 'img', [[100, 100]]);
  p.advance(449);
  assert.deepEqual(p.calls, []);
  p.touch('touchmove', 'img', [[110, 90]]);  // 10 px is still steady
  p.advance(1);
  assert.deepEqual(p.calls, [['vokraLongPressImage', 'https://img.example/a.jpg']]);
  p.advance(5000);
  p.touch('touchend', 'img', []);
  assert.equal(p.calls.length, 1);
});

test('a press finds the image it is on or inside, and nothing beside one', () => {
  const p = page();
  p.inject();
  p.touch('touchstart', 'inner', [[5, 5]]);
  p.advance(1000);
  assert.deepEqual(p.calls, [], 'a span beside the image is not inside it');
  p.touch('touchstart', 'text', [[5, 5]]);
  p.advance(1000);
  assert.deepEqual(p.calls, []);
  assert.equal(p.pending(), 0);
  // An element placed inside the image itself is pressed as the image.
  const child = p.w.document.createElement('b');
  child.id = 'child';
  p.w.document.getElementById('img').appendChild(child);
  p.touch('touchstart', 'child', [[5, 5]]);
  p.advance(450);
  assert.deepEqual(p.calls, [['vokraLongPressImage', 'https://img.example/a.jpg']]);
});

test('the address falls back to data-src', () => {
  const p = page();
  p.inject();
  p.touch('touchstart', 'lazy', [[1, 1]]);
  p.advance(450);
  assert.deepEqual(p.calls, [['vokraLongPressImage', 'https://img.example/lazy.jpg']]);
});

test('a move of more than 10 pixels or an early end hands nothing over', () => {
  const cases = [
    ['right', (p) => p.touch('touchmove', 'img', [[111, 100]])],
    ['up', (p) => p.touch('touchmove', 'img', [[100, 89]])],
    ['end', (p) => p.touch('touchend', 'img', [])],
    ['cancel', (p) => p.touch('touchcancel', 'img', [])],
  ];
  for (const [name, act] of cases) {
    const p = page();
    p.inject();
    p.touch('touchstart', 'img', [[100, 100]]);
    p.advance(300);
    act(p);
    p.advance(1000);
    assert.deepEqual(p.calls, [], name);
  }
});

test('two fingers never start the timer', () => {
  const p = page();
  p.inject();
  p.touch('touchstart', 'img', [[100, 100], [200, 200]]);
  assert.equal(p.pending(), 0);
  p.advance(1000);
  assert.deepEqual(p.calls, []);
});

test('a second injection installs the listeners once', () => {
  const p = page();
  p.inject();
  p.inject();
  assert.equal(p.w.__vokra_longpress_installed, true);
  p.touch('touchstart', 'img', [[100, 100]]);
  assert.equal(p.pending(), 1, 'one timer, not two');
  p.advance(450);
  assert.equal(p.calls.length, 1);
});

test('without the host bridge a long press calls nothing and fails nothing', () => {
  const p = page();
  delete p.w.vokraBridge;
  p.inject();
  p.touch('touchstart', 'img', [[100, 100]]);
  p.advance(450);
  assert.equal(p.pending(), 0);
});
