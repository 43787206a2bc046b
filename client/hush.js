// Put at the top of every page that a place shows inside the client's frames. Such a page is
// the place's own code: it stays quiet and keeps its hands off the machine's devices until the
// client, its parent window, hands them over. Sound is held back until the parent posts a
// message with `loud` set; camera, microphone, screen capture, MIDI, full screen and location
// are refused until it posts one with `handed` set. The script announces itself with a message
// whose `told` member is "?", so the parent knows the page is listening.
(() => {
  'use strict';
  if (window.parent === window) return;

  let loud = false;
  let handed = false;
  const heldMedia = new Set();
  const contexts = new Set();

  const refusal = (what) =>
    new DOMException(what + ' is not handed to this page yet', 'NotAllowedError');

  // Media elements: a play asked for before sound is allowed is remembered and refused; one
  // that starts on its own (autoplay) is paused at once.
  const media = window.HTMLMediaElement && HTMLMediaElement.prototype;
  if (media) {
    const play = media.play;
    media.play = function () {
      if (loud) return play.call(this);
      heldMedia.add(this);
      return Promise.reject(refusal('Sound'));
    };
    document.addEventListener(
      'play',
      (e) => {
        if (loud || !(e.target instanceof HTMLMediaElement)) return;
        heldMedia.add(e.target);
        e.target.pause();
      },
      true,
    );
  }

  // Audio contexts start suspended and stay so; resume() waits for sound to be allowed.
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Base = window[name];
    if (typeof Base !== 'function') continue;
    const resume = Base.prototype.resume;
    const Held = class extends Base {
      constructor(...args) {
        super(...args);
        contexts.add(this);
        if (!loud) this.suspend().catch(() => {});
      }
      resume() {
        if (loud) return resume.call(this);
        return new Promise((done) => {
          this.__hushWaiting = (this.__hushWaiting || []).concat(done);
        });
      }
    };
    Object.defineProperty(window, name, { value: Held, writable: true, configurable: true });
  }

  const untilHanded = (owner, name, what) => {
    const f = owner && owner[name];
    if (typeof f !== 'function') return;
    owner[name] = function (...args) {
      if (handed) return f.apply(this, args);
      return Promise.reject(refusal(what));
    };
  };
  const devices = navigator.mediaDevices;
  if (devices) {
    // Patched on the object itself: MediaDevices.prototype is shared with nothing else here.
    untilHanded(devices, 'getUserMedia', 'The camera and microphone');
    untilHanded(devices, 'getDisplayMedia', 'Screen capture');
  }
  untilHanded(navigator, 'getUserMedia', 'The camera and microphone');
  untilHanded(navigator, 'requestMIDIAccess', 'MIDI');
  untilHanded(window.Element && Element.prototype, 'requestFullscreen', 'Full screen');
  untilHanded(window.Element && Element.prototype, 'webkitRequestFullscreen', 'Full screen');

  const geo = navigator.geolocation;
  if (geo) {
    for (const name of ['getCurrentPosition', 'watchPosition']) {
      const f = geo[name];
      if (typeof f !== 'function') continue;
      geo[name] = function (ok, fail, options) {
        if (handed) return f.call(this, ok, fail, options);
        // PERMISSION_DENIED, as a browser reports a refused location.
        if (typeof fail === 'function') {
          setTimeout(() => fail({ code: 1, message: 'Location is not handed to this page yet' }));
        }
        return 0;
      };
    }
  }

  const becomeLoud = () => {
    if (loud) return;
    loud = true;
    for (const el of heldMedia) {
      if (el.isConnected) el.play().catch(() => {});
    }
    heldMedia.clear();
    for (const ctx of contexts) {
      const waiting = ctx.__hushWaiting || [];
      delete ctx.__hushWaiting;
      if (ctx.state !== 'closed') {
        ctx.resume().then(() => waiting.forEach((done) => done()), () => {});
      }
    }
  };

  window.addEventListener('message', (e) => {
    // Only the client that holds this frame may hand things over.
    if (e.source !== window.parent) return;
    const d = e.data;
    if (!d || typeof d !== 'object') return;
    if (d.loud) becomeLoud();
    if (d.handed) handed = true;
  });

  window.parent.postMessage({ told: '?' }, '*');
})();
