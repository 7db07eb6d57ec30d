// The page side of the bridge between the pages and the program.
//
// The shell adds this script to every page of its own origin before the
// page's scripts run, as a function expression that it calls with the
// window's label. It defines `window.__MURMALINE__`:
//
//   label                  the window's label ("main" or "badge")
//   invoke(cmd, args)      runs a command; a promise of its value, rejected
//                          with the command's error value
//   listen(event, handler) calls handler(payload) for each event of that
//                          name; returns the function that stops listening
//   dialog.open(options)   the native chooser of files or a folder:
//                          { title, defaultPath, directory, multiple,
//                            filters: [{ name, extensions }] }; a promise of
//                          the chosen absolute path (a list of them with
//                          `multiple`), null when the user cancelled
//   dialog.save(options)   where to save: { title, defaultPath (a folder),
//                          defaultName, filters }; the path or null
//   dialog.message(options) a message box: { title, text, kind ("info",
//                          "warning", "error"), buttons ("ok", "okCancel") };
//                          true when the user pressed OK
//
// Requests leave as data ({cmd, args} for a command, {dialog, options} for a
// dialog) through the script message handler "murmaline" and come back as
// data ({ok, value} or {ok, error}); the shell checks a dialog's options and
// rejects what it cannot show. Events come in through
// `__dispatch(name, payloadJson)`, which only the shell calls.
(function installMurmalineBridge(label) {
  'use strict';

  if (Object.prototype.hasOwnProperty.call(window, '__MURMALINE__')) return;

  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers ? handlers.murmaline : undefined;
  const listeners = new Map();

  function send(message) {
    if (!channel) return Promise.reject('the bridge to the program is not available');
    let sent;
    try {
      sent = channel.postMessage(message);
    } catch (error) {
      // Values that cannot be copied (functions, DOM nodes) end up here.
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return sent.then((answer) => {
      if (answer && answer.ok === true) return answer.value;
      throw answer && 'error' in answer ? answer.error : 'the program gave no answer';
    });
  }

  function invoke(command, args) {
    if (typeof command !== 'string' || command === '') {
      return Promise.reject('command name must be a non-empty text');
    }
    return send({ cmd: command, args: args === undefined ? null : args });
  }

  function showDialog(kind) {
    return function (options) {
      return send({ dialog: kind, options: options === undefined ? null : options });
    };
  }

  const dialog = Object.freeze({ open: showDialog('open'), save: showDialog('save'), message: showDialog('message') });

  function listen(event, handler) {
    if (typeof event !== 'string') throw new TypeError('event name must be a text');
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    let entries = listeners.get(event);
    if (!entries) {
      entries = new Set();
      listeners.set(event, entries);
    }
    // A wrapper of its own per call, so the same handler may listen twice
    // and each unlisten removes exactly one.
    const entry = (payload) => handler(payload);
    entries.add(entry);
    return function unlisten() {
      entries.delete(entry);
      if (entries.size === 0 && listeners.get(event) === entries) listeners.delete(event);
    };
  }

  function dispatch(event, payloadJson) {
    const entries = listeners.get(event);
    if (!entries) return;
    let payload;
    try {
      payload = JSON.parse(payloadJson);
    } catch (error) {
      console.error(`event ${event} carried invalid JSON`, error);
      return;
    }
    for (const entry of Array.from(entries)) {
      try {
        entry(payload);
      } catch (error) {
        console.error(`listener of ${event} failed`, error);
      }
    }
  }

  const bridge = Object.freeze(
    Object.defineProperties(
      { label, invoke, listen, dialog },
      { __dispatch: { value: dispatch, enumerable: false } },
    ),
  );
  Object.defineProperty(window, '__MURMALINE__', { value: bridge, enumerable: false });
})
