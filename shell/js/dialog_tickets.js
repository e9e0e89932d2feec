// The ticket side of page_dialogs.js, in a script world of the program's
// own in every frame: the page can neither reach this script nor hold its
// request back with a content security policy. The engine writes the
// request's Origin header for this document, which is all the program goes
// by; the page may ask for tickets too, but only ever for its own origin.
(() => {
  'use strict';
  const endpoint = $TICKET_ENDPOINT$;

  window.addEventListener('quillon-dialog-ticket', (event) => {
    const carrier = event.relatedTarget;
    if (!(carrier instanceof Element) || carrier.isConnected) return;
    try {
      // Synchronous, because the dialog follows at once and must carry it;
      // the program answers at once, without waiting for anything.
      const request = new XMLHttpRequest();
      request.open('POST', endpoint, false);
      request.send();
      if (request.status === 200) carrier.setAttribute('data-ticket', request.responseText);
    } catch (error) {
      // No ticket: the dialog says that an embedded page asks.
    }
  }, true);
})();
