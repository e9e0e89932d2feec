try { if (!sessionStorage.getItem('qu_cold_auth')) { sessionStorage.setItem('qu_cold_auth', '1'); window.__QUILLON_PENDING_AUTH__ = $PENDING_AUTH$; } } catch (_) {}
