// The page side of the command bridge: the invoke function,
// window[invokeName](command, args, attachment), sends one page command to
// the program and returns a promise of its answer. The attachment, a
// Uint8Array, is optional: its bytes follow the arguments' JSON text in the
// request's body, and the address says how many they are. The program
// learns which document called from the request's Origin header, which the
// web engine writes; nothing this script sends can claim more. The program
// fills in the function's name, the bridge's address and its limit from the
// constants it checks requests with (shell_config/names.hpp,
// shell/bridge.hpp).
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
  const Uint8ArrayCtor = Uint8Array;
  const typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const lengthOf = Object.getOwnPropertyDescriptor(typedArrayPrototype, 'length').get;
  const typedArrayName = Object.getOwnPropertyDescriptor(typedArrayPrototype, Symbol.toStringTag).get;
  const setBytes = typedArrayPrototype.set;
  const utf8 = new TextEncoder();
  const encodeUtf8 = TextEncoder.prototype.encode;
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

  // The body of a request with an attachment: the JSON text's UTF-8 bytes,
  // then the attachment's, in one array (a Blob might take a detour through
  // the engine's blob store).
  const withAttachment = (name, json, attachment) => {
    if (apply(typedArrayName, attachment, []) !== 'Uint8Array') throw `invalid attachment for command ${name}`;
    const text = apply(encodeUtf8, utf8, [json]);
    const textBytes = apply(lengthOf, text, []);
    const attachedBytes = apply(lengthOf, attachment, []);
    if (textBytes + attachedBytes > maxBodyBytes) throw "the command's arguments are too large";
    const body = new Uint8ArrayCtor(textBytes + attachedBytes);
    apply(setBytes, body, [text, 0]);
    apply(setBytes, body, [attachment, textBytes]);
    return {body, query: `?attachment=${attachedBytes}`};
  };

  async function invoke(command, args, attachment) {
    const name = String(command);
    const json = stringify(args === undefined ? {} : args);
    if (typeof json !== 'string') throw `invalid args for command ${name}`;
    let body = json;
    let query = '';
    if (attachment === undefined) {
      if (json.length > maxBodyBytes) throw "the command's arguments are too large";
    } else {
      ({body, query} = withAttachment(name, json, attachment));
    }
    let text;
    try {
      const response = await send(endpoint + encode(name) + query, {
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
    value: (command, args, attachment) => new PromiseCtor((resolve, reject) => {
      invoke(command, args, attachment).then(resolve, reject);
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
