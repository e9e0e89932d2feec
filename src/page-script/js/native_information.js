// The native-information object, for top-level pages of the workspace host,
// of every subdomain of the product domain and of the shell's own origin.
// An ordinary assignment: the object is frozen, but the page may replace it.
if (window.top === window &&
    (location.hostname === $WORKSPACE_HOST$ ||
     location.hostname.endsWith("." + $PRODUCT_DOMAIN$) ||
     location.hostname === $EMBEDDED_PAGE_HOST$ ||
     location.protocol === $EMBEDDED_PAGE_PROTOCOL$)) {
  window.__QUILLON_NATIVE__ = Object.freeze($NATIVE_INFORMATION$);
}
