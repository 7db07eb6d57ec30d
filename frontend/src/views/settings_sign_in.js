// Sign-in by e-mailed code: the user asks for a code, types it in, and the
// redeemed credentials are saved with the service configuration.

import { h, field } from '../dom.js';
import { createStatus, runAction, setBusy } from '../feedback.js';
import { confirmDialog } from '../dialog.js';
import { credentialsFrom, loginCodeArgs, redeemArgs } from '../service_args.js';
import { clearErrors, showInputError } from './settings_form.js';

export function signInCard(ctx, { baseUrl, device, store }) {
  const { api, t } = ctx;
  let step = 'email';
  let sentTo = '';

  const email = h('input', { type: 'email', name: 'email', autocomplete: 'email', spellcheck: 'false', placeholder: t('sign_in.email_placeholder') });
  const code = h('input', { type: 'text', name: 'code', autocomplete: 'one-time-code', inputmode: 'text', spellcheck: 'false' });
  const emailField = field(t('sign_in.email'), email, t('sign_in.email_hint'));
  const codeField = field(t('sign_in.code'), code);
  const controls = { email: { wrapper: emailField, input: email }, code: { wrapper: codeField, input: code } };
  const status = createStatus();
  status.element.dataset.testid = 'sign-in-status';
  const request = h('button', { type: 'submit', class: 'primary', text: t('sign_in.request'), 'data-testid': 'sign-in-request' });
  const redeem = h('button', { type: 'submit', class: 'primary', text: t('sign_in.redeem'), 'data-testid': 'sign-in-redeem' });
  const resend = h('button', { type: 'button', class: 'secondary', text: t('sign_in.resend') });
  const change = h('button', { type: 'button', class: 'link', text: t('sign_in.change_email') });
  const sentLine = h('p', { class: 'muted', 'data-testid': 'sign-in-sent' });

  const emailStep = h('div', { class: 'sign-in-step' }, emailField, h('div', { class: 'actions' }, request));
  const codeStep = h('div', { class: 'sign-in-step', hidden: true }, sentLine, codeField,
    h('div', { class: 'actions' }, redeem, resend, change));

  const revoke = h('button', { type: 'button', class: 'secondary', text: t('sign_in.revoke'), 'data-testid': 'sign-in-revoke' });
  const revokeStatus = createStatus();
  revokeStatus.element.dataset.testid = 'sign-in-revoke-status';

  const form = h('form', { class: 'card wide', id: 'sign-in', 'aria-labelledby': 'sign-in-title', novalidate: true },
    h('h2', { id: 'sign-in-title', text: t('sign_in.title') }),
    h('p', { class: 'muted', text: t('sign_in.description') }),
    emailStep,
    codeStep,
    status.element,
    h('div', { class: 'subcard' },
      h('p', { class: 'field-hint', text: t('sign_in.revoke_hint') }),
      h('div', { class: 'actions' }, revoke, revokeStatus.element)),
  );

  // The service withdraws this device's key; the stored key stays as it is
  // until the user signs in again or replaces it.
  revoke.addEventListener('click', async () => {
    const confirmed = await confirmDialog({
      title: t('sign_in.revoke_title'),
      body: [h('p', { text: t('sign_in.revoke_body') })],
      confirmText: t('sign_in.revoke'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!confirmed) return;
    await runAction({
      controls: [revoke], status: revokeStatus, busyText: t('sign_in.revoking'), okText: t('sign_in.revoked'),
      work: () => api.invoke('revoke_current_device_token'),
    });
  });

  function showStep(next) {
    step = next;
    emailStep.hidden = next !== 'email';
    codeStep.hidden = next !== 'code';
  }

  async function requestCode() {
    clearErrors(controls);
    let args;
    try {
      args = loginCodeArgs({ baseUrl: baseUrl(), email: email.value, ...device() });
    } catch (error) {
      if (showInputError(t, controls, status, error)) return;
      throw error;
    }
    const result = await runAction({
      controls: [request, resend, redeem],
      status,
      busyText: t('sign_in.requesting'),
      okText: t('sign_in.code_sent', { email: args.email }),
      work: () => api.invoke('request_account_login_code', args),
    });
    if (!result.ok) return;
    sentTo = args.email;
    sentLine.textContent = t('sign_in.sent_to', { email: sentTo });
    showStep('code');
    code.value = '';
    code.focus();
  }

  async function redeemCode() {
    clearErrors(controls);
    let args;
    try {
      args = redeemArgs({ baseUrl: baseUrl(), code: code.value, ...device() });
    } catch (error) {
      if (showInputError(t, controls, status, error)) return;
      throw error;
    }
    const result = await runAction({
      controls: [redeem, resend],
      status,
      busyText: t('sign_in.redeeming'),
      work: () => api.invoke('redeem_activation_code', args),
    });
    if (!result.ok) return;
    const credentials = credentialsFrom(result.value);
    if (!credentials) {
      status.fail(t('sign_in.no_key'));
      return;
    }
    status.busy(t('sign_in.saving'));
    setBusy(redeem, true);
    const saved = await store(credentials);
    setBusy(redeem, false);
    if (!saved.ok) {
      status.fail(t('sign_in.save_failed', { message: saved.message }));
      return;
    }
    status.ok(t('sign_in.done', { email: sentTo }));
    code.value = '';
    showStep('email');
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (step === 'email') requestCode();
    else redeemCode();
  });
  resend.addEventListener('click', requestCode);
  change.addEventListener('click', () => {
    clearErrors(controls);
    status.clear();
    showStep('email');
    email.focus();
  });

  return {
    element: form,
    reset() {
      if (step === 'code') return;
      clearErrors(controls);
    },
  };
}
