// The pending sign-in result of this launch, for top-level pages of the
// product domain and its subdomains.
if (window.top === window &&
    (location.hostname === $PRODUCT_DOMAIN$ || location.hostname.endsWith("." + $PRODUCT_DOMAIN$))) {
$PENDING_AUTH_SCRIPT$
}
