// Injected at document start into the main frame of the picture search page, on platforms with an
// in-app web view. A steady one-finger press of 450 ms on a result image hands the image's address
// to the app through the host handler "vokraLongPressImage" of the web view's bridge
// (window.vokraBridge.callHandler). A press that moves more than 10 CSS pixels, or ends first, hands
// over nothing. Installs once per document.
(function () {
  'use strict';
  if (window.__vokra_longpress_installed) return;
  window.__vokra_longpress_installed = true;

  var HOLD_MS = 450;
  var MOVE_PX = 10;
  var timer = null;
  var image = null;
  var startX = 0;
  var startY = 0;

  function cancel() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    image = null;
  }

  function imageOf(target) {
    if (!target || target.nodeType !== 1) return null;
    if (target.tagName === 'IMG') return target;
    return typeof target.closest === 'function' ? target.closest('img') : null;
  }

  function addressOf(img) {
    var candidates = [img.currentSrc, img.src, img.getAttribute('data-src'), img.getAttribute('data-original'),
                      img.getAttribute('src')];
    for (var i = 0; i < candidates.length; i++) {
      if (candidates[i]) return candidates[i];
    }
    return null;
  }

  function fire() {
    var img = image;
    var address = img ? addressOf(img) : null;
    cancel();
    var bridge = window.vokraBridge;
    if (address && bridge && typeof bridge.callHandler === 'function') {
      bridge.callHandler('vokraLongPressImage', address);
    }
  }

  var options = { capture: true, passive: true };

  document.addEventListener('touchstart', function (e) {
    if (!e.touches || e.touches.length !== 1) return;
    var img = imageOf(e.target);
    if (!img) return;
    cancel();
    image = img;
    startX = e.touches[0].clientX;
    startY = e.touches[0].clientY;
    timer = setTimeout(fire, HOLD_MS);
  }, options);

  document.addEventListener('touchmove', function (e) {
    if (timer === null || !e.touches || e.touches.length !== 1) return;
    var t = e.touches[0];
    if (Math.abs(t.clientX - startX) > MOVE_PX || Math.abs(t.clientY - startY) > MOVE_PX) cancel();
  }, options);

  document.addEventListener('touchend', cancel, options);
  document.addEventListener('touchcancel', cancel, options);
})();
