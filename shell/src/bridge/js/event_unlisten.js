// Removes a listener of an event from the page, and the page callback that it ran: the shell
// fills in the event's name and the listener's id.
(function () {
  const event = __TESSARYN_TEMPLATE_EVENT__;
  const id = __TESSARYN_TEMPLATE_LISTENER_ID__;
  window.__TESSARYN_EVENT_MODULE__.unregisterListener(event, id);
  const listeners = window.__TESSARYN_EVENT_LISTENERS__[event];
  if (listeners) {
    delete listeners[id];
  }
})();
