// The updates card: the channel kept in the settings, a check of the chosen
// channel, and the installation of the update found, with its download
// progress.

import { h, disableKeepingFocus, fill, checkbox } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { updateSettingsArgs } from '../args.js';
import { downloadReducer, initialDownload, updateCheckArgs } from '../service_args.js';
import { formatBytes, formatMoment } from '../format.js';
import { settingsCard } from './settings_form.js';

export function updateCard(ctx) {
  const { api, t } = ctx;
  let download = initialDownload;
  let installing = false;

  const downgrades = checkbox(t('update.allow_downgrades'), 'allow_downgrades');
  const check = h('button', { type: 'button', class: 'secondary', text: t('update.check'), 'data-testid': 'update-check' });
  const checkStatus = createStatus();
  checkStatus.element.dataset.testid = 'update-check-status';
  const offer = h('div', { class: 'update-offer', hidden: true, 'data-testid': 'update-offer' });
  const install = h('button', { type: 'button', class: 'primary', text: t('update.install'), 'data-testid': 'update-install' });
  const progress = h('progress', { max: '1', value: '0', hidden: true, 'aria-label': t('update.progress'), 'data-testid': 'update-progress' });
  const progressText = h('p', { class: 'muted', 'aria-live': 'polite', 'data-testid': 'update-progress-text' });
  const installStatus = createStatus();
  installStatus.element.dataset.testid = 'update-install-status';

  const card = settingsCard(ctx, {
    id: 'update-settings',
    title: t('update.title'),
    fieldList: [
      { name: 'channel', label: t('update.channel'), kind: 'select', options: [['stable', t('update.stable')], ['beta', t('update.beta')]] },
    ],
    getter: 'get_update_settings',
    setter: 'set_update_settings',
    toArgs: updateSettingsArgs,
    after: [
      h('div', { class: 'subcard' },
        h('h3', { text: t('update.check_title') }),
        downgrades,
        h('div', { class: 'actions' }, check, checkStatus.element),
        offer),
    ],
  });
  const channelSelect = card.controls.channel.input;

  function showOffer(metadata) {
    offer.hidden = !metadata;
    if (!metadata) {
      offer.replaceChildren();
      return;
    }
    const version = typeof metadata.version === 'string' ? metadata.version : '?';
    install.textContent = t('update.install_version', { version });
    const lines = [
      h('p', { class: 'update-version', text: t('update.available', {
        version,
        current: typeof metadata.currentVersion === 'string' ? metadata.currentVersion : '?',
      }) }),
      typeof metadata.date === 'string' && metadata.date !== '' ? h('p', { class: 'muted', text: t('update.published', { date: formatMoment(metadata.date, t.locale) }) }) : null,
      typeof metadata.body === 'string' && metadata.body.trim() !== ''
        ? h('div', { class: 'release-notes', 'aria-label': t('update.notes') }, h('p', { class: 'notes-text', text: metadata.body }))
        : null,
      h('div', { class: 'actions' }, install),
      progress,
      progressText,
      installStatus.element,
    ];
    fill(offer, lines);
  }

  check.addEventListener('click', async () => {
    const args = updateCheckArgs(channelSelect.value, downgrades.input.checked);
    const channelName = args.channel === 'beta' ? t('update.beta') : t('update.stable');
    showOffer(null);
    const result = await runAction({
      controls: [check, install],
      status: checkStatus,
      busyText: t('update.checking', { channel: channelName }),
      okText: (metadata) => (metadata ? t('update.found', { version: metadata.version }) : t('update.up_to_date', { channel: channelName })),
      work: () => api.invoke('updater_check_channel', args),
    });
    if (result.ok && result.value && typeof result.value === 'object') showOffer(result.value);
  });

  function renderProgress() {
    progress.hidden = !installing && !download.finished && download.received === 0;
    if (download.total) {
      progress.max = download.total;
      progress.value = Math.min(download.received, download.total);
    } else {
      progress.removeAttribute('value');
    }
    if (download.finished) progressText.textContent = t('update.verifying');
    else if (download.received === 0) progressText.textContent = installing ? t('update.connecting') : '';
    else if (download.total) progressText.textContent = t('update.downloaded_of', {
      received: formatBytes(download.received, t.locale), total: formatBytes(download.total, t.locale),
    });
    else progressText.textContent = t('update.downloaded', { received: formatBytes(download.received, t.locale) });
  }

  install.addEventListener('click', async () => {
    download = initialDownload;
    installing = true;
    installStatus.clear();
    renderProgress();
    const result = await runAction({
      controls: [install, check],
      status: installStatus,
      busyText: t('update.installing'),
      okText: t('update.installed'),
      work: () => api.invoke('updater_install_channel'),
    });
    installing = false;
    if (!result.ok) {
      // The update stays pending: a new attempt needs no new check.
      download = initialDownload;
      install.textContent = t('update.retry_install');
    } else {
      disableKeepingFocus(install, check);
      download = { ...download, finished: false };
      progress.hidden = true;
      progressText.textContent = '';
      return;
    }
    renderProgress();
  });

  return {
    element: card.element,
    load: card.load,
    onDownloadEvent(event) {
      if (!installing) return;
      download = downloadReducer(download, event);
      renderProgress();
    },
  };
}
