// Page API member `store`: key-value stores kept by the store module, addressed by resource id.
(function () {
  const api = window.__TESSARYN__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'store')) {
    return;
  }
  const internals = window.__TESSARYN_INTERNALS__;

  function invoke(command, payload) {
    return internals.invoke('plugin:store|' + command, payload);
  }

  function Store(rid) {
    this.rid = rid;
  }
  Store.prototype.set = function (key, value) {
    return invoke('set', { rid: this.rid, key: key, value: value });
  };
  ['get', 'has', 'delete'].forEach(function (command) {
    Store.prototype[command] = function (key) {
      return invoke(command, { rid: this.rid, key: key });
    };
  });
  ['clear', 'reset', 'keys', 'values', 'entries', 'length', 'reload', 'save'].forEach(function (command) {
    Store.prototype[command] = function () {
      return invoke(command, { rid: this.rid });
    };
  });

  Object.defineProperty(api, 'store', {
    enumerable: true,
    value: Object.freeze({
      Store: Store,
      load: function (path, options) {
        return invoke('load', Object.assign({ path: path }, options)).then(function (rid) {
          return new Store(rid);
        });
      },
      getStore: function (path) {
        return invoke('get_store', { path: path }).then(function (rid) {
          return rid === null ? null : new Store(rid);
        });
      },
    }),
  });
})();
