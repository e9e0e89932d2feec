// Sends links that would open a new window (target "_blank", or a click with
// Ctrl or Shift held) to the desktop's default handler instead.
(() => {
  'use strict';
  const invoke = window.__QUILLON_INVOKE__;
  if (typeof invoke !== 'function') return;
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  const linkOf = (event) => {
    for (const node of event.composedPath()) {
      if (node && typeof node.tagName === 'string' && node.tagName.toUpperCase() === 'A') return node;
    }
    return null;
  };
  const hrefOf = (link) => {
    if (!link.hasAttribute('href') && !link.hasAttribute('xlink:href')) return null;
    const href = link.href;
    // An SVG link exposes its address as an animated string.
    return typeof href === 'string' ? href : href && href.animVal;
  };

  // Registered on the window in the bubbling phase, so the page's own
  // handlers run first and a click they handled is left alone.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    const href = hrefOf(link);
    if (!href) return;
    const target = link.target && typeof link.target === 'object' ? link.target.animVal : link.target;
    if (!(target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch (error) {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    invoke('link_launch', { url: url.href });
  });
})();
