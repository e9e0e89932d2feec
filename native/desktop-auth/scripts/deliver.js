if (__PRODUCT_PAGE__) { window.__QUILLON_PENDING_AUTH__ = __PENDING_AUTH_JSON__; window.dispatchEvent(new CustomEvent('quillon:native-auth')); }
