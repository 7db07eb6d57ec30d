// "historique": the local history with its filters and pages, opening a
// recording, copying a text, deleting rows and purging everything.

import { h, field, replaceRows, select } from '../dom.js';
import { createStatus, errorLine, isBusy, runAction } from '../feedback.js';
import { HISTORY_PAGE_SIZES, historyListArgs, historyPage } from '../args.js';
import { confirmDialog } from '../dialog.js';
import { excerpt, formatDuration, formatMoment } from '../format.js';
import { knownLabel, profileName } from './labels.js';

const PREVIEW_PATHS = 10;

export function mountHistory(root, ctx) {
  const { api, t, profiles } = ctx;
  let page = 0;
  let pageSize = HISTORY_PAGE_SIZES[0];
  let rows = [];
  let hasMore = false;
  let loaded = false;
  let loading = null;
  let again = false;
  const selected = new Set();

  const input = (name, type, extra = {}) => h('input', { name, type, autocomplete: 'off', ...extra });
  const controls = {
    start_date: input('start_date', 'date'),
    end_date: input('end_date', 'date'),
    text_contains: input('text_contains', 'search'),
    username_contains: input('username_contains', 'search'),
    device_scope: select('device_scope', [
      ['all', t('history.scope_all')], ['this', t('history.scope_this')],
      ['other', t('history.scope_other')], ['device', t('history.scope_device')]], 'all'),
    device_id: input('device_id', 'text', { disabled: true }),
    local_device_id: input('local_device_id', 'text'),
  };
  const sizeSelect = select('page_size', HISTORY_PAGE_SIZES.map((size) => [String(size), String(size)]), String(pageSize));
  controls.device_scope.addEventListener('change', () => {
    controls.device_id.disabled = controls.device_scope.value !== 'device';
  });

  const search = h('button', { type: 'submit', class: 'primary', text: t('history.search') });
  const reset = h('button', { type: 'button', class: 'secondary', text: t('history.reset') });
  const filters = h('form', { class: 'card filters', 'aria-label': t('history.filters'), novalidate: true },
    h('div', { class: 'filter-grid' },
      field(t('history.start_date'), controls.start_date),
      field(t('history.end_date'), controls.end_date),
      field(t('history.text_contains'), controls.text_contains),
      field(t('history.username_contains'), controls.username_contains),
      field(t('history.device_scope'), controls.device_scope),
      field(t('history.device_id'), controls.device_id),
      field(t('history.local_device_id'), controls.local_device_id, t('history.local_device_id_hint')),
      field(t('history.page_size'), sizeSelect),
    ),
    h('div', { class: 'actions' }, search, reset),
  );

  const listStatus = createStatus();
  const actionStatus = createStatus();
  const selection = h('span', { class: 'muted', 'data-testid': 'selection' });
  const deleteButton = h('button', { type: 'button', class: 'danger', text: t('history.delete_selected'), disabled: true });
  const purgeButton = h('button', { type: 'button', class: 'secondary', text: t('history.purge') });
  const list = h('ol', { class: 'records', 'aria-label': t('history.list'), 'data-testid': 'records' });
  const previous = h('button', { type: 'button', class: 'secondary', text: t('history.previous') });
  const next = h('button', { type: 'button', class: 'secondary', text: t('history.next') });
  const pageLabel = h('span', { class: 'page-label', 'aria-live': 'polite' });

  root.append(
    filters,
    h('div', { class: 'toolbar' }, selection, deleteButton, purgeButton, actionStatus.element),
    listStatus.element,
    list,
    h('nav', { class: 'pager', 'aria-label': t('history.pages') }, previous, pageLabel, next),
  );

  const formValues = () => Object.fromEntries(Object.entries(controls).map(([name, element]) => [name, element.value]));

  async function reload() {
    if (loading) {
      again = true;
      return loading;
    }
    loading = (async () => {
      do {
        again = false;
        await fetchPage();
      } while (again);
    })();
    try {
      await loading;
    } finally {
      loading = null;
    }
  }

  async function fetchPage() {
    listStatus.busy(t('history.loading'));
    list.setAttribute('aria-busy', 'true');
    try {
      const answer = await api.invoke('history_list', historyListArgs(formValues(), page, pageSize));
      ({ rows, hasMore } = historyPage(answer, pageSize));
      if (rows.length === 0 && page > 0) {
        // The page emptied (rows deleted meanwhile): step back to the last one.
        page -= 1;
        again = true;
      }
      loaded = true;
      const ids = new Set(rows.map((row) => row.id));
      for (const id of [...selected]) if (!ids.has(id)) selected.delete(id);
      listStatus.clear();
      if (rows.length === 0) listStatus.info(t('history.empty'));
    } catch (error) {
      rows = [];
      hasMore = false;
      listStatus.fail(error);
    } finally {
      list.removeAttribute('aria-busy');
    }
    render();
  }

  function render() {
    replaceRows(list, rows.map(recordItem), search);
    // The pager button that brought the first or last page is disabled
    // there; its focus goes to the other one.
    const pressed = [previous, next].find((button) => button === button.ownerDocument.activeElement);
    previous.disabled = page === 0;
    next.disabled = !hasMore;
    if (pressed?.disabled) {
      const other = pressed === previous ? next : previous;
      (other.disabled ? search : other).focus();
    }
    pageLabel.textContent = t('history.page', { page: page + 1 });
    selection.textContent = selected.size > 0 ? t('history.selected', { count: selected.size }) : '';
    deleteButton.disabled = selected.size === 0;
  }

  function recordItem(row) {
    const time = formatMoment(row.timestamp, t.locale);
    const box = h('input', { type: 'checkbox', checked: selected.has(row.id), 'aria-label': t('history.select_row', { time }) });
    box.addEventListener('change', () => {
      if (box.checked) selected.add(row.id);
      else selected.delete(row.id);
      render();
    });
    const text = recordText(row);
    const failed = row.transcription_status === 'failed';
    const status = createStatus('inline');
    const actions = [];
    if (typeof row.audio_path === 'string' && row.audio_path.trim() !== '') {
      const open = h('button', { type: 'button', class: 'secondary small', text: t('history.open_audio') });
      open.addEventListener('click', () => runAction({
        controls: [open], status, busyText: t('history.opening'), okText: t('history.opened'),
        work: () => api.invoke('history_open_audio', { path: row.audio_path }),
      }));
      actions.push(open);
    }
    if (text !== '') {
      const copy = h('button', { type: 'button', class: 'secondary small', text: t('history.copy') });
      copy.addEventListener('click', () => runAction({
        controls: [copy], status, okText: t('history.copied'),
        work: () => api.invoke('clipboard_copy', { text }),
      }));
      actions.push(copy);
    }
    if (row.sync_status === 'cloud' && typeof row.sync_id === 'string' && row.sync_id !== '') {
      const removeCloud = h('button', { type: 'button', class: 'secondary small', text: t('history.delete_cloud'), 'data-testid': 'delete-cloud' });
      removeCloud.addEventListener('click', async () => {
        const confirmed = await confirmDialog({
          title: t('history.delete_cloud_title'),
          body: [h('p', { text: t('history.delete_cloud_body', { time }) })],
          confirmText: t('history.delete_cloud_confirm'),
          cancelText: t('common.cancel'),
          danger: true,
        });
        if (!confirmed) return;
        const result = await runAction({
          controls: [removeCloud], status, busyText: t('history.deleting_cloud'),
          work: () => api.invoke('sync_delete_cloud_item', { itemId: row.sync_id }),
        });
        if (!result.ok) return;
        // The row is drawn again (now local), so the outcome goes to the toolbar.
        actionStatus.ok(t('history.deleted_cloud'));
        await reload();
      });
      actions.push(removeCloud);
    }
    const details = [
      time,
      formatDuration(row.duration_seconds, t.locale),
      Number.isSafeInteger(row.profile_id) ? (profileName(row.profile_id, profiles.list) ?? t('history.profile', { id: row.profile_id })) : null,
      row.stt_model_used,
      row.sync_status ? t('history.sync', { status: knownLabel(t, 'history.sync_', row.sync_status) }) : null,
    ].filter(Boolean);
    return h('li', { class: `record${failed ? ' failed' : ''}`, 'data-id': String(row.id), 'data-key': String(row.id) },
      h('div', { class: 'record-head' },
        box,
        h('span', { class: 'record-meta', text: details.join(' · ') }),
        failed ? h('span', { class: 'tag error', text: t('history.failed') }) : null),
      h('p', { class: text === '' ? 'record-text muted' : 'record-text', text: text === '' ? t('history.no_text') : excerpt(text, 600) }),
      failed && row.transcription_error ? h('p', { class: 'record-error', text: errorLine(row.transcription_error) }) : null,
      h('div', { class: 'record-actions' }, actions, status.element),
    );
  }

  filters.addEventListener('submit', (event) => {
    event.preventDefault();
    pageSize = Number(sizeSelect.value);
    page = 0;
    selected.clear();
    reload();
  });
  reset.addEventListener('click', () => {
    for (const name of ['start_date', 'end_date', 'text_contains', 'username_contains', 'device_id']) controls[name].value = '';
    controls.device_scope.value = 'all';
    controls.device_id.disabled = true;
    page = 0;
    selected.clear();
    reload();
  });
  previous.addEventListener('click', () => {
    if (page === 0) return;
    page -= 1;
    reload();
  });
  next.addEventListener('click', () => {
    if (!hasMore) return;
    page += 1;
    reload();
  });

  deleteButton.addEventListener('click', async () => {
    const ids = [...selected];
    if (ids.length === 0 || isBusy(deleteButton)) return;
    const confirmed = await confirmDialog({
      title: t('history.delete_title'),
      body: [h('p', { text: t('history.delete_body', { count: ids.length }) })],
      confirmText: t('history.delete_confirm'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!confirmed) return;
    const result = await runAction({
      controls: [deleteButton, purgeButton], status: actionStatus,
      busyText: t('history.deleting'), okText: t('history.deleted'),
      work: () => api.invoke('history_delete_records', { ids, confirmed: true }),
    });
    if (result.ok) {
      const first = rows.findIndex((row) => ids.includes(row.id));
      const focused = deleteButton.ownerDocument.activeElement === deleteButton;
      for (const id of ids) selected.delete(id);
      await reload();
      render();
      // The button has nothing left to delete: the focus goes to the row that
      // took the place of the first one deleted.
      if (focused) focusRow(first);
      return;
    }
    render();
  });

  function focusRow(index) {
    const items = list.children;
    const row = items[Math.min(Math.max(index, 0), items.length - 1)];
    (row?.querySelector('input[type="checkbox"]') ?? purgeButton).focus();
  }

  purgeButton.addEventListener('click', async () => {
    if (isBusy(purgeButton)) return;
    const preview = await runAction({
      controls: [deleteButton, purgeButton], status: actionStatus, busyText: t('history.counting'),
      work: () => api.invoke('history_purge_preview'),
    });
    render();
    if (!preview.ok) return;
    const { transcription_count: rowsCount = 0, audio_count: audioCount = 0, audio_paths: paths = [] } = preview.value ?? {};
    const shown = Array.isArray(paths) ? paths.slice(0, PREVIEW_PATHS) : [];
    const confirmed = await confirmDialog({
      title: t('history.purge_title'),
      body: [
        h('p', { text: t('history.purge_body', { rows: t('history.purge_rows', { count: rowsCount }), audio: t('history.purge_audio', { count: audioCount }) }) }),
        shown.length > 0 ? h('ul', { class: 'paths' }, shown.map((path) => h('li', { text: path }))) : null,
        paths.length > shown.length ? h('p', { class: 'muted', text: t('history.purge_more', { count: paths.length - shown.length }) }) : null,
        h('p', { class: 'warning', text: t('history.purge_warning') }),
      ],
      confirmText: t('history.purge_confirm'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!confirmed) {
      actionStatus.clear();
      return;
    }
    const result = await runAction({
      controls: [deleteButton, purgeButton], status: actionStatus,
      busyText: t('history.purging'), okText: t('history.purged'),
      work: () => api.invoke('purge_history', { confirmed: true }),
    });
    if (result.ok) {
      selected.clear();
      page = 0;
      await reload();
    }
    render();
  });

  render();

  let deviceKnown = false;
  async function load() {
    // The rows name their profile when the service lists it.
    profiles.load().then(() => render(), () => {});
    if (!deviceKnown) {
      deviceKnown = true;
      try {
        const config = await api.invoke('get_backend_config');
        if (config && typeof config.device_id === 'string' && controls.local_device_id.value === '')
          controls.local_device_id.value = config.device_id;
      } catch {
        // Without the device id the "this device" scope lists unsynced rows only.
      }
    }
    await reload();
  }

  return {
    load,
    // Another change to the history: show it when the list has been seen.
    onUpdated: () => (loaded ? reload() : undefined),
  };
}

function recordText(row) {
  for (const key of ['transcribed_text', 'report_plain_text', 'report_markdown']) {
    if (typeof row[key] === 'string' && row[key].trim() !== '') return row[key];
  }
  return '';
}
