// The bug-report card: the user describes the problem, picks dictations (with
// or without their audio) and screenshots, builds the ZIP bundle, sees where
// it is, and may send it to the service.

import { h, disableKeepingFocus, fill, field, replaceRows } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { base64FromDataUrl, bugReportInput, uploadBugReportArgs } from '../service_args.js';
import { excerpt, formatBytes, formatMoment } from '../format.js';
import { clearErrors, showInputError } from './settings_form.js';
import { knownLabel } from './labels.js';

const RECENT_ROWS = 10;
const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error?.message ?? 'read failed');
    reader.readAsDataURL(file);
  });
}

export function bugReportCard(ctx) {
  const { api, t } = ctx;
  let rows = [];
  const chosen = new Map();
  let images = [];
  let bundle = null;

  const title = h('input', { type: 'text', name: 'title', autocomplete: 'off' });
  const description = h('textarea', { name: 'description', rows: '4' });
  const controls = {
    title: { wrapper: field(t('bug.title_field'), title), input: title },
    description: { wrapper: field(t('bug.description'), description, t('bug.description_hint')), input: description },
  };

  const rowList = h('ul', { class: 'pick-list', 'aria-label': t('bug.transcriptions'), 'data-testid': 'bug-rows' });
  const rowStatus = createStatus();
  // The button below opens this input; the input has a name of its own for
  // a screen reader that reaches it while browsing the page.
  const imageInput = h('input', {
    type: 'file', accept: IMAGE_TYPES.join(','), multiple: true, class: 'visually-hidden', id: 'bug-image-input', tabindex: '-1',
    'aria-label': t('bug.add_image'),
  });
  const addImage = h('button', { type: 'button', class: 'secondary', text: t('bug.add_image') });
  const imageList = h('ul', { class: 'pick-list', 'aria-label': t('bug.images'), 'data-testid': 'bug-images' });
  const imageStatus = createStatus();

  const build = h('button', { type: 'submit', class: 'primary', text: t('bug.build'), 'data-testid': 'bug-build' });
  const buildStatus = createStatus();
  buildStatus.element.dataset.testid = 'bug-build-status';

  const result = h('div', { class: 'bug-result', hidden: true, 'data-testid': 'bug-result' });
  const reveal = h('button', { type: 'button', class: 'secondary', text: t('bug.reveal') });
  const copyPath = h('button', { type: 'button', class: 'secondary', text: t('bug.copy_path') });
  const upload = h('button', { type: 'button', class: 'primary', text: t('bug.upload'), 'data-testid': 'bug-upload' });
  const resultStatus = createStatus();
  resultStatus.element.dataset.testid = 'bug-result-status';

  const form = h('form', { class: 'card wide', id: 'bug-report', 'aria-labelledby': 'bug-report-title', novalidate: true },
    h('h2', { id: 'bug-report-title', text: t('bug.card_title') }),
    h('p', { class: 'muted', text: t('bug.intro') }),
    h('div', { class: 'two-columns' },
      h('div', {}, controls.title.wrapper, controls.description.wrapper),
      h('div', {},
        h('h3', { text: t('bug.transcriptions') }),
        rowList,
        rowStatus.element,
        h('h3', { text: t('bug.images') }),
        h('p', { class: 'field-hint', text: t('bug.images_hint') }),
        imageList,
        h('div', { class: 'actions' }, addImage, imageInput, imageStatus.element))),
    h('div', { class: 'actions' }, build, buildStatus.element),
    result,
  );

  function renderRows() {
    replaceRows(rowList, rows.map((row) => {
      const pick = chosen.get(row.id);
      const hasAudio = typeof row.audio_path === 'string' && row.audio_path.trim() !== '';
      const text = [row.transcribed_text, row.report_plain_text].find((value) => typeof value === 'string' && value.trim() !== '') ?? '';
      const join = h('input', { type: 'checkbox', id: `bug-row-${row.id}`, checked: pick !== undefined, 'data-row': String(row.id) });
      const audio = h('input', {
        type: 'checkbox', id: `bug-audio-${row.id}`, checked: pick?.includeAudio === true,
        disabled: pick === undefined || !hasAudio, 'data-audio': String(row.id),
      });
      join.addEventListener('change', () => {
        if (join.checked) chosen.set(row.id, { id: row.id, includeAudio: false });
        else chosen.delete(row.id);
        renderRows();
      });
      audio.addEventListener('change', () => {
        const entry = chosen.get(row.id);
        if (entry) entry.includeAudio = audio.checked;
      });
      return h('li', { class: 'pick', 'data-key': String(row.id) },
        join,
        h('label', { for: join.id }, h('span', { class: 'muted', text: `${formatMoment(row.timestamp, t.locale)} · ` }), text === '' ? t('history.no_text') : excerpt(text, 70)),
        hasAudio ? h('span', { class: 'pick-audio' }, audio, h('label', { for: audio.id, text: t('bug.with_audio') })) : null);
    }));
  }

  function renderImages() {
    imageList.replaceChildren(...images.map((image, index) => {
      const remove = h('button', { type: 'button', class: 'link', text: t('bug.remove'), 'aria-label': t('bug.remove_image', { name: image.filename }) });
      remove.addEventListener('click', () => {
        images = images.filter((_, other) => other !== index);
        renderImages();
        addImage.focus();
      });
      return h('li', { class: 'pick' }, h('span', { text: `${image.filename} (${formatBytes(image.sizeBytes, t.locale)})` }), remove);
    }));
  }

  async function addFiles(files) {
    const accepted = [...files].filter((file) => IMAGE_TYPES.includes(file.type));
    if (accepted.length === 0) {
      if (files.length > 0) imageStatus.fail(t('bug.not_an_image'));
      return;
    }
    imageStatus.busy(t('bug.reading_image'));
    try {
      for (const [index, file] of accepted.entries()) {
        const url = await readAsDataUrl(file);
        const filename = file.name && file.name !== 'image.png' ? file.name : `capture-${images.length + index + 1}.png`;
        images.push({ filename, mimeType: file.type, bytesBase64: base64FromDataUrl(url), sizeBytes: file.size });
      }
      imageStatus.clear();
    } catch (error) {
      imageStatus.fail(error);
    }
    renderImages();
  }

  addImage.addEventListener('click', () => imageInput.click());
  imageInput.addEventListener('change', async () => {
    await addFiles(imageInput.files ?? []);
    imageInput.value = '';
  });
  form.addEventListener('paste', (event) => {
    const files = [...(event.clipboardData?.files ?? [])];
    if (files.length === 0) return;
    event.preventDefault();
    addFiles(files);
  });

  function showBundle() {
    result.hidden = !bundle;
    if (!bundle) return;
    const warnings = Array.isArray(bundle.warnings) ? bundle.warnings.filter((item) => typeof item === 'string') : [];
    fill(result,
      h('p', { class: 'bug-ready', text: t('bug.ready', { size: formatBytes(bundle.zipSizeBytes, t.locale) }) }),
      h('p', { class: 'path', 'data-testid': 'bug-path', text: bundle.zipPath }),
      warnings.length > 0 ? h('ul', { class: 'warnings', 'aria-label': t('bug.warnings') }, warnings.map((warning) => h('li', { text: warning }))) : null,
      h('div', { class: 'actions' }, upload, reveal, copyPath),
      resultStatus.element,
    );
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearErrors(controls);
    let args;
    try {
      args = bugReportInput({
        title: title.value, description: description.value, locale: t.locale,
        selected: rows.filter((row) => chosen.has(row.id)).map((row) => chosen.get(row.id)), images,
      });
    } catch (error) {
      if (showInputError(t, controls, buildStatus, error)) return;
      throw error;
    }
    bundle = null;
    showBundle();
    resultStatus.clear();
    const outcome = await runAction({
      controls: [build],
      status: buildStatus,
      busyText: t('bug.building'),
      work: () => api.invoke('create_bug_report_bundle', args),
    });
    if (!outcome.ok || !outcome.value || typeof outcome.value.zipPath !== 'string') return;
    bundle = { ...outcome.value, title: args.input.title };
    upload.disabled = false;
    showBundle();
    upload.focus();
  });

  reveal.addEventListener('click', () => runAction({
    controls: [reveal], status: resultStatus, okText: t('bug.revealed'),
    work: () => api.invoke('reveal_in_file_manager', { path: bundle.zipPath }),
  }));
  copyPath.addEventListener('click', () => runAction({
    controls: [copyPath], status: resultStatus, okText: t('history.copied'),
    work: () => api.invoke('clipboard_copy', { text: bundle.zipPath }),
  }));
  upload.addEventListener('click', async () => {
    const sent = bundle;
    const outcome = await runAction({
      controls: [upload, build],
      status: resultStatus,
      busyText: t('bug.uploading'),
      okText: (answer) => t('bug.uploaded', {
        id: typeof answer?.reportId === 'string' ? answer.reportId : sent.reportId,
        status: knownLabel(t, 'bug.status_', typeof answer?.status === 'string' ? answer.status : 'received'),
      }) + (typeof answer?.receivedAt === 'string' ? ` ${t('bug.received_at', { time: formatMoment(answer.receivedAt, t.locale) })}` : ''),
      work: () => api.invoke('backend_upload_bug_report', uploadBugReportArgs(sent, sent.title)),
    });
    // The service has this bundle now; a new report is built for the next one.
    if (outcome.ok && bundle === sent) disableKeepingFocus(upload, reveal);
  });

  async function load() {
    rowStatus.busy(t('history.loading'));
    try {
      const answer = await api.invoke('history_list', { filters: { limit: RECENT_ROWS, offset: 0 } });
      rows = Array.isArray(answer) ? answer.filter((row) => row && Number.isSafeInteger(row.id)) : [];
      for (const id of [...chosen.keys()]) if (!rows.some((row) => row.id === id)) chosen.delete(id);
      rowStatus.clear();
      if (rows.length === 0) rowStatus.info(t('bug.no_rows'));
    } catch (error) {
      rows = [];
      rowStatus.fail(error);
    }
    renderRows();
  }

  renderImages();
  return { element: form, load };
}
