// Removal of an event listener's page callback; the shell runs it when a page stops listening.
if (!Object.prototype.hasOwnProperty.call(window, '__TESSARYN_EVENT_MODULE__')) {
  Object.defineProperty(window, '__TESSARYN_EVENT_MODULE__', {
    value: Object.freeze({
      unregisterListener: function (event, eventId) {
        const listeners = window.__TESSARYN_EVENT_LISTENERS__[event];
        const listener = listeners && listeners[eventId];
        if (listener) {
          window.__TESSARYN_INTERNALS__.unregisterCallback(listener.handlerId);
        }
      },
    }),
  });
}
