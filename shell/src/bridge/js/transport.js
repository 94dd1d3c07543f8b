// The transport: sends one command message to the shell, by a POST to the ipc scheme while that
// works, and through the native message channel once it has failed in this page.
(function () {
  const internals = window.__TESSARYN_INTERNALS__;
  if (Object.prototype.hasOwnProperty.call(internals, 'postMessage')) {
    return;
  }
  const invokeKey = __TESSARYN_TEMPLATE_INVOKE_KEY__;
  const headerNames = __TESSARYN_TEMPLATE_HEADER_NAMES__;
  const serialize = __TESSARYN_TEMPLATE_SERIALIZE__;
  let customSchemeFailed = false;

  function readBody(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    if (contentType === 'application/json') {
      return response.json();
    }
    if (contentType === 'text/plain') {
      return response.text();
    }
    return response.arrayBuffer();
  }

  function sendByScheme(message) {
    const request = serialize(message.payload);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', request.contentType);
    headers.set(headerNames.callback, String(message.callback));
    headers.set(headerNames.error, String(message.error));
    headers.set(headerNames.invokeKey, invokeKey);
    fetch(internals.convertFileSrc(message.cmd, 'ipc'), {
      method: 'POST',
      body: request.data,
      headers: headers,
    }).then(
      function (response) {
        const callbackId =
          response.headers.get(headerNames.response) === 'ok' ? message.callback : message.error;
        return readBody(response).then(
          function (body) {
            internals.runCallback(callbackId, body);
          },
          function (reason) {
            // An answer that cannot be read still settles the call.
            internals.runCallback(message.error, String(reason));
          }
        );
      },
      function (reason) {
        console.warn(
          'Tessaryn: the ipc scheme request failed; this page uses the message channel from now on.',
          reason
        );
        customSchemeFailed = true;
        sendByChannel(message);
      }
    );
  }

  function sendByChannel(message) {
    const options = Object.assign({}, message.options, { customSchemeFailed: customSchemeFailed });
    const text = serialize({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
      invokeKey: invokeKey,
    }).data;
    window.ipc.postMessage(text);
  }

  Object.defineProperty(internals, 'postMessage', {
    value: function (message) {
      if (customSchemeFailed) {
        sendByChannel(message);
      } else {
        sendByScheme(message);
      }
    },
  });
})();
