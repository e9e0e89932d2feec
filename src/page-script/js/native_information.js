// The native-information object, for top-level pages of the workspace host,
// of every subdomain of the product domain (by the sign-in module's
// product-host rule) and of the shell's own origin. An ordinary assignment:
// the object is frozen, but the page may replace it.
if (window.top === window &&
    (location.hostname === $WORKSPACE_HOST$ ||
     $PRODUCT_HOST$(location.hostname) === "subdomain" ||
     location.hostname === $EMBEDDED_PAGE_HOST$ ||
     location.protocol === $EMBEDDED_PAGE_PROTOCOL$)) {
  window.__QUILLON_NATIVE__ = Object.freeze($NATIVE_INFORMATION$);
}
