// Transcription of an audio file already on disk: the file and the profile,
// the service's text, and the history row it adds.

import { h, fill, field, select, setOptions } from '../dom.js';
import { createStatus, isBusy, runAction, setBusy } from '../feedback.js';
import { transcribeFileArgs, transcriptionOutcome } from '../service_args.js';
import { profileOptions } from '../profiles.js';
import { clearErrors, showInputError } from './settings_form.js';

// What the chooser shows: the audio files the service takes.
export const AUDIO_EXTENSIONS = ['wav', 'mp3', 'ogg', 'opus', 'm4a', 'flac', 'webm'];

export function fileTranscriptionCard(ctx) {
  const { api, t, profiles } = ctx;
  let chosenProfile = null;

  const path = h('input', { type: 'text', name: 'file_path', autocomplete: 'off', spellcheck: 'false', placeholder: t('file.path_placeholder') });
  const profile = select('file_profile', [['', t('file.profile_default')]], '');
  const controls = {
    file_path: { wrapper: field(t('file.path'), path, t('file.path_hint')), input: path },
    file_profile: { wrapper: field(t('file.profile'), profile), input: profile },
  };
  // The native chooser beside the typed path, when the shell has dialogs.
  const choose = h('button', { type: 'button', class: 'secondary', text: t('file.choose'), 'data-testid': 'file-choose', hidden: !api.dialog });
  const pathRow = h('div', { class: 'input-row' });
  path.replaceWith(pathRow);
  pathRow.append(path, choose);
  const submit = h('button', { type: 'submit', class: 'primary', text: t('file.transcribe'), 'data-testid': 'file-transcribe' });
  const status = createStatus();
  status.element.dataset.testid = 'file-status';
  const result = h('div', { class: 'file-result', hidden: true, 'data-testid': 'file-result' });
  const copy = h('button', { type: 'button', class: 'secondary small', text: t('history.copy') });
  const copyStatus = createStatus('inline');

  const form = h('form', { class: 'card file-card', id: 'file-transcription', 'aria-labelledby': 'file-title', novalidate: true },
    h('h2', { id: 'file-title', text: t('file.title') }),
    h('div', { class: 'file-grid' }, controls.file_path.wrapper, controls.file_profile.wrapper),
    h('div', { class: 'actions' }, submit, status.element),
    result,
  );

  let lastText = '';
  function showResult(outcome) {
    result.hidden = false;
    lastText = outcome.text ?? '';
    fill(result,
      outcome.failure
        ? h('p', { class: 'alert', role: 'alert', text: t('file.failed', { message: outcome.failure }) })
        : h('p', { class: outcome.text ? 'result-text' : 'result-text muted', 'data-testid': 'file-text', text: outcome.text ?? t('home.empty_result') }),
      outcome.text ? h('div', { class: 'record-actions' }, copy, copyStatus.element) : null,
    );
  }

  choose.addEventListener('click', async () => {
    if (isBusy(choose)) return;
    setBusy(choose, true);
    try {
      const chosen = await api.dialog.open({
        title: t('file.choose_title'),
        filters: [{ name: t('file.audio_files'), extensions: AUDIO_EXTENSIONS }],
      });
      if (typeof chosen === 'string' && chosen !== '') {
        path.value = chosen;
        clearErrors(controls);
        status.clear();
      }
    } catch (error) {
      status.fail(error);
    } finally {
      setBusy(choose, false);
    }
  });

  copy.addEventListener('click', () => runAction({
    controls: [copy], status: copyStatus, okText: t('history.copied'),
    work: () => api.invoke('clipboard_copy', { text: lastText }),
  }));

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearErrors(controls);
    let args;
    try {
      args = transcribeFileArgs({ filePath: path.value, profileId: profile.value });
    } catch (error) {
      if (showInputError(t, controls, status, error)) return;
      throw error;
    }
    result.hidden = true;
    const outcome = await runAction({
      controls: [submit, path, choose, profile],
      status,
      busyText: t('file.transcribing', { name: args.filename ?? args.filePath }),
      okText: (answer) => (transcriptionOutcome(answer).failure ? t('file.stored_failed') : t('file.done')),
      work: () => api.invoke('backend_transcribe_file', args),
    });
    // Success and failure both may have added a row.
    ctx.historyChanged?.();
    if (outcome.ok) showResult(transcriptionOutcome(outcome.value));
  });

  profile.addEventListener('change', () => {
    chosenProfile = profile.value;
  });

  return {
    element: form,
    // The dictation's profile is the default until the user picks another.
    fillProfiles(homeProfileId) {
      const current = chosenProfile ?? (homeProfileId === null ? '' : String(homeProfileId));
      setOptions(profile, profileOptions(profiles.list, t('file.profile_default'), Number(current) || null), current);
    },
  };
}
