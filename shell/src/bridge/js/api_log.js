// Page API member `log`: records through the log module.
(function () {
  const api = window.__TESSARYN__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'log')) {
    return;
  }
  const internals = window.__TESSARYN_INTERNALS__;

  function writer(level) {
    return function (message, options) {
      return internals.invoke('plugin:log|log', {
        level: level,
        message: String(message),
        file: options && options.file,
        line: options && options.line,
        keyValues: options && options.keyValues,
      });
    };
  }

  Object.defineProperty(api, 'log', {
    enumerable: true,
    value: Object.freeze({
      error: writer('error'),
      warn: writer('warn'),
      info: writer('info'),
      debug: writer('debug'),
      trace: writer('trace'),
    }),
  });
})();
