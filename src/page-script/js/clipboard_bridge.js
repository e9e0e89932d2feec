// The clipboard bridge, for top-level pages of exactly the workspace origin.
// The functions check nothing: the access policy and the commands decide
// whether a call may touch the clipboard. The property can be neither
// written nor reconfigured, so the page keeps the one object it was given.
if (window.top === window && location.origin === $WORKSPACE_ORIGIN$) {
  (function () {
    var invokeName = $INVOKE_FUNCTION$;
    var readCommand = $CLIPBOARD_READ$;
    var writeCommand = $CLIPBOARD_WRITE$;
    // The longest Base64 text of a PNG the program takes.
    var maxPngBase64Chars = $MAX_PNG_BASE64_CHARS$;

    // Captured before the page's own scripts run. An engine without
    // Uint8Array.fromBase64 sends every payload as JSON.
    var fromBase64 = typeof Uint8Array.fromBase64 === "function" ? Uint8Array.fromBase64 : null;
    var apply = Reflect.apply;
    var ownKeys = Reflect.ownKeys;
    var getPrototypeOf = Object.getPrototypeOf;
    var ownProperty = Object.getOwnPropertyDescriptor;
    var objectPrototype = Object.prototype;
    var lengthOf = ownProperty(getPrototypeOf(Uint8Array.prototype), "length").get;
    var charCodeAt = String.prototype.charCodeAt;
    var equalsSign = 61;
    // A prototype-less options object: a page cannot slip an alphabet in.
    var strictBase64 = Object.freeze({ __proto__: null, alphabet: "base64", lastChunkHandling: "strict" });

    // The value of `payload`'s own enumerable data property `key`, or
    // nothing.
    function dataProperty(payload, key) {
      var property = ownProperty(payload, key);
      if (property === undefined || !property.enumerable || !("value" in property)) return undefined;
      return property.value;
    }

    // The PNG file's bytes when `payload` is exactly {kind: "image", png}
    // with `png` Base64 that the program would take as it is (standard
    // alphabet, padded, no white space, no stray bits, within the limit);
    // else null, and the payload goes as JSON, as any other does, so that
    // the program makes the same checks in the same order and the page gets
    // the same answers either way.
    function plainImageBytes(payload) {
      if (fromBase64 === null || payload === null || typeof payload !== "object") return null;
      if (getPrototypeOf(payload) !== objectPrototype) return null;
      // JSON.stringify would call a toJSON found on the arguments or on
      // the payload through Object.prototype.
      if (ownProperty(objectPrototype, "toJSON") !== undefined) return null;
      var keys = ownKeys(payload);
      if (keys.length !== 2) return null;
      if (dataProperty(payload, "kind") !== "image") return null;
      var png = dataProperty(payload, "png");
      if (typeof png !== "string" || png.length % 4 !== 0 || png.length > maxPngBase64Chars) return null;
      var bytes;
      try {
        bytes = fromBase64(png, strictBase64);
      } catch (error) {
        return null;
      }
      var padding = 0;
      if (png.length > 0 && apply(charCodeAt, png, [png.length - 1]) === equalsSign) padding++;
      if (png.length > 1 && apply(charCodeAt, png, [png.length - 2]) === equalsSign) padding++;
      // The decoder skips white space, which the program refuses.
      if (apply(lengthOf, bytes, []) !== (png.length / 4) * 3 - padding) return null;
      return bytes;
    }

    var bridge = Object.freeze({
      version: 1,
      read: function read() {
        return window[invokeName](readCommand);
      },
      write: function write(payload) {
        var bytes = plainImageBytes(payload);
        if (bytes !== null) return window[invokeName](writeCommand, { payload: { kind: "image" } }, bytes);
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
