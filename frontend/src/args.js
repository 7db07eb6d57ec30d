// Builds the argument objects of the commands from what the user typed, and
// refuses input the back end would refuse, so that the user learns it at the
// field instead of through an "invalid args" answer.

export class InputError {
  constructor(field, key) {
    this.field = field;
    this.key = key;
  }
}

// An unsigned integer typed into a field: a number, or null when the field is
// blank and blank is allowed.
export function parseUnsigned(text, { field, optional = false, min = 0, max = Number.MAX_SAFE_INTEGER } = {}) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') {
    if (optional) return null;
    throw new InputError(field, 'input.required');
  }
  if (!/^\d+$/.test(trimmed)) throw new InputError(field, 'input.whole_number');
  const value = Number(trimmed);
  if (!Number.isSafeInteger(value) || value < min || value > max) throw new InputError(field, 'input.out_of_range');
  return value;
}

// A profile choice from a select: "" is no profile.
export function profileIdFrom(value) {
  const text = String(value ?? '').trim();
  if (text === '' || !/^\d+$/.test(text)) return null;
  const id = Number(text);
  return Number.isSafeInteger(id) ? id : null;
}

function optionalText(value) {
  const text = String(value ?? '').trim();
  return text === '' ? null : text;
}

export function backendConfigArgs(form) {
  return {
    config: {
      base_url: String(form.base_url ?? '').trim(),
      api_key: String(form.api_key ?? ''),
      device_id: optionalText(form.device_id),
      device_platform: optionalText(form.device_platform),
      device_label: optionalText(form.device_label),
      voice_profile_id: profileIdFrom(form.voice_profile_id),
      dual_profile_id: profileIdFrom(form.dual_profile_id),
      text_action_profile_id: profileIdFrom(form.text_action_profile_id),
    },
  };
}

export function recordingSettingsArgs(form) {
  return {
    settings: {
      audio_format: form.audio_format === 'mp3' ? 'mp3' : 'ogg',
      max_recording_seconds: parseUnsigned(form.max_recording_seconds, { field: 'max_recording_seconds', min: 30, max: 600 }),
    },
  };
}

export function advancedSettingsArgs(form) {
  return {
    settings: {
      paste_delay_ms: parseUnsigned(form.paste_delay_ms, { field: 'paste_delay_ms', max: 60000 }),
      insert_delay_ms: parseUnsigned(form.insert_delay_ms, { field: 'insert_delay_ms', max: 60000 }),
      copy_delay_ms: parseUnsigned(form.copy_delay_ms, { field: 'copy_delay_ms', max: 60000 }),
      paste_shortcut: String(form.paste_shortcut ?? ''),
      inject_method: String(form.inject_method ?? ''),
    },
  };
}

export function historySettingsArgs(form) {
  const settings = { enabled: form.enabled === true, save_audio: form.save_audio === true };
  const days = parseUnsigned(form.retention_days, { field: 'retention_days', optional: true, max: 36500 });
  if (days !== null) settings.retention_days = days;
  return { settings };
}

export function syncSettingsArgs(form) {
  return {
    settings: {
      enabled: form.enabled === true,
      retention_days: parseUnsigned(form.retention_days, { field: 'sync_retention_days', min: 1, max: 30 }),
    },
  };
}

export function startupSettingsArgs(form) {
  return {
    settings: {
      minimize_to_tray_on_launch: form.minimize_to_tray_on_launch === true,
      close_to_tray: form.close_to_tray === true,
      badge_visibility: form.badge_visibility === 'dictation' ? 'dictation' : 'always',
      launch_at_login: form.launch_at_login === true,
    },
  };
}

export function updateSettingsArgs(form) {
  return { settings: { channel: form.channel === 'beta' ? 'beta' : 'stable' } };
}

// A profile map from its rows (name → chosen profile); rows without a profile
// are left out, which is how the back end drops them too.
export function profileMapArgs(rows) {
  const mapping = {};
  for (const [name, value] of Object.entries(rows)) {
    const id = profileIdFrom(value);
    if (id !== null) mapping[name] = id;
  }
  return { mapping };
}

export function audioDeviceArgs(value) {
  return { device: optionalText(value) };
}

// The history list's filters for one page. One row more than the page is
// asked for, so that the page knows whether a next page exists.
export const HISTORY_PAGE_SIZES = [25, 50, 100, 200];

export function historyListArgs(form, page, pageSize) {
  const filters = {};
  for (const key of ['start_date', 'end_date', 'username_contains', 'text_contains', 'local_device_id']) {
    const value = optionalText(form[key]);
    if (value !== null) filters[key] = value;
  }
  const scope = optionalText(form.device_scope);
  if (scope !== null && scope !== 'all') {
    filters.device_scope = scope;
    const deviceId = optionalText(form.device_id);
    if (scope === 'device' && deviceId !== null) filters.device_id = deviceId;
  }
  const size = HISTORY_PAGE_SIZES.includes(pageSize) ? pageSize : HISTORY_PAGE_SIZES[0];
  filters.limit = size + 1;
  filters.offset = Math.max(0, page) * size;
  return { filters };
}

export function historyPage(rows, pageSize) {
  const list = Array.isArray(rows) ? rows : [];
  return { rows: list.slice(0, pageSize), hasMore: list.length > pageSize };
}
