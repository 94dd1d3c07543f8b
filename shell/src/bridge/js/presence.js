// Tells page scripts that they run inside Tessaryn, and creates the object that holds the
// bridge's internals (the later scripts add their members to it).
if (!Object.prototype.hasOwnProperty.call(window, '__TESSARYN_PRESENT__')) {
  Object.defineProperty(window, '__TESSARYN_PRESENT__', { value: true });
}
if (!Object.prototype.hasOwnProperty.call(window, '__TESSARYN_INTERNALS__')) {
  // Every member is read-only: a page cannot swap the modules' values for its own.
  Object.defineProperty(window, '__TESSARYN_INTERNALS__', {
    value: Object.defineProperty({}, 'plugins', { value: {} }),
  });
}
