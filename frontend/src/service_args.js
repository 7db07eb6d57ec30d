// Argument objects and answer readers of the service features: updates,
// account sign-in, the bug report, file transcription, instructions and
// macros. Input the back end would refuse is refused here, at its field.

import { InputError, profileIdFrom } from './args.js';

function trimmed(value) {
  return String(value ?? '').trim();
}

function optionalText(value) {
  const text = trimmed(value);
  return text === '' ? null : text;
}

function required(value, field) {
  const text = trimmed(value);
  if (text === '') throw new InputError(field, 'input.required');
  return text;
}

export function updateCheckArgs(channel, allowDowngrades) {
  return { channel: channel === 'beta' ? 'beta' : 'stable', allowDowngrades: allowDowngrades === true };
}

// What the download has reached, from the updater's events: the bytes
// received, the size when the server announced it, and whether it is complete.
export const initialDownload = { received: 0, total: null, finished: false };

export function downloadReducer(state, event) {
  if (!event || typeof event !== 'object') return state;
  const data = event.data && typeof event.data === 'object' ? event.data : {};
  if (event.event === 'Started') {
    const total = Number.isSafeInteger(data.contentLength) && data.contentLength > 0 ? data.contentLength : null;
    return { received: 0, total, finished: false };
  }
  if (event.event === 'Progress') {
    const chunk = Number.isSafeInteger(data.chunkLength) && data.chunkLength > 0 ? data.chunkLength : 0;
    return { ...state, received: state.received + chunk };
  }
  if (event.event === 'Finished') return { ...state, finished: true };
  return state;
}

// The service address the sign-in goes to: the one typed in the service card,
// else the default one.
export function signInBaseUrl(typed, fallback) {
  const text = trimmed(typed);
  return text === '' ? trimmed(fallback) : text;
}

export function loginCodeArgs({ baseUrl, email, deviceLabel, platform }) {
  const address = trimmed(email);
  if (address === '') throw new InputError('email', 'input.required');
  if (!/^[^\s@]+@[^\s@]+$/.test(address)) throw new InputError('email', 'input.email');
  return { baseUrl: trimmed(baseUrl), email: address, deviceLabel: optionalText(deviceLabel), platform: optionalText(platform) };
}

export function redeemArgs({ baseUrl, code, deviceId, deviceLabel, platform }) {
  return {
    baseUrl: trimmed(baseUrl),
    code: required(code, 'code'),
    deviceId: trimmed(deviceId),
    deviceLabel: optionalText(deviceLabel),
    platform: optionalText(platform),
  };
}

const KEY_MEMBERS = ['api_key', 'apiKey', 'device_token', 'deviceToken', 'token', 'key'];

function firstText(record, names) {
  if (!record || typeof record !== 'object') return null;
  for (const name of names) {
    const value = record[name];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

// The credentials in the service's answer to a redeemed code: the key, and
// the device id and label when the service gave them. The key may sit at the
// top or inside `data` or `device`.
export function credentialsFrom(answer) {
  const places = [answer, answer?.data, answer?.device, answer?.credentials].filter((item) => item && typeof item === 'object');
  let apiKey = null;
  for (const place of places) {
    apiKey = firstText(place, KEY_MEMBERS);
    if (apiKey) break;
  }
  if (!apiKey) return null;
  const deviceId = places.map((place) => firstText(place, ['device_id', 'deviceId'])).find(Boolean) ?? null;
  const deviceLabel = places.map((place) => firstText(place, ['device_label', 'deviceLabel'])).find(Boolean) ?? null;
  return { apiKey, deviceId, deviceLabel };
}

// The argument of create_bug_report_bundle.
export function bugReportInput({ title, description, locale, selected = [], images = [] }) {
  const cleanTitle = trimmed(title);
  if (cleanTitle === '') throw new InputError('title', 'input.required');
  const cleanDescription = trimmed(description);
  if (cleanDescription === '') throw new InputError('description', 'input.required');
  return {
    input: {
      title: cleanTitle,
      description: cleanDescription,
      locale,
      selectedTranscriptions: selected
        .filter((item) => Number.isSafeInteger(item.id))
        .map((item) => ({ id: item.id, includeAudio: item.includeAudio === true })),
      clipboardImages: images.map((image) => ({
        filename: image.filename,
        mimeType: image.mimeType,
        bytesBase64: image.bytesBase64,
        sizeBytes: image.sizeBytes,
      })),
    },
  };
}

export function uploadBugReportArgs(bundle, title) {
  return { zipPath: bundle.zipPath, reportId: bundle.reportId, title: optionalText(title) };
}

// A data URL as the base64 text the bundle wants (no "data:…;base64," prefix).
export function base64FromDataUrl(url) {
  const text = String(url ?? '');
  const comma = text.indexOf(',');
  return comma < 0 ? '' : text.slice(comma + 1);
}

export function lastPathComponent(path) {
  const parts = trimmed(path).split('/').filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : '';
}

export function transcribeFileArgs({ filePath, profileId }) {
  const path = trimmed(filePath);
  if (path === '') throw new InputError('file_path', 'input.required');
  if (!path.startsWith('/')) throw new InputError('file_path', 'input.absolute_path');
  const args = { filePath: path, filename: lastPathComponent(path) || null };
  const profile = profileIdFrom(profileId);
  if (profile !== null) args.profileId = profile;
  return args;
}

// What a transcription answer says, read the way the back end reads it: a
// failure when `success` is false, else the first usable text.
export function transcriptionOutcome(answer) {
  if (!answer || typeof answer !== 'object') return { failure: null, text: null };
  if (answer.success === false) {
    const message = firstText(answer, ['error', 'message', 'detail']);
    return { failure: message ?? 'Transcription service returned no result', text: null };
  }
  if ('final_text' in answer) {
    return { failure: null, text: typeof answer.final_text === 'string' && answer.final_text.trim() !== '' ? answer.final_text : null };
  }
  for (const value of [answer.text, answer.output_text, answer.transcription, answer.transcript, answer.data?.text]) {
    if (typeof value === 'string' && value.trim() !== '') return { failure: null, text: value };
  }
  return { failure: null, text: null };
}

// The service allows at most this many active instruction templates.
export const MAX_ACTIVE_TEMPLATES = 5;

export function instructionSettingsArgs(apply, activeIds) {
  const ids = [];
  for (const id of activeIds) if (Number.isSafeInteger(id) && id >= 0 && !ids.includes(id)) ids.push(id);
  return { settings: { apply_instructions: apply === true, active_template_ids: ids } };
}

export function normalizeInstructionSettings(value) {
  const apply = value?.apply_instructions === true;
  const ids = Array.isArray(value?.active_template_ids)
    ? value.active_template_ids.filter((id) => Number.isSafeInteger(id) && id >= 0)
    : [];
  return { apply, ids };
}

// Service objects (templates, macros) that carry an integer id, in the order
// listed; an answer that is not a list (or holds one under `items`) is read too.
export function listWithIds(answer) {
  const list = Array.isArray(answer) ? answer : Array.isArray(answer?.items) ? answer.items : [];
  return list.filter((item) => item && typeof item === 'object' && Number.isSafeInteger(item.id));
}

export function templateArgs(form) {
  return {
    name: required(form.name, 'name'),
    scope: required(form.scope, 'scope'),
    content: required(form.content, 'content'),
  };
}

export function templateUpdateArgs(templateId, form) {
  return { templateId, ...templateArgs(form) };
}

// Trigger phrases typed one per line (or separated by commas).
export function parseTriggers(text) {
  const triggers = [];
  for (const part of String(text ?? '').split(/[\n,;]/)) {
    const phrase = part.trim();
    if (phrase !== '' && !triggers.includes(phrase)) triggers.push(phrase);
  }
  return triggers;
}

export function macroArgs(form) {
  const name = required(form.name, 'name');
  const triggers = parseTriggers(form.triggers);
  if (triggers.length === 0) throw new InputError('triggers', 'input.required');
  return { name, triggers, content: required(form.content, 'content'), enabled: form.enabled === true };
}

export function macroUpdateArgs(macroId, form) {
  return { macroId, ...macroArgs(form) };
}

const CONTEXT_MODES = ['automatic', 'review', 'manual'];

// The user's vocabulary as the service answers it: the two settings and the
// terms that carry an id and a value.
export function vocabularyFrom(answer) {
  const settings = answer?.settings ?? {};
  const terms = Array.isArray(answer?.state?.terms) ? answer.state.terms : [];
  return {
    enabled: settings.enabled === true,
    mode: CONTEXT_MODES.includes(settings.mode) ? settings.mode : 'review',
    terms: terms
      .filter((term) => term && (typeof term.id === 'string' || Number.isSafeInteger(term.id)) && typeof term.value === 'string')
      .map((term) => ({
        id: String(term.id),
        value: term.value,
        kind: typeof term.kind === 'string' ? term.kind : 'term',
        scope: typeof term.scope === 'string' ? term.scope : '',
        status: typeof term.status === 'string' ? term.status : '',
      })),
  };
}

export function contextSettingsArgs(enabled, mode) {
  return { enabled: enabled === true, mode: CONTEXT_MODES.includes(mode) ? mode : 'review' };
}

// Terms typed one per line: blanks inside a term made single, empty lines and
// repeats left out.
export function contextTermsArgs(text) {
  const values = [];
  for (const line of String(text ?? '').split('\n')) {
    const value = line.split(/\s+/).filter(Boolean).join(' ');
    if (value !== '' && !values.includes(value)) values.push(value);
  }
  return { values, kind: 'term' };
}

// The items of a content feed that can be opened: a slug the service accepts
// and a title.
export function feedItems(answer) {
  const list = Array.isArray(answer?.items) ? answer.items : Array.isArray(answer) ? answer : [];
  return list
    .filter((item) => item && typeof item.slug === 'string' && /^[a-z0-9-]+$/.test(item.slug) && typeof item.title === 'string')
    .map((item) => ({
      slug: item.slug,
      title: item.title,
      summary: typeof item.summary === 'string' ? item.summary : '',
      kind: typeof item.kind === 'string' && /^[a-z_]+$/.test(item.kind) ? item.kind : 'news',
      priority: typeof item.priority === 'string' && /^[a-z]+$/.test(item.priority) ? item.priority : 'info',
    }));
}

// Markdown shown as text: headings and paragraphs, the markup characters
// of headings dropped, nothing interpreted as HTML.
export function markdownBlocks(markdown) {
  const blocks = [];
  for (const chunk of String(markdown ?? '').split(/\n\s*\n/)) {
    const text = chunk.trim();
    if (text === '') continue;
    const heading = /^#{1,6}\s+(.*)$/.exec(text);
    if (heading && !text.includes('\n')) blocks.push({ kind: 'heading', text: heading[1].trim() });
    else blocks.push({ kind: 'paragraph', text });
  }
  return blocks;
}
