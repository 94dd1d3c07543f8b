// The shell's guards, in every frame of every page. The script runs in a script world of the
// shell's own, so the page's scripts can neither reach these listeners nor change what they
// call, and it runs before them, so its listeners on the window, for the capture phase, come
// before any of the page's: the page cannot stop them.
//
// A middle click never follows a link: where a browser would open a tab, the shell opens nothing.
// The shell refuses the navigation a middle click starts, but a `javascript:` link runs without
// one, so the click's default action is cancelled here. The page's own handlers still see it.
//
// A drag from outside the page that carries an address reaches the page as data, and the engine
// never loads that address into the window. Wherever the page does not accept such a drop, the
// engine would load it (the game would be gone), so every element accepts it here, the drop
// reaches the page's drop handlers, and its default is cancelled. Editable fields keep the
// engine's own handling: the text is inserted there. Drags inside the page are the page's own and
// stay untouched; files from outside are taken by the shell before the page sees them.
(function () {
  const middleButton = 1;
  const textFieldTypes = ['', 'text', 'search', 'url', 'tel', 'email', 'password', 'number'];
  let dragStartedHere = false;

  function cancelMiddleClick(event) {
    if (event.button === middleButton) {
      event.preventDefault();
    }
  }

  function isEditable(node) {
    for (; node; node = node.parentNode) {
      if (node.nodeType !== Node.ELEMENT_NODE) {
        continue;
      }
      if (node.isContentEditable) {
        return true;
      }
      if (node.nodeName === 'TEXTAREA' || node.nodeName === 'INPUT') {
        const type = node.nodeName === 'INPUT' ? (node.getAttribute('type') || '').toLowerCase() : '';
        return textFieldTypes.includes(type) && !node.readOnly && !node.disabled;
      }
    }
    return false;
  }

  function carriesAddressFromOutside(event) {
    return !dragStartedHere && event.dataTransfer !== null &&
      event.dataTransfer.types.includes('text/uri-list');
  }

  function takeForThePage(event) {
    if (carriesAddressFromOutside(event) && !isEditable(event.target)) {
      event.preventDefault();
    }
  }

  // A drag of the page's own ends with its dragend, which never reaches the window when the page
  // removed the dragged element, or its drop; the pointer moves again only after it has ended.
  function dragEnded() {
    dragStartedHere = false;
  }

  window.addEventListener('auxclick', cancelMiddleClick, true);
  window.addEventListener('dragstart', function () { dragStartedHere = true; }, true);
  window.addEventListener('dragend', dragEnded, true);
  window.addEventListener('mousemove', dragEnded, true);
  window.addEventListener('dragenter', takeForThePage, true);
  window.addEventListener('dragover', takeForThePage, true);
  window.addEventListener('drop', function (event) {
    takeForThePage(event);
    dragEnded();
  }, true);
})();
