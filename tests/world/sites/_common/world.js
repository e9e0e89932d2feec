// Shared by the test world's pages: report(data) POSTs one JSON report to
// the server (tests read them with World.reports()), and every page that
// includes this file reports its load.
(function () {
  function report(data) {
    return fetch('/__report', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify(data),
      keepalive: true,
    }).catch(function () {});
  }
  window.worldReport = report;
  function present(value) {
    return value === undefined ? null : value;
  }
  window.addEventListener('load', function () {
    report({
      kind: 'load',
      href: location.href,
      title: document.title,
      native: present(window.__QUILLON_NATIVE__),
      pendingAuth: present(window.__QUILLON_PENDING_AUTH__),
      hasClipboard: typeof window.__QUILLON_CLIPBOARD__ === 'object' &&
          window.__QUILLON_CLIPBOARD__ !== null,
    });
  });
})();
