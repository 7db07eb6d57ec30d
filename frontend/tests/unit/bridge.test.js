import { describe, expect, it } from 'vitest';
import { createApi, describeError, findBridge } from '../../src/bridge.js';
import { normalizeProfiles, profileOptions } from '../../src/profiles.js';
import { createTranslator } from '../../src/i18n.js';

describe('describeError', () => {
  it.each([
    ['recording already active', { message: 'recording already active', status: null, requestId: null }],
    [
      '{"message":"Invalid API key","request_id":"req-9","status":401,"type":"backend_response"}',
      { message: 'Invalid API key', status: 401, requestId: 'req-9' },
    ],
    ['{"message":null,"request_id":null,"status":503,"type":"backend_response"}', { message: 'backend_response (503)', status: 503, requestId: null }],
    ['{"message":"timed out","request_id":null,"status":null,"type":"timeout"}', { message: 'timed out', status: null, requestId: null }],
    ['{not json', { message: '{not json', status: null, requestId: null }],
    ['{"other":1}', { message: '{"other":1}', status: null, requestId: null }],
    [new Error('boom'), { message: 'boom', status: null, requestId: null }],
    [{ message: 'as object', status: 500 }, { message: 'as object', status: 500, requestId: null }],
    [42, { message: '42', status: null, requestId: null }],
  ])('%j', (error, expected) => {
    expect(describeError(error)).toEqual(expected);
  });
});

describe('describeError with the interface texts', () => {
  const t = createTranslator('fr');
  it.each([
    ['{"message":null,"request_id":null,"status":401,"type":"backend_response"}', 'Le service refuse la clé API (erreur 401).'],
    ['{"message":null,"request_id":"r-1","status":503,"type":"backend_response"}', 'Le service est momentanément indisponible (erreur 503).'],
    ['{"message":null,"request_id":null,"status":418,"type":"backend_response"}', 'Le service a refusé la demande (erreur 418).'],
    ['{"message":"Quota dépassé","request_id":null,"status":429,"type":"backend_response"}', 'Quota dépassé'],
    ['{"message":"Operation timed out after 60000 ms","request_id":null,"status":null,"type":"timeout"}', 'Le service n’a pas répondu à temps.'],
    ['{"message":"Could not resolve host: api.example","request_id":null,"status":null,"type":"request_error"}', 'Le service est injoignable\u00a0: Could not resolve host: api.example'],
    ['recording already active', 'recording already active'],
  ])('%s', (error, message) => {
    expect(describeError(error, t).message).toBe(message);
  });
});

describe('createApi', () => {
  it('finds only a complete bridge', () => {
    expect(findBridge({})).toBeNull();
    expect(findBridge({ __MURMALINE__: { invoke() {} } })).toBeNull();
    const bridge = { invoke() {}, listen() {} };
    expect(findBridge({ __MURMALINE__: bridge })).toBe(bridge);
  });

  it('turns a thrown invoke into a rejection and passes arguments through', async () => {
    const seen = [];
    const api = createApi({
      label: 'badge',
      invoke(command, ...rest) {
        seen.push([command, ...rest]);
        if (command === 'bad') throw new Error('no such thing');
        return 'ok';
      },
      listen() {},
    });
    expect(api.label).toBe('badge');
    await expect(api.invoke('get_voice_profile')).resolves.toBe('ok');
    await expect(api.invoke('set_voice_profile', { profileId: 3 })).resolves.toBe('ok');
    await expect(api.invoke('bad')).rejects.toThrow('no such thing');
    expect(seen).toEqual([['get_voice_profile'], ['set_voice_profile', { profileId: 3 }], ['bad']]);
  });

  it('stops listening even when the shell hands the unlisten function over later', async () => {
    let release;
    const handlers = [];
    let unlistened = 0;
    const api = createApi({
      invoke() {},
      listen(event, handler) {
        handlers.push(handler);
        return new Promise((resolve) => {
          release = () => resolve(() => { unlistened += 1; });
        });
      },
    });
    const received = [];
    const stop = api.listen('recording_state', (payload) => received.push(payload));
    handlers[0]('first');
    stop();
    handlers[0]('after stop');
    release();
    await Promise.resolve();
    await Promise.resolve();
    expect(received).toEqual(['first']);
    expect(unlistened).toBe(1);
  });

  it('keeps a failing handler from breaking the shell', () => {
    let handler;
    const api = createApi({ invoke() {}, listen(event, fn) { handler = fn; return () => {}; } });
    api.listen('x', () => { throw new Error('bad handler'); });
    const original = console.error;
    console.error = () => {};
    try {
      expect(() => handler(1)).not.toThrow();
    } finally {
      console.error = original;
    }
  });

  it('hands the native dialogs through as promises, and has none without them', async () => {
    const seen = [];
    const api = createApi({
      invoke() {},
      listen() {},
      dialog: {
        open(options) {
          seen.push(['open', options]);
          return Promise.resolve('/home/user/a.wav');
        },
        message() {
          throw new Error('no display');
        },
      },
    });
    await expect(api.dialog.open({ multiple: false })).resolves.toBe('/home/user/a.wav');
    await expect(api.dialog.message({ text: 'x' })).rejects.toThrow('no display');
    await expect(api.dialog.save({})).rejects.toBe('the save dialog is not available');
    expect(seen).toEqual([['open', { multiple: false }]]);
    expect(createApi({ invoke() {}, listen() {} }).dialog).toBeNull();
    expect(createApi({ invoke() {}, listen() {}, dialog: {} }).dialog).toBeNull();
  });
});

describe('profiles', () => {
  it('keeps well-formed profiles once each, with a name', () => {
    expect(normalizeProfiles([
      { id: 1, name: ' Cardio ' },
      { id: 1, name: 'again' },
      { id: '2', name: 'text id' },
      { id: -1, name: 'negative' },
      { id: 3, display_name: 'Display' },
      { id: 4 },
      null,
    ])).toEqual([{ id: 1, name: 'Cardio' }, { id: 3, name: 'Display' }, { id: 4, name: '#4' }]);
    expect(normalizeProfiles({ profiles: [] })).toEqual([]);
  });

  it('keeps a stored choice that the list no longer holds', () => {
    const list = [{ id: 1, name: 'A' }];
    expect(profileOptions(list, 'None', 9)).toEqual([['', 'None'], ['1', 'A'], ['9', '#9']]);
    expect(profileOptions(list, 'None', 1)).toEqual([['', 'None'], ['1', 'A']]);
    expect(profileOptions(list, 'None', null)).toEqual([['', 'None'], ['1', 'A']]);
  });
});
