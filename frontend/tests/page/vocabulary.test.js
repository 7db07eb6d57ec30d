import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { VOCABULARY } from './fixtures.js';

const open = usePages();

async function openVocabulary(options) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('[data-testid="term-list"] li').count()).toBe(3);
  return handle;
}

const withTerms = (terms) => ({ ...VOCABULARY, state: { ...VOCABULARY.state, terms } });

describe('context vocabulary', () => {
  it('shows proposed terms first and accepts, rejects and deletes terms', async () => {
    const accepted = withTerms(VOCABULARY.state.terms.map((term) => (term.id === 't-2' ? { ...term, status: 'accepted' } : term)));
    const { page, fake } = await openVocabulary({
      answers: {
        set_context_term_status: { value: accepted },
        delete_context_term: { value: { deleted: true } },
      },
    });
    expect(await page.locator('[data-testid="term-list"] .term-value').allInnerTexts()).toEqual(['Dr Lefèvre', 'Kardegic', 'HTA']);
    expect(await page.isChecked('#vocabulary input[name="context_enabled"]')).toBe(true);
    expect(await page.locator('#vocabulary select[name="context_mode"]').inputValue()).toBe('review');
    await page.locator('#vocabulary').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-vocabulary');

    await page.click('[aria-label="Accepter Dr Lefèvre"]');
    await expect.poll(() => page.getAttribute('[data-term="t-2"]', 'data-status')).toBe('accepted');
    expect(await fake.lastArgs('set_context_term_status')).toEqual({ ids: ['t-2'], status: 'accepted' });
    // The answer was the vocabulary: no second read.
    expect((await fake.calls('get_context_vocabulary')).length).toBe(1);

    await page.click('[aria-label="Refuser Kardegic"]');
    await expect.poll(() => fake.lastArgs('set_context_term_status')).toEqual({ ids: ['t-1'], status: 'rejected' });

    await fake.setAnswer('get_context_vocabulary', { value: withTerms(VOCABULARY.state.terms.slice(0, 2)) });
    await page.click('[aria-label="Supprimer HTA"]');
    await page.click('dialog button.danger');
    await expect.poll(() => page.locator('[data-testid="term-list"] li').count()).toBe(2);
    expect(await fake.lastArgs('delete_context_term')).toEqual({ termId: 't-3' });
  });

  it('saves the settings, adds typed terms and shows failures where the user acted', async () => {
    const { page, fake } = await openVocabulary({
      answers: {
        set_context_settings: { value: { ...VOCABULARY, settings: { enabled: false, mode: 'manual' } } },
        add_context_terms: { error: JSON.stringify({ type: 'backend_response', status: 422, message: 'Term too long', request_id: 'r-3' }) },
      },
    });
    await page.uncheck('#vocabulary input[name="context_enabled"]');
    await page.selectOption('#vocabulary select[name="context_mode"]', 'manual');
    await page.click('#vocabulary .vocabulary-settings button[type="submit"]');
    await expect.poll(() => text(page, '[data-testid="vocabulary-status"]')).toBe('Modifications enregistrées.');
    expect(await fake.lastArgs('set_context_settings')).toEqual({ enabled: false, mode: 'manual' });

    await page.click('[data-testid="terms-add"]');
    expect(await text(page, '#vocabulary .field-message:not([hidden])')).toBe('Ce champ est obligatoire.');
    await page.fill('#vocabulary textarea[name="values"]', '  Lévothyrox \n\nIRM   lombaire\nLévothyrox');
    await page.click('[data-testid="terms-add"]');
    await expect.poll(() => text(page, '[data-testid="terms-add-status"]')).toBe('Term too long (r-3)');
    expect(await fake.lastArgs('add_context_terms')).toEqual({ values: ['Lévothyrox', 'IRM lombaire'], kind: 'term' });
    expect(await page.locator('#vocabulary textarea[name="values"]').inputValue()).not.toBe('');

    await fake.setAnswer('add_context_terms', { value: { ok: true } });
    await page.click('[data-testid="terms-add"]');
    await expect.poll(() => text(page, '[data-testid="terms-add-status"]')).toBe('2 termes ajoutés.');
    expect(await page.locator('#vocabulary textarea[name="values"]').inputValue()).toBe('');
    expect((await fake.calls('get_context_vocabulary')).length).toBe(2);
  });
});
