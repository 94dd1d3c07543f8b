// Facts about the running system, gathered once when the shell started.
if (!Object.prototype.hasOwnProperty.call(window, '__TESSARYN_OS__')) {
  Object.defineProperty(window, '__TESSARYN_OS__', {
    value: Object.freeze(__TESSARYN_TEMPLATE_OS_INFO__),
  });
}
