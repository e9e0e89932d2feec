// Every frame's alert, confirm and prompt, as the page calls them: each
// first takes a ticket from the program and puts it, between two U+FDD0
// marks, in front of the page's message, so that the program can say which
// frame asks (shell/include/shell/dialog_asker.hpp). The ticket request
// itself is made by dialog_tickets.js in a script world of its own, out of
// the page's reach and its content security policy; the two meet through
// one event, dispatched here and answered there before dispatchEvent
// returns, with a detached element that carries the ticket back.
(() => {
  'use strict';

  // Captured before the page's own scripts run, so that a page replacing
  // these cannot change how a ticket is asked for or read.
  const apply = Reflect.apply;
  const createElement = Document.prototype.createElement;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const getAttribute = Element.prototype.getAttribute;
  const MouseEventCtor = MouseEvent;
  const doc = document;
  const win = window;

  const mark = '\uFDD0';

  // A ticket for this document's next dialog, or '' when there is none: the
  // program then shows the dialog as coming from a page it cannot tell.
  function ticket() {
    const carrier = apply(createElement, doc, ['span']);
    apply(dispatchEvent, win, [new MouseEventCtor('quillon-dialog-ticket', {relatedTarget: carrier})]);
    return apply(getAttribute, carrier, ['data-ticket']) || '';
  }

  // The message converted as the engine's own functions convert it.
  const marked = (message) => mark + ticket() + mark + `${message}`;

  const originals = {alert: win.alert, confirm: win.confirm, prompt: win.prompt};
  const replacements = {
    alert(...args) {
      return apply(originals.alert, win, [marked(args.length === 0 ? '' : args[0])]);
    },
    confirm(message = '') {
      return apply(originals.confirm, win, [marked(message)]);
    },
    prompt(message = '', defaultText = '') {
      return apply(originals.prompt, win, [marked(message), `${defaultText}`]);
    },
  };
  for (const name of ['alert', 'confirm', 'prompt']) {
    if (typeof originals[name] !== 'function') continue;
    // As the engine defines them: a page may still replace its own.
    Object.defineProperty(win, name, {value: replacements[name], writable: true, enumerable: true, configurable: true});
  }
})();
