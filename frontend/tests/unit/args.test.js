import { describe, expect, it } from 'vitest';
import {
  InputError, backendConfigArgs, historyListArgs, historyPage, historySettingsArgs, parseUnsigned,
  profileIdFrom, profileMapArgs, recordingSettingsArgs, startupSettingsArgs, syncSettingsArgs, audioDeviceArgs,
  advancedSettingsArgs, updateSettingsArgs,
} from '../../src/args.js';

const refusal = (work) => {
  try {
    work();
  } catch (error) {
    if (error instanceof InputError) return [error.field, error.key];
    throw error;
  }
  return null;
};

describe('parseUnsigned', () => {
  it.each([
    ['42', {}, 42],
    [' 7 ', {}, 7],
    ['', { optional: true }, null],
    ['   ', { optional: true }, null],
  ])('%j %j gives %j', (text, options, expected) => {
    expect(parseUnsigned(text, options)).toBe(expected);
  });

  it.each([
    ['', {}, 'input.required'],
    ['-1', {}, 'input.whole_number'],
    ['1.5', {}, 'input.whole_number'],
    ['1e3', {}, 'input.whole_number'],
    ['abc', {}, 'input.whole_number'],
    ['29', { min: 30 }, 'input.out_of_range'],
    ['601', { max: 600 }, 'input.out_of_range'],
    ['99999999999999999999', {}, 'input.out_of_range'],
  ])('refuses %j %j with %s', (text, options, key) => {
    expect(refusal(() => parseUnsigned(text, { field: 'f', ...options }))).toEqual(['f', key]);
  });
});

describe('setting records', () => {
  it('builds the service configuration with blank optional fields as null', () => {
    expect(backendConfigArgs({
      base_url: '  https://api.example.test/ ',
      api_key: ' key with spaces ',
      device_id: 'dev-1',
      device_platform: '',
      device_label: '  ',
      voice_profile_id: '7',
      dual_profile_id: '',
      text_action_profile_id: 'x',
    })).toEqual({
      config: {
        base_url: 'https://api.example.test/',
        api_key: ' key with spaces ',
        device_id: 'dev-1',
        device_platform: null,
        device_label: null,
        voice_profile_id: 7,
        dual_profile_id: null,
        text_action_profile_id: null,
      },
    });
  });

  it('builds the recording, advanced, sync, startup and update records', () => {
    expect(recordingSettingsArgs({ audio_format: 'mp3', max_recording_seconds: '120' })).toEqual({ settings: { audio_format: 'mp3', max_recording_seconds: 120 } });
    expect(recordingSettingsArgs({ audio_format: 'wav', max_recording_seconds: '600' }).settings.audio_format).toBe('ogg');
    expect(refusal(() => recordingSettingsArgs({ audio_format: 'ogg', max_recording_seconds: '10' }))).toEqual(['max_recording_seconds', 'input.out_of_range']);
    expect(advancedSettingsArgs({ paste_delay_ms: '0', insert_delay_ms: '250', copy_delay_ms: '150', paste_shortcut: 'ctrl_v', inject_method: 'clipboard' })).toEqual({
      settings: { paste_delay_ms: 0, insert_delay_ms: 250, copy_delay_ms: 150, paste_shortcut: 'ctrl_v', inject_method: 'clipboard' },
    });
    expect(refusal(() => advancedSettingsArgs({ paste_delay_ms: '', insert_delay_ms: '1', copy_delay_ms: '1' }))).toEqual(['paste_delay_ms', 'input.required']);
    expect(syncSettingsArgs({ enabled: true, retention_days: '30' })).toEqual({ settings: { enabled: true, retention_days: 30 } });
    expect(refusal(() => syncSettingsArgs({ enabled: true, retention_days: '0' }))).toEqual(['sync_retention_days', 'input.out_of_range']);
    expect(startupSettingsArgs({ minimize_to_tray_on_launch: true, close_to_tray: false, badge_visibility: 'dictation', launch_at_login: true })).toEqual({
      settings: { minimize_to_tray_on_launch: true, close_to_tray: false, badge_visibility: 'dictation', launch_at_login: true },
    });
    expect(startupSettingsArgs({ badge_visibility: 'never' }).settings).toEqual({ minimize_to_tray_on_launch: false, close_to_tray: false, badge_visibility: 'always', launch_at_login: false });
    expect(updateSettingsArgs({ channel: 'beta' })).toEqual({ settings: { channel: 'beta' } });
    expect(updateSettingsArgs({ channel: 'nightly' })).toEqual({ settings: { channel: 'stable' } });
  });

  it('leaves the history retention out when it is blank, so that none is kept', () => {
    expect(historySettingsArgs({ enabled: true, save_audio: false, retention_days: '' })).toEqual({ settings: { enabled: true, save_audio: false } });
    expect(historySettingsArgs({ enabled: true, save_audio: true, retention_days: '0' })).toEqual({ settings: { enabled: true, save_audio: true, retention_days: 0 } });
  });

  it('keeps only the rows of a profile map that have a profile', () => {
    expect(profileMapArgs({ shift: '7', ctrl: '' })).toEqual({ mapping: { shift: 7 } });
    expect(profileMapArgs({ REC: '12', STOP: '12', F1: 'none' })).toEqual({ mapping: { REC: 12, STOP: 12 } });
    expect(profileIdFrom('')).toBeNull();
    expect(profileIdFrom('0')).toBe(0);
  });

  it('sends a blank device as the system default', () => {
    expect(audioDeviceArgs('  ')).toEqual({ device: null });
    expect(audioDeviceArgs(' USB Headset ')).toEqual({ device: 'USB Headset' });
  });
});

describe('history list', () => {
  it('sends trimmed filters, one extra row and the page offset', () => {
    expect(historyListArgs({
      start_date: '2026-03-01', end_date: ' ', text_contains: '  rapport ', username_contains: '',
      device_scope: 'this', device_id: 'other-device', local_device_id: ' dev-1 ',
    }, 2, 50)).toEqual({
      filters: { start_date: '2026-03-01', text_contains: 'rapport', local_device_id: 'dev-1', device_scope: 'this', limit: 51, offset: 100 },
    });
  });

  it.each([
    ['all', 'd', {}],
    ['device', ' d2 ', { device_scope: 'device', device_id: 'd2' }],
    ['device', '', { device_scope: 'device' }],
    ['other', 'd', { device_scope: 'other' }],
  ])('scope %s with device %j', (scope, deviceId, expected) => {
    const { filters } = historyListArgs({ device_scope: scope, device_id: deviceId }, 0, 25);
    expect(filters).toEqual({ ...expected, limit: 26, offset: 0 });
  });

  it('falls back to the first page size and page zero on odd input', () => {
    expect(historyListArgs({}, -3, 7).filters).toEqual({ limit: 26, offset: 0 });
  });

  it('tells from the extra row whether a next page exists', () => {
    expect(historyPage([1, 2, 3], 2)).toEqual({ rows: [1, 2], hasMore: true });
    expect(historyPage([1, 2], 2)).toEqual({ rows: [1, 2], hasMore: false });
    expect(historyPage(null, 2)).toEqual({ rows: [], hasMore: false });
  });
});
