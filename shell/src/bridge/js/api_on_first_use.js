// The global page API, built when a page first reads it. Most pages never do, and building it
// (a few hundred functions and objects) on every page would cost each page's process time and
// memory for nothing. Until then the window holds an accessor in its place; reading it builds the
// API, and from then on the window holds the API as a plain property, as if the core API script
// had assigned it. A page that assigns its own value first keeps that value, and nothing is built.
(function () {
  if (Object.prototype.hasOwnProperty.call(window, '__TESSARYN__')) {
    return;
  }

  function settle(value) {
    Object.defineProperty(window, '__TESSARYN__', {
      value: value,
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }

  // The core API, then its module members, in their order.
  function build() {
    __TESSARYN_TEMPLATE_API_SCRIPTS__
  }

  Object.defineProperty(window, '__TESSARYN__', {
    enumerable: true,
    configurable: true,
    get: function () {
      settle(undefined);
      build();
      return window.__TESSARYN__;
    },
    set: settle,
  });
})();
