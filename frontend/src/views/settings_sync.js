// The cloud actions under the sync settings: fetching the dictations other
// devices synced, listing the devices of the account and deleting every copy
// kept by the service.

import { h, fill } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { confirmDialog } from '../dialog.js';
import { formatMoment } from '../format.js';
import { knownLabel } from './labels.js';

export function syncActions(ctx) {
  const { api, t } = ctx;
  const pull = h('button', { type: 'button', class: 'secondary', text: t('sync.pull'), 'data-testid': 'sync-pull' });
  const devices = h('button', { type: 'button', class: 'secondary', text: t('sync.devices'), 'data-testid': 'sync-devices' });
  const purge = h('button', { type: 'button', class: 'danger', text: t('sync.purge'), 'data-testid': 'sync-purge' });
  const status = createStatus();
  status.element.dataset.testid = 'sync-status';
  const deviceList = h('ul', { class: 'device-list', 'aria-label': t('sync.devices_list'), hidden: true, 'data-testid': 'sync-device-list' });
  const controls = [pull, devices, purge];

  const element = h('div', { class: 'subcard' },
    h('h3', { text: t('sync.cloud') }),
    h('div', { class: 'actions' }, pull, devices, purge),
    status.element,
    deviceList,
  );

  pull.addEventListener('click', async () => {
    const result = await runAction({
      controls, status, busyText: t('sync.pulling'),
      okText: (count) => t('sync.pulled', { count: Number.isSafeInteger(count) ? count : 0 }),
      work: () => api.invoke('sync_pull'),
    });
    if (result.ok) ctx.historyChanged?.();
  });

  devices.addEventListener('click', async () => {
    const result = await runAction({
      controls, status, busyText: t('sync.listing'),
      work: () => api.invoke('sync_list_devices'),
    });
    if (!result.ok) return;
    const list = Array.isArray(result.value) ? result.value.filter((item) => item && typeof item === 'object') : [];
    deviceList.hidden = list.length === 0;
    if (list.length === 0) status.info(t('sync.no_devices'));
    else status.ok(t('sync.devices_count', { count: list.length }));
    fill(deviceList, list.map((device) => {
      const name = device.device_label || device.device_id || '?';
      const details = [
        device.device_label && device.device_id ? device.device_id : null,
        device.platform,
        typeof device.last_seen_at === 'string' && device.last_seen_at !== '' ? t('sync.last_seen', { time: formatMoment(device.last_seen_at, t.locale) }) : null,
        typeof device.status === 'string' && device.status !== '' ? knownLabel(t, 'sync.status_', device.status) : null,
      ].filter((item) => typeof item === 'string' && item !== '');
      return h('li', { class: 'device' }, h('strong', { text: name }), details.length > 0 ? h('span', { class: 'muted', text: ` · ${details.join(' · ')}` }) : null);
    }));
  });

  purge.addEventListener('click', async () => {
    const first = await confirmDialog({
      title: t('sync.purge_title'),
      body: [h('p', { text: t('sync.purge_body') }), h('p', { class: 'warning', text: t('sync.purge_warning') })],
      confirmText: t('sync.purge_continue'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!first) return;
    // Nothing brings these copies back: a second, explicit answer is asked.
    const second = await confirmDialog({
      title: t('sync.purge_title_again'),
      body: [h('p', { text: t('sync.purge_body_again') })],
      confirmText: t('sync.purge_confirm'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!second) return;
    const result = await runAction({
      controls, status, busyText: t('sync.purging'),
      okText: (answer) => t('sync.purged', { count: Number.isSafeInteger(answer?.deleted) ? answer.deleted : 0 }),
      work: () => api.invoke('sync_purge_all'),
    });
    if (result.ok) ctx.historyChanged?.();
  });

  return { element };
}
