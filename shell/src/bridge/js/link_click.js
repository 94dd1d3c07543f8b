// Link clicks that would open a new window (target "_blank", or Ctrl or Shift held) become a
// request to the opener module instead. Registered on the window for the bubbling phase, so the
// page's own handlers run first and may cancel the click.
window.addEventListener('click', function (event) {
  if (event.defaultPrevented) {
    return;
  }
  if (event.button !== 0 || event.metaKey || event.altKey) {
    return;
  }
  const link = event.composedPath().find(function (target) {
    return target instanceof Node && target.nodeName.toUpperCase() === 'A';
  });
  if (!link || !link.href) {
    return;
  }
  if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) {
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
});
