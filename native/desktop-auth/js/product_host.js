(function (host) {
  // The product-host rule: "domain" for the product domain itself,
  // "subdomain" for one of its subdomains, trailing dots aside, and "" for
  // any other host; a host that starts with a dot is no subdomain. The URL
  // parser gives hosts in lower case, and the domain is filled in so. Only
  // indexing and comparisons: when a sign-in result is delivered, the
  // page's own scripts have run and may have replaced String's methods.
  var domain = $PRODUCT_DOMAIN$;
  var end = host.length;
  while (end > 0 && host[end - 1] === ".") end -= 1;
  var start = end - domain.length;
  if (start < 0) return "";
  for (var i = 0; i < domain.length; i += 1) {
    if (host[start + i] !== domain[i]) return "";
  }
  if (start === 0) return "domain";
  return start > 1 && host[start - 1] === "." && host[0] !== "." ? "subdomain" : "";
})
