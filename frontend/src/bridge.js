// The only door to the back end: the bridge object that both shells place on
// the window before the page's scripts run.

export function findBridge(win) {
  const bridge = win ? win.__MURMALINE__ : undefined;
  if (!bridge || typeof bridge.invoke !== 'function' || typeof bridge.listen !== 'function') return null;
  return bridge;
}

// A command's error value in the form the page shows. Commands reject with a
// text; service failures are the JSON text of a record with `type`, `status`,
// `message` and `request_id`, of which the user wants the message. With a
// translator `t`, a failure the service did not put in words (a time-out, an
// unreachable service, a bare status) is said in the interface language.
export function describeError(error, t = null) {
  if (error instanceof Error) return { message: error.message || String(error), status: null, requestId: null };
  if (typeof error === 'string') {
    const record = parseServiceError(error, t);
    if (record) return record;
    return { message: error, status: null, requestId: null };
  }
  if (error && typeof error === 'object') {
    const record = serviceRecord(error, t);
    if (record) return record;
    return { message: JSON.stringify(error), status: null, requestId: null };
  }
  return { message: String(error), status: null, requestId: null };
}

function parseServiceError(text, t) {
  const trimmed = text.trim();
  if (!trimmed.startsWith('{')) return null;
  try {
    return serviceRecord(JSON.parse(trimmed), t);
  } catch {
    return null;
  }
}

function serviceRecord(value, t) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  if (!('message' in value) && !('type' in value) && !('status' in value)) return null;
  const status = Number.isInteger(value.status) ? value.status : null;
  const requestId = typeof value.request_id === 'string' && value.request_id !== '' ? value.request_id : null;
  const given = typeof value.message === 'string' ? value.message.trim() : '';
  const kind = typeof value.type === 'string' && value.type !== '' ? value.type : 'error';
  let message = t ? translatedFailure(t, kind, status, given) : given;
  if (message === '') message = status === null ? kind : `${kind} (${status})`;
  return { message, status, requestId };
}

// The service's own words are kept; the transport's are put after a
// sentence the user can read.
function translatedFailure(t, kind, status, given) {
  if (kind === 'timeout') return t('service_error.timeout');
  if (kind === 'request_error') return given === '' ? t('service_error.unreachable') : t('service_error.unreachable_detail', { detail: given });
  if (given !== '' || status === null) return given;
  return t(`service_error.status_${statusFamily(status)}`, { status });
}

function statusFamily(status) {
  if ([401, 403, 404, 413, 429].includes(status)) return String(status);
  if (status >= 500) return '5xx';
  return 'other';
}

// The shell's native dialogs (open, save, message), each answering a
// promise; null when the shell has none.
function dialogsOf(bridge) {
  const dialog = bridge.dialog;
  if (!dialog || typeof dialog.open !== 'function') return null;
  const call = (kind) => (options) => {
    if (typeof dialog[kind] !== 'function') return Promise.reject(`the ${kind} dialog is not available`);
    try {
      return Promise.resolve(dialog[kind](options));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  return { open: call('open'), save: call('save'), message: call('message') };
}

// Wraps the bridge so that the rest of the page sees one shape: `invoke`
// always returns a promise and `listen` always returns a function that stops
// listening, whether the shell answers it at once or through a promise.
// `dialog` holds the native dialogs, or null without them.
export function createApi(bridge) {
  const label = typeof bridge.label === 'string' ? bridge.label : 'main';
  return {
    label,
    dialog: dialogsOf(bridge),
    invoke(command, args) {
      try {
        return Promise.resolve(args === undefined ? bridge.invoke(command) : bridge.invoke(command, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      let stopped = false;
      let unlisten = null;
      const guarded = (payload) => {
        if (stopped) return;
        try {
          handler(payload);
        } catch (error) {
          console.error(`handler of ${event} failed`, error);
        }
      };
      const answer = bridge.listen(event, guarded);
      if (typeof answer === 'function') unlisten = answer;
      else if (answer && typeof answer.then === 'function')
        answer.then((fn) => {
          if (typeof fn !== 'function') return;
          if (stopped) fn();
          else unlisten = fn;
        }, () => {});
      return () => {
        stopped = true;
        if (unlisten) unlisten();
      };
    },
  };
}
