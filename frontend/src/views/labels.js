// Texts for values that several views show.

export function stateLabel(t, state) {
  return t(`state.${state}`);
}

// A trigger announced by the back end: "profile:12" is a dictation with that
// profile; the other actions have names of their own.
export function triggerLabel(t, trigger) {
  const source = trigger.kind === 'speechmike' ? t('trigger.speechmike') : t('trigger.hotkey');
  return t('trigger.line', { source, action: actionLabel(t, trigger.action) });
}

export function actionLabel(t, action) {
  const match = /^profile:\s*(\d+)\s*$/.exec(action);
  if (match) return t('action.profile', { id: match[1] });
  const key = `action.${action}`;
  const known = t(key);
  return known === key ? action : known;
}
