// The global page API: thin functions over invoke for each of the shell's page-facing areas.
// The module scripts that follow add one read-only member each.
(function () {
  const internals = window.__TESSARYN_INTERNALS__;
  let mockHandler = null;

  function invoke(cmd, payload, options) {
    if (mockHandler) {
      const handler = mockHandler;
      return Promise.resolve().then(function () {
        return handler(cmd, payload);
      });
    }
    return internals.invoke(cmd, payload, options);
  }

  // A plain loop rather than a regular expression: this runs on every page as it starts, and the
  // engine's regular-expression machinery costs the page's process a third of a mebibyte.
  function camelCase(name) {
    let result = '';
    for (let i = 0; i < name.length; i++) {
      const next = name.charAt(i + 1);
      if (name.charAt(i) === '_' && next >= 'a' && next <= 'z') {
        result += next.toUpperCase();
        i++;
      } else {
        result += name.charAt(i);
      }
    }
    return result;
  }

  // One function per command, named in camelCase, each passing its argument as the payload.
  function commandFunctions(module, commands) {
    const functions = {};
    commands.forEach(function (command) {
      functions[camelCase(command)] = function (args) {
        return invoke('plugin:' + module + '|' + command, args);
      };
    });
    return functions;
  }

  // dpi: sizes and positions in logical (device-independent) or physical pixels.
  function LogicalSize(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
  LogicalSize.prototype.toPhysical = function (scaleFactor) {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  };
  function PhysicalSize(width, height) {
    this.type = 'Physical';
    this.width = width;
    this.height = height;
  }
  PhysicalSize.prototype.toLogical = function (scaleFactor) {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  };
  function LogicalPosition(x, y) {
    this.type = 'Logical';
    this.x = x;
    this.y = y;
  }
  LogicalPosition.prototype.toPhysical = function (scaleFactor) {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  };
  function PhysicalPosition(x, y) {
    this.type = 'Physical';
    this.x = x;
    this.y = y;
  }
  PhysicalPosition.prototype.toLogical = function (scaleFactor) {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  };

  // events
  const EventName = Object.freeze({
    DRAG_ENTER: 'tessaryn://drag-enter',
    DRAG_OVER: 'tessaryn://drag-over',
    DRAG_DROP: 'tessaryn://drag-drop',
    DRAG_LEAVE: 'tessaryn://drag-leave',
  });

  function unlisten(event, eventId) {
    window.__TESSARYN_EVENT_MODULE__.unregisterListener(event, eventId);
    return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  // `target` is a window or web view label; none listens to events for every target.
  function listen(event, handler, options) {
    const target = options && options.target !== undefined ? options.target : null;
    return invoke('plugin:event|listen', {
      event: event,
      target: target,
      handler: internals.transformCallback(handler),
    }).then(function (eventId) {
      return function () {
        return unlisten(event, eventId);
      };
    });
  }

  function once(event, handler, options) {
    let stop = null;
    const listening = listen(
      event,
      function (eventData) {
        if (stop) {
          stop();
        }
        handler(eventData);
      },
      options
    );
    return listening.then(function (unlistenFunction) {
      stop = unlistenFunction;
      return unlistenFunction;
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload });
  }

  // windows and web views
  const windowCommands = [
    'available_monitors', 'current_monitor', 'cursor_position', 'inner_position', 'inner_size',
    'is_always_on_top', 'is_closable', 'is_decorated', 'is_enabled', 'is_focused',
    'is_fullscreen', 'is_maximizable', 'is_maximized', 'is_minimizable', 'is_minimized',
    'is_resizable', 'is_visible', 'monitor_from_point', 'outer_position', 'outer_size',
    'primary_monitor', 'scale_factor', 'start_dragging', 'theme', 'title',
  ];

  function Window(label) {
    const self = this;
    this.label = label;
    windowCommands.forEach(function (command) {
      self[camelCase(command)] = function (args) {
        return invoke('plugin:window|' + command, Object.assign({ label: label }, args));
      };
    });
  }
  Window.prototype.toggleMaximize = function () {
    return invoke('plugin:window|internal_toggle_maximize', { label: this.label });
  };
  Window.prototype.listen = function (event, handler) {
    return listen(event, handler, { target: this.label });
  };
  Window.prototype.once = function (event, handler) {
    return once(event, handler, { target: this.label });
  };
  Window.prototype.emit = emit;
  Window.prototype.emitTo = emitTo;

  function Webview(label, windowLabel) {
    this.label = label;
    this.windowLabel = windowLabel;
  }
  Webview.prototype.position = function () {
    return invoke('plugin:webview|webview_position', { label: this.label });
  };
  Webview.prototype.size = function () {
    return invoke('plugin:webview|webview_size', { label: this.label });
  };
  Webview.prototype.toggleDevtools = function () {
    return invoke('plugin:webview|internal_toggle_devtools', { label: this.label });
  };
  Webview.prototype.listen = function (event, handler) {
    return listen(event, handler, { target: this.label });
  };
  Webview.prototype.once = function (event, handler) {
    return once(event, handler, { target: this.label });
  };
  Webview.prototype.emit = emit;
  Webview.prototype.emitTo = emitTo;

  function getCurrentWindow() {
    return new Window(internals.metadata.currentWindow.label);
  }

  function getCurrentWebview() {
    return new Webview(internals.metadata.currentWebview.label, internals.metadata.currentWindow.label);
  }

  // The main window's web view fills it, so one object answers for both.
  function getCurrentWebviewWindow() {
    const windowPart = getCurrentWindow();
    const webviewPart = getCurrentWebview();
    Object.keys(Webview.prototype).forEach(function (name) {
      if (!(name in windowPart)) {
        windowPart[name] = Webview.prototype[name].bind(webviewPart);
      }
    });
    windowPart.windowLabel = webviewPart.windowLabel;
    return windowPart;
  }

  // paths
  const BaseDirectory = Object.freeze({
    Data: 1,
    Temp: 2,
    AppData: 3,
    AppLocalData: 4,
    AppConfig: 5,
    AppCache: 6,
    AppLog: 7,
  });

  function directory(baseDirectory) {
    return function () {
      return invoke('plugin:path|resolve_directory', { directory: baseDirectory, path: '' });
    };
  }

  const separators = internals.plugins.path || { sep: '/', delimiter: ':' };

  window.__TESSARYN__ = {
    app: {
      getName: function () {
        return invoke('plugin:app|name');
      },
      getVersion: function () {
        return invoke('plugin:app|version');
      },
      getIdentifier: function () {
        return invoke('plugin:app|identifier');
      },
      getBundleType: function () {
        return invoke('plugin:app|bundle_type');
      },
      getShellVersion: function () {
        return invoke('plugin:app|shell_version');
      },
    },
    core: {
      invoke: invoke,
      transformCallback: internals.transformCallback,
      convertFileSrc: internals.convertFileSrc,
      isShell: function () {
        return window.__TESSARYN_PRESENT__ === true;
      },
      closeResource: function (rid) {
        return invoke('plugin:resources|close', { rid: rid });
      },
    },
    dpi: {
      LogicalSize: LogicalSize,
      PhysicalSize: PhysicalSize,
      LogicalPosition: LogicalPosition,
      PhysicalPosition: PhysicalPosition,
    },
    event: { EventName: EventName, listen: listen, once: once, emit: emit, emitTo: emitTo },
    image: commandFunctions('image', ['from_bytes', 'from_path', 'new', 'rgba', 'size']),
    menu: commandFunctions('menu', [
      'append', 'create_default', 'get', 'insert', 'is_checked', 'is_enabled', 'items', 'new',
      'popup', 'prepend', 'remove', 'remove_at', 'set_accelerator', 'set_as_app_menu',
      'set_as_help_menu_for_nsapp', 'set_as_window_menu', 'set_as_windows_menu_for_nsapp',
      'set_checked', 'set_enabled', 'set_icon', 'set_text', 'text',
    ]),
    mocks: {
      // Test double: every call of this API goes to `handler(cmd, payload)` instead of the shell.
      mockIPC: function (handler) {
        mockHandler = handler;
      },
      clearMocks: function () {
        mockHandler = null;
      },
    },
    path: {
      sep: separators.sep,
      delimiter: separators.delimiter,
      BaseDirectory: BaseDirectory,
      basename: function (path, ext) {
        return invoke('plugin:path|basename', { path: path, ext: ext });
      },
      dirname: function (path) {
        return invoke('plugin:path|dirname', { path: path });
      },
      extname: function (path) {
        return invoke('plugin:path|extname', { path: path });
      },
      isAbsolute: function (path) {
        return invoke('plugin:path|is_absolute', { path: path });
      },
      join: function () {
        return invoke('plugin:path|join', { paths: Array.from(arguments) });
      },
      normalize: function (path) {
        return invoke('plugin:path|normalize', { path: path });
      },
      resolve: function () {
        return invoke('plugin:path|resolve', { paths: Array.from(arguments) });
      },
      resolveDirectory: function (baseDirectory, path) {
        return invoke('plugin:path|resolve_directory', { directory: baseDirectory, path: path || '' });
      },
      dataDir: directory(BaseDirectory.Data),
      tempDir: directory(BaseDirectory.Temp),
      appDataDir: directory(BaseDirectory.AppData),
      appLocalDataDir: directory(BaseDirectory.AppLocalData),
      appConfigDir: directory(BaseDirectory.AppConfig),
      appCacheDir: directory(BaseDirectory.AppCache),
      appLogDir: directory(BaseDirectory.AppLog),
    },
    tray: commandFunctions('tray', [
      'get_by_id', 'new', 'remove_by_id', 'set_icon', 'set_icon_as_template', 'set_menu',
      'set_show_menu_on_left_click', 'set_temp_dir_path', 'set_title', 'set_tooltip', 'set_visible',
    ]),
    webview: {
      Webview: Webview,
      getCurrentWebview: getCurrentWebview,
      getAllWebviews: function () {
        return invoke('plugin:webview|get_all_webviews').then(function (webviews) {
          return webviews.map(function (webview) {
            return new Webview(webview.label, webview.windowLabel);
          });
        });
      },
    },
    webviewWindow: { getCurrentWebviewWindow: getCurrentWebviewWindow },
    window: {
      Window: Window,
      getCurrentWindow: getCurrentWindow,
      getAllWindows: function () {
        return invoke('plugin:window|get_all_windows').then(function (labels) {
          return labels.map(function (label) {
            return new Window(label);
          });
        });
      },
    },
  };
})();
