// The demo session page: buttons for the shell's clipboard bridge, the
// sign-in hand-off and the update check. Every outcome is shown on the page
// and also reported to the test world's server (kind "demo"), so a test or a
// person watching the server log sees the same thing.
(function () {
  'use strict';

  var $ = function (id) { return document.getElementById(id); };
  var report = window.worldReport || function () {};

  function show(id, text, state) {
    var el = $(id);
    el.textContent = text;
    el.className = 'status' + (state ? ' ' + state : '');
  }

  function describeError(err) {
    if (typeof err === 'string') return err;
    if (err && err.message) return err.message;
    return String(err);
  }

  // ---- Native information ------------------------------------------------
  var native = window.__QUILLON_NATIVE__;
  if (native) {
    show('native-status', 'Running inside the Quillon desktop shell, version ' + native.version + '.', 'ok');
    $('native-info').textContent = JSON.stringify(native, null, 1);
  } else {
    show('native-status', 'Not running inside the Quillon desktop shell (no __QUILLON_NATIVE__).', 'error');
  }

  // ---- Clipboard -----------------------------------------------------------
  function clipboard() {
    var c = window.__QUILLON_CLIPBOARD__;
    if (!c) throw new Error('The clipboard bridge is not available on this page.');
    return c;
  }

  var ACTION_NAMES = {'write-text': 'Copying text', 'write-image': 'Copying the image', 'read': 'Pasting'};

  function runClipboard(action, job) {
    show('clipboard-status', ACTION_NAMES[action] + '…');
    Promise.resolve().then(job).then(function (result) {
      report({kind: 'demo', action: action, ok: true, result: result === undefined ? null : result});
      return result;
    }, function (err) {
      var message = describeError(err);
      show('clipboard-status', ACTION_NAMES[action] + ' failed: ' + message, 'error');
      report({kind: 'demo', action: action, ok: false, error: message});
      throw err;
    }).catch(function () {});
  }

  $('write-text').addEventListener('click', function () {
    var text = $('clip-text').value;
    runClipboard('write-text', function () {
      return clipboard().write({kind: 'text', text: text}).then(function (r) {
        show('clipboard-status', 'Copied ' + text.length + ' characters of text.', 'ok');
        return r;
      });
    });
  });

  function drawImage() {
    var canvas = $('image-source');
    var g = canvas.getContext('2d');
    var gradient = g.createLinearGradient(0, 0, canvas.width, canvas.height);
    gradient.addColorStop(0, '#2c5282');
    gradient.addColorStop(1, '#48bb78');
    g.fillStyle = gradient;
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = '#ffffff';
    g.font = '18px sans-serif';
    g.fillText('Quillon', 16, 40);
    g.font = '12px sans-serif';
    g.fillText(new Date().toISOString(), 16, 70);
    return new Promise(function (resolve, reject) {
      canvas.toBlob(function (blob) {
        if (!blob) { reject(new Error('The canvas gave no PNG.')); return; }
        var reader = new FileReader();
        reader.onload = function () { resolve(String(reader.result).split(',', 2)[1]); };
        reader.onerror = function () { reject(reader.error); };
        reader.readAsDataURL(blob);
      }, 'image/png');
    });
  }

  $('write-image').addEventListener('click', function () {
    runClipboard('write-image', function () {
      return drawImage().then(function (png) {
        return clipboard().write({kind: 'image', png: png}).then(function (r) {
          show('clipboard-status', 'Copied a ' + $('image-source').width + '×' +
              $('image-source').height + ' PNG image.', 'ok');
          return r;
        });
      });
    });
  });

  $('read-clipboard').addEventListener('click', function () {
    runClipboard('read', function () {
      return clipboard().read().then(function (payload) {
        var out = $('clipboard-result');
        out.textContent = '';
        if (payload && payload.kind === 'text') {
          var pre = document.createElement('pre');
          pre.textContent = payload.text;
          out.appendChild(pre);
          show('clipboard-status', 'Pasted text (' + payload.text.length + ' characters).', 'ok');
          return {kind: 'text', text: payload.text};
        }
        if (payload && payload.kind === 'image') {
          var img = document.createElement('img');
          img.alt = 'Image from the clipboard';
          img.src = 'data:image/png;base64,' + payload.png;
          out.appendChild(img);
          show('clipboard-status', 'Pasted a PNG image (' + payload.png.length + ' Base64 characters).', 'ok');
          return {kind: 'image', pngLength: payload.png.length};
        }
        show('clipboard-status', 'The clipboard answered: ' + JSON.stringify(payload), 'ok');
        return payload === undefined ? null : payload;
      });
    });
  });

  // ---- Sign-in -------------------------------------------------------------
  function showPendingAuth(source) {
    var pending = window.__QUILLON_PENDING_AUTH__;
    if (pending === undefined) return;
    $('auth-info').textContent = JSON.stringify(pending);
    if (pending && pending.code) {
      show('auth-status', 'Signed in: the shell handed over the code ' + pending.code + '.', 'ok');
    } else if (pending && pending.error) {
      show('auth-status', 'Sign-in failed: ' + pending.error + '.', 'error');
    }
    var item = document.createElement('li');
    item.textContent = new Date().toLocaleTimeString() + ' ' + source + ': ' + JSON.stringify(pending);
    $('auth-events').appendChild(item);
    report({kind: 'demo', action: 'pending-auth', source: source, pendingAuth: pending});
  }

  showPendingAuth('at load');
  window.addEventListener('quillon:native-auth', function () { showPendingAuth('event'); });

  $('sign-in').addEventListener('click', function () {
    show('auth-status', 'Opening the sign-in page in the system browser…');
    location.href = '/api/auth/supabase/native-start?scheme=quillon';
  });

  // ---- The tour ------------------------------------------------------------
  // With ?tour=1 (the run command on a virtual display) the page tries each
  // feature once by itself, so the screenshot shows what works. It runs once
  // per browsing session, so a sign-in that reloads the page cannot loop.
  function clickAndWait(id, action) {
    return new Promise(function (resolve) {
      var before = $('clipboard-status').textContent;
      $(id).click();
      var waited = 0;
      var timer = setInterval(function () {
        var now = $('clipboard-status').textContent;
        waited += 100;
        if ((now !== before && !/…$/.test(now)) || waited > 10000) {
          clearInterval(timer);
          resolve(action);
        }
      }, 100);
    });
  }

  function runTour() {
    $('clip-text').value = 'Copied by the demo tour at ' + new Date().toLocaleTimeString();
    clickAndWait('write-text', 'write-text')
      .then(function () { return clickAndWait('read-clipboard', 'read'); })
      .then(function () {
        var signIn = Boolean(native && native.authScheme);
        report({kind: 'demo', action: 'tour-done', signIn: signIn});
        if (signIn) $('sign-in').click();
      });
  }

  var tourWanted = new URLSearchParams(location.search).get('tour') === '1';
  var tourDone = false;
  try {
    tourDone = sessionStorage.getItem('qu_demo_tour') === '1';
    sessionStorage.setItem('qu_demo_tour', '1');
  } catch (_) {}
  if (tourWanted && !tourDone) setTimeout(runTour, 300);

  // ---- Updates -------------------------------------------------------------
  $('check-updates').addEventListener('click', function () {
    if (!native || !native.checkUrl) {
      show('update-status', 'Only the desktop shell can check for updates.', 'error');
      return;
    }
    show('update-status', 'Asked the shell to check for updates.', 'ok');
    location.href = native.checkUrl;
  });
})();
