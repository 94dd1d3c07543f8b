// The core of the bridge: the messaging pattern, the dispatcher, callbacks, invoke and the
// delivery of events to the page's listeners.
(function () {
  const internals = window.__TESSARYN_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'invoke')) {
    return;
  }
  const osName = __TESSARYN_TEMPLATE_OS_NAME__;
  const schemeWord = __TESSARYN_TEMPLATE_SCHEME_WORD__;
  const freezePrototype = __TESSARYN_TEMPLATE_FREEZE_PROTOTYPE__;
  const patternWord = __TESSARYN_TEMPLATE_PATTERN__;

  function define(target, name, value) {
    if (!Object.prototype.hasOwnProperty.call(target, name)) {
      Object.defineProperty(target, name, { value: value });
    }
  }

  function deepFreeze(object) {
    Object.values(object).forEach(function (value) {
      if (value !== null && typeof value === 'object') {
        deepFreeze(value);
      }
    });
    return Object.freeze(object);
  }

  if (freezePrototype) {
    Object.freeze(Object.prototype);
  }

  define(internals, 'pattern', deepFreeze({ pattern: patternWord }));

  // With the direct pattern every message goes straight to the transport.
  define(internals, 'ipc', function (message) {
    if (internals.pattern.pattern === 'direct') {
      internals.postMessage(message);
    } else {
      console.error('Tessaryn: unknown messaging pattern ' + String(internals.pattern.pattern));
    }
  });

  define(internals, 'convertFileSrc', function (filePath, protocol) {
    const scheme = protocol === undefined ? 'asset' : protocol;
    const path = encodeURIComponent(filePath);
    if (osName === 'windows' || osName === 'android') {
      return schemeWord + '://' + scheme + '.localhost/' + path;
    }
    return scheme + '://localhost/' + path;
  });

  const callbacks = new Map();

  function newCallbackId() {
    const ids = new Uint32Array(1);
    do {
      window.crypto.getRandomValues(ids);
    } while (callbacks.has(ids[0]));
    return ids[0];
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once) {
    const id = newCallbackId();
    callbacks.set(id, function (data) {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        'Tessaryn: no callback with id ' + id + '; the page was probably reloaded while a call was running.'
      );
    }
  }

  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);

  // Messages made before the dispatcher exists wait here and leave in call order.
  const queue = [];
  let waiting = false;

  function flushWhenReady() {
    if (typeof internals.ipc === 'function') {
      waiting = false;
      queue.splice(0).forEach(function (message) {
        internals.ipc(message);
      });
    } else {
      setTimeout(flushWhenReady, 50);
    }
  }

  define(internals, 'invoke', function (cmd, payload, options) {
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (result) {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback(function (reason) {
        reject(reason);
        unregisterCallback(callback);
      }, true);
      const message = {
        cmd: cmd,
        callback: callback,
        error: error,
        payload: payload === undefined ? {} : payload,
        options: options,
      };
      if (typeof internals.ipc !== 'function') {
        queue.push(message);
        if (!waiting) {
          waiting = true;
          setTimeout(flushWhenReady, 50);
        }
        return;
      }
      try {
        internals.ipc(message);
      } catch (e) {
        // A payload that cannot be sent (for example one that holds itself) settles at once.
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(e);
      }
    });
  });

  // The registry of event listeners: event name -> listener id -> { handlerId }. The shell adds
  // and removes entries when the page starts or stops listening.
  define(window, '__TESSARYN_EVENT_LISTENERS__', Object.create(null));

  define(window, '__TESSARYN_DISPATCH_EVENT__', function (eventData, ids) {
    const listeners = window.__TESSARYN_EVENT_LISTENERS__[eventData.event];
    if (!listeners) {
      return;
    }
    ids.forEach(function (id) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        runCallback(listener.handlerId, eventData);
      }
    });
  });
})();
