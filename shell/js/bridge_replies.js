// The bridge's long answers, fetched for invoke.js with their tickets
// (shell/include/shell/held_replies.hpp). This script runs in a script
// world of the program's own in every frame, the one world that has the
// program's handler for them: a page can neither call the handler itself
// nor change what this script tells it. It tells the program the origin of
// the document it runs in, so that a ticket serves only the origin it was
// issued to, in whichever frame it turns up.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[$REPLY_HANDLER$];
  if (!handler) return;

  // invoke.js dispatches the ask on the window with a detached element as
  // its relatedTarget, which both worlds share: the ticket goes in as an
  // attribute, the answer comes back as the element's text, with a mark
  // that it is one, and an event on the element says that it is there.
  window.addEventListener($ASK_EVENT$, (event) => {
    const carrier = event.relatedTarget;
    if (!(carrier instanceof Element) || carrier.isConnected || carrier.hasAttribute('data-taken')) return;
    const ticket = carrier.getAttribute('data-ticket');
    if (ticket === null) return;
    // Marked at once, so the asker knows that an answer will come.
    carrier.setAttribute('data-taken', '');
    const answered = (text) => {
      if (typeof text === 'string') {
        carrier.textContent = text;
        carrier.setAttribute('data-answer', '');
      }
      carrier.dispatchEvent(new Event($ANSWER_EVENT$));
    };
    handler.postMessage({ticket, origin: window.origin}).then(answered, () => answered(undefined));
  }, true);
})();
