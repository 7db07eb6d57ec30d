// The bridge as the shells present it, faked inside the page before its
// scripts run. Every call is recorded; answers come from a table the test
// fills, and a test can hold an answer back to look at the page meanwhile.
// The native dialogs are recorded as the commands "dialog.open",
// "dialog.save" and "dialog.message" and answered from the same table; a
// dialog without an entry answers as the user's cancel (null, or false for a
// message). With `dialogs` false the bridge has none, as a shell without them.
// This function is serialised into the page, so it may use nothing outside.

export function installFakeBridge({ label, answers, dialogs = true }) {
  const table = { ...answers };
  const calls = [];
  const listeners = new Map();
  const held = new Map();

  const answerOf = (command, args) => {
    if (!(command in table)) return Promise.reject(`Command ${command} not found`);
    const entry = table[command];
    const settle = () => ('error' in entry ? Promise.reject(entry.error) : Promise.resolve(structuredClone(entry.value ?? null)));
    if (entry.hold) {
      return new Promise((resolve, reject) => {
        const queue = held.get(command) ?? [];
        queue.push({ resolve, reject, args });
        held.set(command, queue);
      });
    }
    return settle();
  };

  const showDialog = (kind) => (options) => {
    const command = `dialog.${kind}`;
    calls.push({ command, args: options === undefined ? null : structuredClone(options) });
    if (!(command in table)) return Promise.resolve(kind === 'message' ? false : null);
    return answerOf(command, options);
  };

  window.__MURMALINE__ = {
    label,
    invoke(command, args) {
      calls.push({ command, args: args === undefined ? null : structuredClone(args) });
      return answerOf(command, args);
    },
    dialog: dialogs ? { open: showDialog('open'), save: showDialog('save'), message: showDialog('message') } : undefined,
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };

  window.__fake = {
    calls,
    setAnswer(command, entry) {
      table[command] = entry;
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(structuredClone(payload));
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    release(command, entry) {
      const queue = held.get(command) ?? [];
      const next = queue.shift();
      if (!next) return false;
      if ('error' in entry) next.reject(entry.error);
      else next.resolve(entry.value ?? null);
      return true;
    },
    heldCount(command) {
      return held.get(command)?.length ?? 0;
    },
  };
}
