// Elements that carry the drag-region attribute move the window (one click) or toggle its
// maximised state (double click). Only the element itself counts, not its ancestors.
const attribute = 'data-tessaryn-drag-region';
const osName = __TESSARYN_TEMPLATE_OS_NAME__;

function isDragRegion(target) {
  return (
    target instanceof Element &&
    target.hasAttribute(attribute) &&
    target.getAttribute(attribute).trim() !== 'false'
  );
}

function send(command) {
  window.__TESSARYN_INTERNALS__.invoke('plugin:window|' + command).catch(function () {});
}

let pressX = 0;
let pressY = 0;

document.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || !isDragRegion(event.target)) {
    return;
  }
  if (event.detail === 1 || (event.detail === 2 && osName !== 'macos')) {
    event.preventDefault();
    event.stopImmediatePropagation();
    send(event.detail === 1 ? 'start_dragging' : 'internal_toggle_maximize');
  }
  pressX = event.clientX;
  pressY = event.clientY;
});

// On macOS a double click acts when the button comes up, and only if the pointer stayed put.
document.addEventListener('mouseup', function (event) {
  if (osName !== 'macos' || event.button !== 0 || event.detail !== 2 || !isDragRegion(event.target)) {
    return;
  }
  if (event.clientX === pressX && event.clientY === pressY) {
    event.preventDefault();
    event.stopImmediatePropagation();
    send('internal_toggle_maximize');
  }
});
