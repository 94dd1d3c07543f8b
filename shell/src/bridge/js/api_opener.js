// Page API member `opener`: the opener module's commands.
(function () {
  const api = window.__TESSARYN__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'opener')) {
    return;
  }
  const internals = window.__TESSARYN_INTERNALS__;

  Object.defineProperty(api, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url, openWith) {
        return internals.invoke('plugin:opener|open_url', { url: url, with: openWith });
      },
      openPath: function (path, openWith) {
        return internals.invoke('plugin:opener|open_path', { path: path, with: openWith });
      },
      revealItemInDir: function (path) {
        return internals.invoke('plugin:opener|reveal_item_in_dir', { path: path });
      },
    }),
  });
})();
