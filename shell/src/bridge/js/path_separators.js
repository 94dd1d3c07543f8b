// Path separators of this system, for the page API's path functions.
const plugins = window.__TESSARYN_INTERNALS__.plugins;
if (!Object.prototype.hasOwnProperty.call(plugins, 'path')) {
  Object.defineProperty(plugins, 'path', { value: Object.freeze({ sep: '/', delimiter: ':' }) });
}
