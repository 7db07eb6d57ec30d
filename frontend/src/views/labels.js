// Texts for values that several views show.

export function stateLabel(t, state) {
  return t(`state.${state}`);
}

// A value the back end names in English ("ready", "cloud", "personal"),
// shown by its translation under `prefix` when there is one, else as sent.
export function knownLabel(t, prefix, value) {
  if (typeof value !== 'string' || value === '') return '–';
  const key = `${prefix}${value}`;
  const known = t(key);
  return known === key ? value : known;
}

export function contextStatusLabel(t, status) {
  return knownLabel(t, 'context.state_', status);
}

// A profile's name when the service listed it, else null.
export function profileName(id, profiles = []) {
  return profiles.find((item) => item.id === id)?.name ?? null;
}

// A trigger announced by the back end: "profile:12" is a dictation with that
// profile; the other actions have names of their own.
export function triggerLabel(t, trigger, profiles = []) {
  const source = trigger.kind === 'speechmike' ? t('trigger.speechmike') : t('trigger.hotkey');
  return t('trigger.line', { source, action: actionLabel(t, trigger.action, profiles) });
}

export function actionLabel(t, action, profiles = []) {
  const match = /^profile:\s*(\d+)\s*$/.exec(action);
  if (match) return t('action.profile', { profile: profileName(Number(match[1]), profiles) ?? match[1] });
  return knownLabel(t, 'action.', action);
}
