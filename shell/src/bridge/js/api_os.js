// Page API member `os`: the facts of the OS information object, and the os module's commands.
(function () {
  const api = window.__TESSARYN__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'os')) {
    return;
  }
  const internals = window.__TESSARYN_INTERNALS__;
  const facts = window.__TESSARYN_OS__ || {};

  function fact(name) {
    return function () {
      return facts[name];
    };
  }

  Object.defineProperty(api, 'os', {
    enumerable: true,
    value: Object.freeze({
      eol: fact('eol'),
      type: fact('os_type'),
      platform: fact('platform'),
      family: fact('family'),
      version: fact('version'),
      arch: fact('arch'),
      exeExtension: fact('exe_extension'),
      hostname: function () {
        return internals.invoke('plugin:os|hostname');
      },
      locale: function () {
        return internals.invoke('plugin:os|locale');
      },
    }),
  });
})();
