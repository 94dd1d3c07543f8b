// The labels of the window and the web view that show this page.
(function () {
  const internals = window.__TESSARYN_INTERNALS__;
  if (!Object.prototype.hasOwnProperty.call(internals, 'metadata')) {
    Object.defineProperty(internals, 'metadata', {
      value: Object.freeze({
        currentWindow: Object.freeze({ label: __TESSARYN_TEMPLATE_WINDOW_LABEL__ }),
        currentWebview: Object.freeze({ label: __TESSARYN_TEMPLATE_WEBVIEW_LABEL__ }),
      }),
    });
  }
})();
