// Link clicks that would open a new window (target "_blank", Ctrl or Shift held) become a request
// to the opener module instead, and the page stays as it is. Registered on the window for the
// bubbling phase, so the page's own handlers run first and may cancel the click. Middle clicks
// are the frame guard's (frame_guard.js): they never follow a link, in any frame.
(function () {
  function opensNewWindow(event, link) {
    return event.button === 0 && (link.target === '_blank' || event.ctrlKey || event.shiftKey);
  }

  function onLinkClick(event) {
    if (event.defaultPrevented || event.metaKey || event.altKey) {
      return;
    }
    const link = event.composedPath().find(function (target) {
      return target instanceof Node && target.nodeName.toUpperCase() === 'A';
    });
    if (!link || !link.href || !opensNewWindow(event, link)) {
      return;
    }
    // An href that is not a URL throws here, before anything is cancelled.
    const url = new URL(link.href);
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) {
      return;
    }
    event.preventDefault();
    // The answer is not awaited; a refusal leaves the page as it was.
    window.__TESSARYN_INTERNALS__
      .invoke('plugin:opener|open_url', { url: url.href })
      .catch(function () {});
  }

  window.addEventListener('click', onLinkClick);
})();
