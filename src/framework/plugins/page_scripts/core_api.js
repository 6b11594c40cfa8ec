// The framework core's page API: window.__AERIE__.app, .window, .webview and .path.
(function () {
  const aerie = window.__AERIE__;
  if (!aerie || !aerie.core) return;
  const invoke = (plugin, command, args) => aerie.core.invoke(`plugin:${plugin}|${command}`, args);
  const metadata = (window.__AERIE_INTERNALS__ && window.__AERIE_INTERNALS__.metadata) || {};
  const windowLabel = () => (metadata.currentWindow && metadata.currentWindow.label) || "main";
  const webviewLabel = () => (metadata.currentWebview && metadata.currentWebview.label) || "main";

  aerie.app = Object.freeze({
    getName: () => invoke("app", "name"),
    getVersion: () => invoke("app", "version"),
    getIdentifier: () => invoke("app", "identifier"),
    getFrameworkVersion: () => invoke("app", "aerie_version"),
    getBundleType: () => invoke("app", "bundle_type"),
    supportsMultipleWindows: () => invoke("app", "supports_multiple_windows"),
  });

  const windowQueries = {
    title: "title", scaleFactor: "scale_factor", theme: "theme",
    innerSize: "inner_size", outerSize: "outer_size",
    innerPosition: "inner_position", outerPosition: "outer_position",
    isMaximized: "is_maximized", isMinimized: "is_minimized", isFullscreen: "is_fullscreen",
    isFocused: "is_focused", isDecorated: "is_decorated", isResizable: "is_resizable",
    isMaximizable: "is_maximizable", isMinimizable: "is_minimizable", isClosable: "is_closable",
    isVisible: "is_visible", isEnabled: "is_enabled", isAlwaysOnTop: "is_always_on_top",
    currentMonitor: "current_monitor", primaryMonitor: "primary_monitor",
    availableMonitors: "available_monitors", cursorPosition: "cursor_position",
    toggleMaximize: "internal_toggle_maximize",
  };
  const windowApi = {
    label: windowLabel,
    getAll: () => invoke("window", "get_all_windows"),
    monitorFromPoint: (x, y) => invoke("window", "monitor_from_point", { label: windowLabel(), x, y }),
  };
  for (const [method, command] of Object.entries(windowQueries))
    windowApi[method] = () => invoke("window", command, { label: windowLabel() });
  aerie.window = Object.freeze(windowApi);

  aerie.webview = Object.freeze({
    label: webviewLabel,
    getAll: () => invoke("webview", "get_all_webviews"),
    size: () => invoke("webview", "webview_size", { label: webviewLabel() }),
    position: () => invoke("webview", "webview_position", { label: webviewLabel() }),
    print: () => invoke("webview", "print", { label: webviewLabel() }),
    toggleDevtools: () => invoke("webview", "internal_toggle_devtools"),
  });

  const directories = ["appConfig", "appData", "appLocalData", "appCache", "appLog", "audio",
    "cache", "config", "data", "localData", "desktop", "document", "download", "executable",
    "font", "home", "picture", "public", "runtime", "template", "video", "resource", "temp"];
  const pathApi = {
    sep: "/",
    delimiter: ":",
    resolveDirectory: (directory, path) => invoke("path", "resolve_directory", { directory, path }),
    resolve: (...paths) => invoke("path", "resolve", { paths }),
    normalize: (path) => invoke("path", "normalize", { path }),
    join: (...paths) => invoke("path", "join", { paths }),
    dirname: (path) => invoke("path", "dirname", { path }),
    extname: (path) => invoke("path", "extname", { path }),
    basename: (path, ext) => invoke("path", "basename", { path, ext }),
    isAbsolute: (path) => invoke("path", "is_absolute", { path }),
  };
  for (const directory of directories)
    pathApi[directory + "Dir"] = () => pathApi.resolveDirectory(directory);
  aerie.path = Object.freeze(pathApi);
})();
