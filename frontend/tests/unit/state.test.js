import { describe, expect, it } from 'vitest';
import { badgeShouldBeVisible, createStore, dictationReducer, initialDictation, normalizeResult } from '../../src/state.js';

const run = (actions, start = initialDictation) => actions.reduce((value, [type, payload]) => dictationReducer(value, { type, payload }), start);

describe('dictationReducer', () => {
  it('follows a text action through its events, each received twice', () => {
    const twice = (steps) => steps.flatMap((step) => [step, step]);
    const done = run(twice([
      ['text_action_state', { input_len: 3, profile_id: 12, state: 'started' }],
      ['text_action_result', { duration_ms: 800, inject_error: null, input: 'abc', output: 'ABC', profile_id: 12, raw: {} }],
      ['text_action_state', { duration_ms: 800, inject_error: null, profile_id: 12, state: 'completed' }],
    ]));
    expect(done.textAction).toEqual({ state: 'completed', output: 'ABC', error: null, injectError: null, durationMs: 800 });
    const next = run([['text_action_state', { input_len: 1, profile_id: 12, state: 'started' }]], done);
    expect(next.textAction).toEqual({ state: 'started', output: null, error: null, injectError: null });
    const failed = run([['text_action_state', { error: 'Missing text action profile id', state: 'error' }]], done);
    expect(failed.textAction).toMatchObject({ state: 'error', output: null, error: 'Missing text action profile id' });
    expect(run([['text_action_state', { state: 'unknown' }], ['text_action_state', null]], done)).toBe(done);
  });

  it('follows the states of a dictation and drops the meter when it ends', () => {
    const recording = run([
      ['recording_state', { state: 'recording', timestamp_ms: 1000 }],
      ['recording_audio_level', { rms: 0.2, peak: 0.5, timestamp_ms: 1080 }],
    ]);
    expect(recording.state).toBe('recording');
    expect(recording.level).toEqual({ rms: 0.2, peak: 0.5, at: 1080 });
    const processing = run([['recording_state', { state: 'processing', timestamp_ms: 2000 }]], recording);
    expect(processing.state).toBe('processing');
    expect(processing.level).toBeNull();
  });

  it('keeps a newer state when an older one arrives late, and takes a repeat unchanged', () => {
    const value = run([
      ['recording_state', { state: 'processing', timestamp_ms: 2000 }],
      ['recording_state', { state: 'recording', timestamp_ms: 1000 }],
    ]);
    expect(value.state).toBe('processing');
    const again = run([['recording_state', { state: 'processing', timestamp_ms: 2000 }]], value);
    expect(again).toEqual(value);
  });

  it('ignores a level measured before the recording ended', () => {
    const value = run([
      ['recording_state', { state: 'recording', timestamp_ms: 1000 }],
      ['recording_state', { state: 'processing', timestamp_ms: 2000 }],
      ['recording_audio_level', { rms: 0.3, peak: 0.4, timestamp_ms: 1990 }],
    ]);
    expect(value.level).toBeNull();
  });

  it('clears the last error and insertion outcome when a new recording starts', () => {
    const failed = run([
      ['recording_error', { source: 'insertion', message: 'no display', workflow_id: 'w1', audio_saved: true, history_recorded: true }],
      ['injection_failed', { message: 'Transcription disponible dans l\'historique et dans le presse-papiers.', reason: 'no display', state: 'injection_failed' }],
    ]);
    expect(failed.error).toEqual({ source: 'insertion', message: 'no display', workflowId: 'w1', audioSaved: true, historyRecorded: true });
    expect(failed.injection).toEqual({ ok: false, message: 'Transcription disponible dans l\'historique et dans le presse-papiers.', reason: 'no display' });
    const next = run([['recording_state', { state: 'recording', timestamp_ms: 5 }]], failed);
    expect(next.error).toBeNull();
    expect(next.injection).toBeNull();
  });

  it('keeps the injected text when the success notice comes again', () => {
    const value = run([
      ['injection_succeeded', { method: 'insert', state: 'injection_succeeded' }],
      ['text_injected', 'Bonjour'],
      ['injection_succeeded', { method: 'insert', state: 'injection_succeeded' }],
    ]);
    expect(value.injection).toEqual({ ok: true, text: 'Bonjour' });
  });

  it('records triggers, the SpeechMike connection and the context session', () => {
    const value = run([
      ['hotkey_triggered', 'profile:7'],
      ['speechmike_action', 'profile:12'],
      ['speechmike_status', true],
      ['dictation_context_session', { enabled: true, mode: 'review', permanent_terms: [], status: 'ready', transient_terms: [{ id: 'a', kind: 'term', source: 'detected', status: 'included', value: 'IRM' }], workflow_id: 'w' }],
    ]);
    expect(value.trigger).toEqual({ kind: 'speechmike', action: 'profile:12' });
    expect(value.speechmike).toBe(true);
    expect(value.context.transientTerms).toHaveLength(1);
    expect(run([['dictation_context_session', null]], value).context).toBeNull();
  });

  it.each([
    ['recording_state', { state: 'Recording', timestamp_ms: 1 }],
    ['recording_state', null],
    ['recording_audio_level', { rms: '0.1', peak: 0.2 }],
    ['recording_error', { source: 'audio' }],
    ['hotkey_triggered', 5],
    ['speechmike_status', 'yes'],
    ['unknown_event', {}],
  ])('leaves the value alone for %s %j', (type, payload) => {
    expect(dictationReducer(initialDictation, { type, payload })).toBe(initialDictation);
  });
});

describe('normalizeResult', () => {
  it('reads the normal and the too-short forms', () => {
    expect(normalizeResult({ raw: {}, text: 'Bonjour', warnings: [{ message: '', type: 'mic_level_low' }, 'bad'] })).toEqual({
      text: 'Bonjour', skipped: false, reason: null, durationSecs: null, warnings: [{ type: 'mic_level_low', message: '' }],
    });
    expect(normalizeResult({ duration_secs: 0.3, reason: 'min_duration', skipped: true, text: '', warnings: [{ message: '', type: 'min_duration' }] })).toMatchObject({
      skipped: true, reason: 'min_duration', durationSecs: 0.3, text: '',
    });
    expect(normalizeResult('text')).toBeNull();
  });
});

describe('badgeShouldBeVisible', () => {
  it.each([
    ['always', 'idle', true],
    ['always', 'recording', true],
    ['dictation', 'idle', false],
    ['dictation', 'recording', true],
    ['dictation', 'processing', true],
    ['dictation', 'error', false],
    [undefined, 'idle', true],
  ])('%s while %s: %s', (visibility, state, expected) => {
    expect(badgeShouldBeVisible(visibility, state)).toBe(expected);
  });
});

describe('createStore', () => {
  it('tells listeners only about real changes', () => {
    const store = createStore(dictationReducer, initialDictation);
    const seen = [];
    store.subscribe((value, previous) => seen.push([previous.state, value.state]));
    store.dispatch({ type: 'recording_state', payload: { state: 'recording', timestamp_ms: 10 } });
    store.dispatch({ type: 'speechmike_status', payload: 'not a boolean' });
    expect(seen).toEqual([['idle', 'recording']]);
  });
});
