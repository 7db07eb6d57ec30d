// "accueil": the dictation's state and its controls, the live level, the
// profile to dictate with and the last result.

import { h, fill, field, onCommit, select, setOptions, setText } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { profileIdFrom } from '../args.js';
import { profileOptions } from '../profiles.js';
import { formatDbfs, formatDuration, levelToMeter } from '../format.js';
import { contextStatusLabel, stateLabel, triggerLabel } from './labels.js';
import { fileTranscriptionCard } from './home_file.js';
import { feedCard } from './home_feed.js';
import { contextCard } from './home_context.js';
import { textActionCard } from './home_text_action.js';

export function mountHome(root, ctx) {
  const { api, t, store, profiles } = ctx;
  let profileId = null;
  // A start is short; a stop answers only once the text is transcribed and
  // pasted, and a new dictation may begin meanwhile.
  let starting = false;
  let stopping = false;

  // The state is announced however the dictation was started: from here, a
  // double tap or a SpeechMike button.
  const stateText = h('p', { class: 'state-text', role: 'status', 'aria-live': 'polite', 'aria-atomic': 'true', 'data-testid': 'home-state' });
  const stateDot = h('span', { class: 'state-dot', 'aria-hidden': 'true' });
  const meterFill = h('div', { class: 'meter-fill' });
  const meter = h('div', {
    class: 'meter',
    role: 'meter',
    'aria-label': t('home.level'),
    'aria-valuemin': '0',
    'aria-valuemax': '100',
    'aria-valuenow': '0',
    'data-testid': 'home-meter',
  }, meterFill);
  const levelText = h('p', { class: 'level-text muted' });

  const profileSelect = select('voice_profile', [['', t('home.profile_none')]], '');
  const profileStatus = createStatus();
  const retryProfiles = h('button', { type: 'button', class: 'link', text: t('common.retry'), hidden: true });

  const toggle = h('button', { type: 'button', class: 'primary big', 'data-testid': 'dictation-toggle' });
  const toggleStatus = createStatus();
  toggleStatus.element.dataset.testid = 'toggle-status';

  const resultText = h('p', { class: 'result-text', 'aria-live': 'polite', 'data-testid': 'result-text' });
  const resultMeta = h('ul', { class: 'warnings', 'aria-live': 'polite' });
  const injectionLine = h('p', { class: 'injection', 'aria-live': 'polite', 'data-testid': 'injection' });
  const errorBox = h('div', { class: 'alert', role: 'alert', hidden: true, 'data-testid': 'recording-error' });
  const triggerLine = h('p', { class: 'muted', 'data-testid': 'trigger' });
  const contextLine = h('p', { class: 'muted', 'data-testid': 'context' });
  const fileCard = fileTranscriptionCard(ctx);
  const feed = feedCard(ctx);
  const context = contextCard(ctx);
  const textAction = textActionCard(ctx);

  root.append(
    h('div', { class: 'home-grid' },
      h('section', { class: 'card dictation-card', 'aria-labelledby': 'home-dictation-title' },
        h('h2', { id: 'home-dictation-title', text: t('home.dictation') }),
        h('div', { class: 'state-row' }, stateDot, stateText),
        meter,
        levelText,
        field(t('home.profile'), profileSelect),
        h('div', { class: 'inline' }, profileStatus.element, retryProfiles),
        h('div', { class: 'actions' }, toggle),
        toggleStatus.element,
        errorBox,
      ),
      h('section', { class: 'card result-card', 'aria-labelledby': 'home-result-title' },
        h('h2', { id: 'home-result-title', text: t('home.last_result') }),
        resultText,
        resultMeta,
        injectionLine,
        triggerLine,
        contextLine,
      ),
    ),
    h('div', { class: 'home-grid home-more' }, context.element, textAction.element),
    h('div', { class: 'home-grid home-more' }, fileCard.element, feed.element),
  );

  function fillProfiles() {
    setOptions(profileSelect, profileOptions(profiles.list, t('home.profile_none'), profileId), profileId === null ? '' : String(profileId));
    fileCard.fillProfiles(profileId);
  }

  async function loadProfiles(force) {
    retryProfiles.hidden = true;
    profileStatus.busy(t('home.profiles_loading'));
    try {
      await profiles.load(force);
      profileStatus.clear();
      if (profiles.list.length === 0) profileStatus.info(t('home.profiles_empty'));
    } catch (error) {
      profileStatus.fail(error);
      retryProfiles.hidden = false;
    }
    fillProfiles();
    render(store.get());
  }

  retryProfiles.addEventListener('click', () => loadProfiles(true));

  onCommit(profileSelect, async (value) => {
    const chosen = profileIdFrom(value);
    const result = await runAction({
      controls: [profileSelect],
      status: profileStatus,
      busyText: t('common.saving'),
      okText: t('home.profile_saved'),
      work: () => api.invoke('set_voice_profile', { profileId: chosen }),
    });
    if (result.ok) profileId = chosen;
    // The select shows the stored profile: the old one after a failure, and
    // after a choice refused because a save was under way.
    profileSelect.value = profileId === null ? '' : String(profileId);
    render(store.get());
  });

  toggle.addEventListener('click', async () => {
    if (toggle.getAttribute('aria-disabled') === 'true') return;
    const recording = store.get().state === 'recording';
    if (!recording && profileId === null) {
      toggleStatus.fail(t('home.choose_profile_first'));
      profileSelect.focus();
      return;
    }
    if (recording) stopping = true;
    else starting = true;
    render(store.get());
    await runAction({
      status: toggleStatus,
      busyText: recording ? t('home.transcribing') : t('home.starting'),
      okText: recording ? t('home.stopped') : null,
      work: () => (recording
        ? api.invoke('stop_voice_transcription')
        : api.invoke('toggle_voice_transcription_for_profile', { profileId })),
    });
    if (recording) stopping = false;
    else starting = false;
    render(store.get());
  });

  function render(value) {
    setText(stateText, stateLabel(t, value.state));
    stateDot.dataset.state = value.state;
    root.dataset.state = value.state;
    const level = value.state === 'recording' && value.level ? levelToMeter(value.level.rms) : 0;
    meterFill.style.width = `${Math.round(level * 100)}%`;
    meter.setAttribute('aria-valuenow', String(Math.round(level * 100)));
    levelText.textContent = value.state === 'recording' && value.level
      ? t('home.level_value', { rms: formatDbfs(value.level.rms, t.locale), peak: formatDbfs(value.level.peak, t.locale) })
      : '';

    const recording = value.state === 'recording';
    const waitingForStop = stopping && recording;
    if (starting) setText(toggle, t('home.starting_button'));
    else if (waitingForStop) setText(toggle, t('home.stopping_button'));
    else setText(toggle, recording ? t('home.stop') : t('home.start'));
    // Not disabled: that would take the focus away, and the Space that
    // stops the dictation would go nowhere.
    if (starting || waitingForStop) toggle.setAttribute('aria-disabled', 'true');
    else toggle.removeAttribute('aria-disabled');
    toggle.classList.toggle('danger', recording);

    renderResult(value);
    renderError(value.error);
    setText(triggerLine, value.trigger ? triggerLabel(t, value.trigger, profiles.list) : '');
    setText(contextLine, value.context ? contextText(value.context) : '');
  }

  let shownResult;
  function renderResult(value) {
    const result = value.result;
    if (result !== shownResult) {
      shownResult = result;
      renderResultText(result);
    }
    const injection = value.injection;
    injectionLine.dataset.kind = injection ? (injection.ok ? 'ok' : 'error') : '';
    if (!injection) setText(injectionLine, '');
    else if (injection.ok) setText(injectionLine, t('home.injected'));
    else setText(injectionLine, [injection.message, injection.reason].filter(Boolean).join(' — '));
  }

  function renderResultText(result) {
    resultMeta.replaceChildren();
    if (!result) setText(resultText, t('home.no_result'));
    else if (result.skipped) setText(resultText, t('home.too_short', { duration: formatDuration(result.durationSecs, t.locale) }));
    else if (result.text === '') setText(resultText, t('home.empty_result'));
    else setText(resultText, result.text);
    resultText.classList.toggle('muted', Boolean(!result || result.skipped || result.text === ''));
    for (const warning of result?.warnings ?? []) {
      if (warning.type === 'min_duration') continue;
      resultMeta.append(h('li', { text: warningText(warning) }));
    }
  }

  function warningText(warning) {
    const key = `warning.${warning.type}`;
    const known = t(key);
    const label = known === key ? warning.type : known;
    return warning.message ? t('warning.line', { label, message: warning.message }) : label;
  }

  // The alert is filled again only when the failure is another one: each
  // fill is announced, and a failure may arrive more than once.
  let shownError = null;
  function renderError(error) {
    errorBox.hidden = !error;
    const key = error ? JSON.stringify(error) : null;
    if (key === shownError) return;
    shownError = key;
    if (!error) return;
    const source = t(`error_source.${error.source}`);
    fill(errorBox,
      h('strong', { text: source.startsWith('error_source.') ? t('home.error') : source }),
      h('span', { text: ` ${error.message}` }),
      error.historyRecorded ? h('p', { class: 'muted', text: t('home.error_in_history') }) : null,
    );
  }

  function contextText(context) {
    const included = context.transientTerms.filter((term) => term.status === 'included').length;
    return t('home.context', {
      status: contextStatusLabel(t, context.status),
      terms: t('home.context_terms', { count: context.transientTerms.length + context.permanentTerms.length }),
      included: t('home.context_included', { count: included }),
    });
  }

  store.subscribe(render);
  render(store.get());

  async function load() {
    const [state, voice] = await Promise.allSettled([
      api.invoke('get_recording_state'),
      api.invoke('get_voice_profile'),
    ]);
    if (state.status === 'fulfilled') store.dispatch({ type: 'recording_state', payload: state.value });
    else toggleStatus.fail(state.reason);
    if (voice.status === 'fulfilled') profileId = Number.isSafeInteger(voice.value) ? voice.value : null;
    feed.load();
    context.load();
    await loadProfiles(false);
  }

  return { load };
}
