// The clipboard bridge, for top-level pages of exactly the workspace origin.
// The functions check nothing: the access policy and the commands decide
// whether a call may touch the clipboard. The property can be neither
// written nor reconfigured, so the page keeps the one object it was given.
if (window.top === window && location.origin === $WORKSPACE_ORIGIN$) {
  (function () {
    var invokeName = $INVOKE_FUNCTION$;
    var readCommand = $CLIPBOARD_READ$;
    var writeCommand = $CLIPBOARD_WRITE$;
    var bridge = Object.freeze({
      version: 1,
      read: function read() {
        return window[invokeName](readCommand);
      },
      write: function write(payload) {
        return window[invokeName](writeCommand, { payload: payload });
      },
    });
    Object.defineProperty(window, "__QUILLON_CLIPBOARD__", {
      value: bridge,
      writable: false,
      configurable: false,
      enumerable: false,
    });
  })();
}
