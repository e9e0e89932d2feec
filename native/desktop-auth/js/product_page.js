(window.top === window && (function (host, domain) {
  // The product-host rule: the product domain itself or one of its
  // subdomains, trailing dots aside. The URL parser gives hosts in lower
  // case. Only indexing and comparisons: when a result is delivered, the
  // page's own scripts have run and may have replaced String's methods.
  var end = host.length;
  while (end > 0 && host[end - 1] === ".") end -= 1;
  var start = end - domain.length;
  if (start < 0) return false;
  for (var i = 0; i < domain.length; i += 1) {
    if (host[start + i] !== domain[i]) return false;
  }
  return start === 0 || (start > 1 && host[start - 1] === "." && host[0] !== ".");
})(location.hostname, $PRODUCT_DOMAIN$))
