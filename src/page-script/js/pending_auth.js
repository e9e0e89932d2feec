// The pending sign-in result of this launch, for top-level pages of the
// product domain and its subdomains, by the sign-in module's own rule.
if ($PRODUCT_PAGE$) {
$PENDING_AUTH_SCRIPT$
}
