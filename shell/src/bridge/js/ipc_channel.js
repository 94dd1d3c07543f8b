// The native message channel: `ipc.postMessage(text)` hands a text to the shell's script message
// handler "ipc". Frozen and defined once, so no page script can replace it.
if (!Object.prototype.hasOwnProperty.call(window, 'ipc')) {
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        window.webkit.messageHandlers.ipc.postMessage(message);
      },
    }),
  });
}
