// Registers a listener of an event in the page: the shell fills in the event's name, the
// listener's id and the id of the page callback that the listener runs.
(function () {
  const listeners = window.__TESSARYN_EVENT_LISTENERS__;
  const event = __TESSARYN_TEMPLATE_EVENT__;
  if (!listeners[event]) {
    listeners[event] = Object.create(null);
  }
  listeners[event][__TESSARYN_TEMPLATE_LISTENER_ID__] = {
    handlerId: __TESSARYN_TEMPLATE_HANDLER_ID__,
  };
})();
