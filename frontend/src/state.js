// What the pages know about the dictation, kept as one value and changed only
// by `dictationReducer`. Every window may receive an event more than once (to
// every window, then to each window by name), so each step sets values and
// never appends.

export const RECORDING_STATES = ['idle', 'recording', 'processing', 'error'];

export const initialDictation = Object.freeze({
  state: 'idle',
  since: 0,
  level: null,
  result: null,
  error: null,
  injection: null,
  trigger: null,
  speechmike: null,
  context: null,
  textAction: null,
});

export function dictationReducer(current, action) {
  const step = STEPS[action.type];
  return step ? step(current, action.payload) : current;
}

const STEPS = {
  recording_state(current, payload) {
    if (!payload || !RECORDING_STATES.includes(payload.state)) return current;
    const since = toMillis(payload.timestamp_ms);
    // A state older than the one shown arrived late; the newer one stands.
    if (since < current.since) return current;
    const next = { ...current, state: payload.state, since };
    if (payload.state !== 'recording') next.level = null;
    if (payload.state === 'recording' && current.state !== 'recording') {
      next.error = null;
      next.injection = null;
    }
    return next;
  },
  recording_audio_level(current, payload) {
    if (!payload || typeof payload.rms !== 'number' || typeof payload.peak !== 'number') return current;
    const at = toMillis(payload.timestamp_ms);
    // A level measured before the recording ended must not bring the meter back.
    if (current.state !== 'recording' && at < current.since) return current;
    return { ...current, level: { rms: clampUnit(payload.rms), peak: clampUnit(payload.peak), at } };
  },
  transcription_result(current, payload) {
    return { ...current, result: normalizeResult(payload) };
  },
  recording_error(current, payload) {
    if (!payload || typeof payload.message !== 'string') return current;
    return {
      ...current,
      error: {
        source: typeof payload.source === 'string' ? payload.source : '',
        message: payload.message,
        workflowId: typeof payload.workflow_id === 'string' ? payload.workflow_id : null,
        audioSaved: payload.audio_saved === true,
        historyRecorded: payload.history_recorded === true,
      },
    };
  },
  injection_failed(current, payload) {
    const message = payload && typeof payload.message === 'string' ? payload.message : '';
    const reason = payload && typeof payload.reason === 'string' ? payload.reason : '';
    return { ...current, injection: { ok: false, message, reason } };
  },
  injection_succeeded(current) {
    if (current.injection && current.injection.ok) return current;
    return { ...current, injection: { ok: true, text: null } };
  },
  text_injected(current, payload) {
    return { ...current, injection: { ok: true, text: typeof payload === 'string' ? payload : null } };
  },
  hotkey_triggered(current, payload) {
    return typeof payload === 'string' ? { ...current, trigger: { kind: 'hotkey', action: payload } } : current;
  },
  speechmike_action(current, payload) {
    return typeof payload === 'string' ? { ...current, trigger: { kind: 'speechmike', action: payload } } : current;
  },
  speechmike_status(current, payload) {
    return typeof payload === 'boolean' ? { ...current, speechmike: payload } : current;
  },
  dictation_context_session(current, payload) {
    return { ...current, context: normalizeContext(payload) };
  },
  // A text action rewrites the selection of the window in front: started,
  // then completed (with the text it pasted) or failed.
  text_action_state(current, payload) {
    if (!payload || !TEXT_ACTION_STATES.includes(payload.state)) return current;
    const previous = current.textAction ?? {};
    if (payload.state === 'started') return { ...current, textAction: { state: 'started', output: null, error: null, injectError: null } };
    if (payload.state === 'error')
      return { ...current, textAction: { ...previous, state: 'error', output: null, error: typeof payload.error === 'string' ? payload.error : '' } };
    return {
      ...current,
      textAction: {
        ...previous,
        state: 'completed',
        error: null,
        injectError: typeof payload.inject_error === 'string' ? payload.inject_error : null,
        durationMs: Number.isFinite(payload.duration_ms) ? payload.duration_ms : null,
      },
    };
  },
  text_action_result(current, payload) {
    if (!payload || typeof payload !== 'object') return current;
    return {
      ...current,
      textAction: {
        ...(current.textAction ?? { state: 'completed', error: null }),
        output: typeof payload.output === 'string' ? payload.output : null,
        injectError: typeof payload.inject_error === 'string' ? payload.inject_error : null,
      },
    };
  },
};

const TEXT_ACTION_STATES = ['started', 'completed', 'error'];

function toMillis(value) {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

function clampUnit(value) {
  return Number.isFinite(value) ? Math.max(0, Math.min(1, value)) : 0;
}

// The voice stop's result: a text with warnings, or a recording that was too
// short to send.
export function normalizeResult(payload) {
  if (!payload || typeof payload !== 'object') return null;
  const warnings = Array.isArray(payload.warnings)
    ? payload.warnings
        .filter((warning) => warning && typeof warning.type === 'string')
        .map((warning) => ({ type: warning.type, message: typeof warning.message === 'string' ? warning.message : '' }))
    : [];
  return {
    text: typeof payload.text === 'string' ? payload.text : '',
    skipped: payload.skipped === true,
    reason: typeof payload.reason === 'string' ? payload.reason : null,
    durationSecs: typeof payload.duration_secs === 'number' ? payload.duration_secs : null,
    warnings,
  };
}

function normalizeContext(payload) {
  if (!payload || typeof payload !== 'object') return null;
  const terms = (list) => (Array.isArray(list) ? list.filter((term) => term && typeof term.value === 'string') : []);
  return {
    status: typeof payload.status === 'string' ? payload.status : '',
    enabled: payload.enabled === true,
    mode: typeof payload.mode === 'string' ? payload.mode : '',
    workflowId: typeof payload.workflow_id === 'string' ? payload.workflow_id : null,
    transientTerms: terms(payload.transient_terms),
    permanentTerms: terms(payload.permanent_terms),
  };
}

// With the "dictation" choice the badge shows only while a dictation is under
// way; with "always" (and anything else) it stays on screen.
export function badgeShouldBeVisible(visibility, recordingState) {
  if (visibility !== 'dictation') return true;
  return recordingState === 'recording' || recordingState === 'processing';
}

// A small observable holder for one reducer's value.
export function createStore(reducer, initial) {
  let value = initial;
  const listeners = new Set();
  return {
    get: () => value,
    dispatch(action) {
      const next = reducer(value, action);
      if (next === value) return;
      const previous = value;
      value = next;
      for (const listener of listeners) listener(value, previous);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
