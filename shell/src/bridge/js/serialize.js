function (message) {
  // A byte payload goes as it is; everything else as JSON. Only a plain Array of byte numbers
  // counts as bytes: fetch() would turn any other Array into comma-separated text.
  const isByteArray =
    Array.isArray(message) &&
    message.every(function (value) {
      return Number.isInteger(value) && value >= 0 && value <= 255;
    });
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || isByteArray) {
    return {
      contentType: 'application/octet-stream',
      data: isByteArray ? Uint8Array.from(message) : message,
    };
  }
  const data = JSON.stringify(message, function (_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (value !== null && typeof value === 'object' && typeof value.__TESSARYN_TO_IPC__ === 'function') {
      return value.__TESSARYN_TO_IPC__();
    }
    return value;
  });
  return { contentType: 'application/json', data: data };
}
