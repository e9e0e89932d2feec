if ($PRODUCT_PAGE$) { window.__QUILLON_PENDING_AUTH__ = $PENDING_AUTH$; window.dispatchEvent(new CustomEvent('quillon:native-auth')); }
