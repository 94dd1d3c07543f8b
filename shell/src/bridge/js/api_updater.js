// Page API member `updater`: the updater module's commands.
(function () {
  const api = window.__TESSARYN__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'updater')) {
    return;
  }
  const internals = window.__TESSARYN_INTERNALS__;

  Object.defineProperty(api, 'updater', {
    enumerable: true,
    value: Object.freeze({
      check: function (options) {
        return internals.invoke('plugin:updater|check', options || {});
      },
      download: function (rid, options) {
        return internals.invoke('plugin:updater|download', Object.assign({ rid: rid }, options));
      },
      install: function (rid) {
        return internals.invoke('plugin:updater|install', { rid: rid });
      },
      downloadAndInstall: function (rid, options) {
        return internals.invoke(
          'plugin:updater|download_and_install',
          Object.assign({ rid: rid }, options)
        );
      },
    }),
  });
})();
