import { describe, expect, it } from 'vitest';
import { InputError } from '../../src/args.js';
import {
  bugReportInput, contextTermsArgs, credentialsFrom, downloadReducer, feedItems, initialDownload,
  instructionSettingsArgs, loginCodeArgs, macroArgs, markdownBlocks, parseTriggers, redeemArgs,
  transcribeFileArgs, transcriptionOutcome, updateCheckArgs, vocabularyFrom,
} from '../../src/service_args.js';
import { formatBytes } from '../../src/format.js';

const refusal = (work) => {
  try {
    work();
  } catch (error) {
    if (error instanceof InputError) return [error.field, error.key];
    throw error;
  }
  return null;
};

describe('update download progress', () => {
  it('adds the chunks up to the announced size and ends on Finished', () => {
    const events = [
      { event: 'Started', data: { contentLength: 300 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 120 } },
      { event: 'Progress', data: { chunkLength: -5 } },
      { event: 'Unknown' },
      null,
      { event: 'Finished' },
    ];
    expect(events.reduce(downloadReducer, initialDownload)).toEqual({ received: 220, total: 300, finished: true });
  });

  it('has no total when the server announced none, and starts over on a new download', () => {
    const first = [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 9 } }].reduce(downloadReducer, initialDownload);
    expect(first).toEqual({ received: 9, total: null, finished: false });
    expect(downloadReducer(first, { event: 'Started', data: { contentLength: 0 } })).toEqual({ received: 0, total: null, finished: false });
  });

  it.each([['beta', true, 'beta', true], ['stable', undefined, 'stable', false], ['nightly', 'yes', 'stable', false]])(
    'check of %j (%j) asks %s', (channel, downgrades, expected, allow) => {
      expect(updateCheckArgs(channel, downgrades)).toEqual({ channel: expected, allowDowngrades: allow });
    });
});

describe('sign-in', () => {
  it('sends trimmed texts and blanks as null', () => {
    expect(loginCodeArgs({ baseUrl: ' https://a.test/ ', email: ' a@b.test ', deviceLabel: '  ', platform: 'desktop-linux' }))
      .toEqual({ baseUrl: 'https://a.test/', email: 'a@b.test', deviceLabel: null, platform: 'desktop-linux' });
    expect(redeemArgs({ baseUrl: 'x', code: ' 12 34 ', deviceId: ' d ', deviceLabel: ' poste ', platform: '' }))
      .toEqual({ baseUrl: 'x', code: '12 34', deviceId: 'd', deviceLabel: 'poste', platform: null });
  });

  it.each([
    [() => loginCodeArgs({ email: '  ' }), ['email', 'input.required']],
    [() => loginCodeArgs({ email: 'name.example.test' }), ['email', 'input.email']],
    [() => loginCodeArgs({ email: 'a b@c.d' }), ['email', 'input.email']],
    [() => redeemArgs({ code: ' ' }), ['code', 'input.required']],
  ])('refuses bad input (%#)', (work, expected) => {
    expect(refusal(work)).toEqual(expected);
  });

  it.each([
    [{ api_key: ' k1 ', device_id: 'd1' }, { apiKey: 'k1', deviceId: 'd1', deviceLabel: null }],
    [{ data: { device_token: 'k2' }, device: { device_label: 'poste' } }, { apiKey: 'k2', deviceId: null, deviceLabel: 'poste' }],
    [{ token: 'k3', api_key: '' }, { apiKey: 'k3', deviceId: null, deviceLabel: null }],
    [{ ok: true }, null],
    [null, null],
    ['k4', null],
  ])('finds the credentials in %j', (answer, expected) => {
    expect(credentialsFrom(answer)).toEqual(expected);
  });
});

describe('bug report input', () => {
  it('trims the texts, keeps the chosen rows in order and passes the images through', () => {
    const image = { filename: 'a.png', mimeType: 'image/png', bytesBase64: 'AAAA', sizeBytes: 3 };
    expect(bugReportInput({
      title: ' T ', description: ' D\n ', locale: 'nl',
      selected: [{ id: 5, includeAudio: true }, { id: 2 }, { id: 'x' }], images: [image],
    })).toEqual({
      input: { title: 'T', description: 'D', locale: 'nl', selectedTranscriptions: [{ id: 5, includeAudio: true }, { id: 2, includeAudio: false }], clipboardImages: [image] },
    });
  });

  it('asks for the title first, then the description', () => {
    expect(refusal(() => bugReportInput({ title: '   ', description: '' }))).toEqual(['title', 'input.required']);
    expect(refusal(() => bugReportInput({ title: 'T', description: ' ' }))).toEqual(['description', 'input.required']);
  });
});

describe('file transcription', () => {
  it('sends the path, its file name and a chosen profile only', () => {
    expect(transcribeFileArgs({ filePath: ' /a/b c.ogg ', profileId: '12' })).toEqual({ filePath: '/a/b c.ogg', filename: 'b c.ogg', profileId: 12 });
    expect(transcribeFileArgs({ filePath: '/a/x.wav', profileId: '' })).toEqual({ filePath: '/a/x.wav', filename: 'x.wav' });
    expect(refusal(() => transcribeFileArgs({ filePath: '' }))).toEqual(['file_path', 'input.required']);
    expect(refusal(() => transcribeFileArgs({ filePath: 'x.wav' }))).toEqual(['file_path', 'input.absolute_path']);
  });

  it.each([
    [{ text: 'a' }, { failure: null, text: 'a' }],
    [{ final_text: '  ', text: 'b' }, { failure: null, text: null }],
    [{ final_text: 'c', text: 'b' }, { failure: null, text: 'c' }],
    [{ text: ' ', transcript: 'd' }, { failure: null, text: 'd' }],
    [{ data: { text: 'e' } }, { failure: null, text: 'e' }],
    [{ success: false, message: ' no audio ' }, { failure: 'no audio', text: null }],
    [{ success: false, text: 'f' }, { failure: 'Transcription service returned no result', text: null }],
    [null, { failure: null, text: null }],
  ])('reads %j', (answer, expected) => {
    expect(transcriptionOutcome(answer)).toEqual(expected);
  });
});

describe('instructions and macros', () => {
  it('keeps each active id once, in order', () => {
    expect(instructionSettingsArgs(true, [4, 9, 4, -1, 1.5, 2])).toEqual({ settings: { apply_instructions: true, active_template_ids: [4, 9, 2] } });
  });

  it('reads trigger phrases from lines and commas, without repeats', () => {
    expect(parseTriggers(' examen normal \n\nRAS, ras ; RAS')).toEqual(['examen normal', 'RAS', 'ras']);
  });

  it('builds a macro and refuses a missing part at its field', () => {
    expect(macroArgs({ name: ' N ', triggers: 'a', content: 'C', enabled: false })).toEqual({ name: 'N', triggers: ['a'], content: 'C', enabled: false });
    expect(refusal(() => macroArgs({ name: '', triggers: '', content: '' }))).toEqual(['name', 'input.required']);
    expect(refusal(() => macroArgs({ name: 'N', triggers: ' , ', content: 'C' }))).toEqual(['triggers', 'input.required']);
    expect(refusal(() => macroArgs({ name: 'N', triggers: 'a', content: ' ' }))).toEqual(['content', 'input.required']);
  });
});

describe('vocabulary and feed', () => {
  it('reads the vocabulary with safe defaults', () => {
    expect(vocabularyFrom({ settings: { enabled: true, mode: 'odd' }, state: { terms: [{ id: 7, value: 'HTA', status: 'accepted' }, { id: 'x' }] } }))
      .toEqual({ enabled: true, mode: 'review', terms: [{ id: '7', value: 'HTA', kind: 'term', scope: '', status: 'accepted' }] });
    expect(vocabularyFrom(null)).toEqual({ enabled: false, mode: 'review', terms: [] });
  });

  it('cleans typed terms', () => {
    expect(contextTermsArgs(' IRM   lombaire \n\n\tHTA\nIRM lombaire')).toEqual({ values: ['IRM lombaire', 'HTA'], kind: 'term' });
  });

  it('keeps feed items that can be opened', () => {
    expect(feedItems({ items: [{ slug: 'ok-1', title: 'A', kind: '<b>' }, { slug: 'Bad', title: 'B' }, { slug: 'x' }] }))
      .toEqual([{ slug: 'ok-1', title: 'A', summary: '', kind: 'news', priority: 'info' }]);
  });

  it('splits markdown into headings and paragraphs', () => {
    expect(markdownBlocks('# Titre\n\nUn\ndeux\n\n## Sous-titre\n\n<script>x</script>')).toEqual([
      { kind: 'heading', text: 'Titre' },
      { kind: 'paragraph', text: 'Un\ndeux' },
      { kind: 'heading', text: 'Sous-titre' },
      { kind: 'paragraph', text: '<script>x</script>' },
    ]);
  });
});

describe('formatBytes', () => {
  it.each([
    [840, 'fr', '840 o'], [1536, 'fr', '1,5 Ko'], [18874368, 'fr', '18,0 Mo'],
    [1536, 'de', '1,5 KB'], [18874368, 'en', '18.0 MB'], [-1, 'fr', '–'], [null, 'fr', '–'],
  ])(
    '%j in %s is %j', (bytes, locale, expected) => {
      expect(formatBytes(bytes, locale).replace(/\u202f|\u00a0/g, ' ')).toBe(expected);
    });
});
