// The page side of the command bridge: the invoke function,
// window[invokeName](command, args), sends one page command to the program
// and returns a promise of its answer. The program learns which document
// called from the request's Origin header, which the web engine writes;
// nothing this script sends can claim more. The program fills in the
// function's name, the bridge's address and its limit from the constants
// it checks requests with (shell_config/names.hpp, shell/bridge.hpp).
//
// A long answer comes as a ticket instead, which bridge_replies.js, in the
// program's own script world, turns into the answer in one message
// (shell/held_replies.hpp); the page sees the same values and refusals
// either way.
(() => {
  'use strict';
  const invokeName = $INVOKE_FUNCTION$;
  if (Object.prototype.hasOwnProperty.call(window, invokeName)) return;

  // Captured before the page's own scripts run, so a page that replaces
  // these globals cannot change how its requests are sent or read.
  const send = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const readText = Response.prototype.text;
  const call = Function.prototype.call;
  const encode = encodeURIComponent;
  const PromiseCtor = Promise;
  const apply = Reflect.apply;
  const hasOwn = Object.prototype.hasOwnProperty;
  const createElement = Document.prototype.createElement;
  const setAttribute = Element.prototype.setAttribute;
  const hasAttribute = Element.prototype.hasAttribute;
  const addEventListener = EventTarget.prototype.addEventListener;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const textOf = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent').get;
  const MouseEventCtor = MouseEvent;
  const doc = document;
  const win = window;

  const endpoint = $COMMAND_ENDPOINT$;
  // The program's own limit on a command's JSON text.
  const maxBodyBytes = $MAX_BODY_BYTES$;
  const askEvent = $ASK_EVENT$;
  const answerEvent = $ANSWER_EVENT$;

  // The answer that `ticket` stands for, as the program wrote it. The ask
  // goes to bridge_replies.js through an event on the window, whose
  // relatedTarget, a detached element, carries the ticket there and the
  // answer back; without that script nothing takes the ask, and it fails
  // at once.
  const redeem = (ticket) => new PromiseCtor((resolve, reject) => {
    const carrier = apply(createElement, doc, ['span']);
    apply(setAttribute, carrier, ['data-ticket', ticket]);
    apply(addEventListener, carrier, [answerEvent, () => {
      if (apply(hasAttribute, carrier, ['data-answer'])) resolve(apply(textOf, carrier, []));
      else reject();
    }]);
    apply(dispatchEvent, win, [new MouseEventCtor(askEvent, {relatedTarget: carrier})]);
    if (!apply(hasAttribute, carrier, ['data-taken'])) reject();
  });

  async function invoke(command, args) {
    const name = String(command);
    const body = stringify(args === undefined ? {} : args);
    if (typeof body !== 'string') throw `invalid args for command ${name}`;
    if (body.length > maxBodyBytes) throw "the command's arguments are too large";
    let text;
    try {
      const response = await send(endpoint + encode(name), {
        method: 'POST',
        body,
        cache: 'no-store',
        credentials: 'omit',
      });
      text = await call.call(readText, response);
    } catch (error) {
      throw `the command ${name} could not reach the program`;
    }
    let reply = parse(text);
    if (reply !== null && typeof reply === 'object' && call.call(hasOwn, reply, 'ticket')) {
      try {
        text = await redeem(String(reply.ticket));
      } catch (error) {
        throw `the command ${name} could not reach the program`;
      }
      reply = parse(text);
    }
    if (reply.ok === true) return reply.value;
    throw String(reply.error);
  }

  Object.defineProperty(window, invokeName, {
    value: (command, args) => new PromiseCtor((resolve, reject) => {
      invoke(command, args).then(resolve, reject);
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
