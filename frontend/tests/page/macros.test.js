import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { MACROS } from './fixtures.js';

const open = usePages();

async function openMacros(options) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('[data-testid="macro-list"] li').count()).toBe(2);
  return handle;
}

const rowStatus = (id) => `[data-macro="${id}"] [role="status"]`;

describe('macros', () => {
  it('lists the macros and switches one off and back on from the list', async () => {
    const { page, fake } = await openMacros({ answers: { backend_update_dictation_macro: { value: { id: 3 } } } });
    expect(await text(page, '[data-macro="3"] .item-head .muted')).toBe('«\u00a0examen normal\u00a0» · «\u00a0RAS\u00a0»');
    expect(await page.isChecked('#macros [data-id="3"]')).toBe(true);
    expect(await page.isChecked('#macros [data-id="5"]')).toBe(false);
    expect(await page.getAttribute('[data-macro="5"]', 'class')).toContain('disabled');

    await page.uncheck('#macros [data-id="3"]');
    await expect.poll(() => text(page, rowStatus(3))).toBe('Désactivée.');
    expect(await fake.lastArgs('backend_update_dictation_macro')).toEqual({ macroId: 3, enabled: false });

    await fake.setAnswer('backend_update_dictation_macro', { error: JSON.stringify({ type: 'request_error', status: null, message: 'timed out', request_id: null }) });
    await page.click('#macros [data-id="3"]');
    await expect.poll(() => text(page, rowStatus(3))).toBe('Le service est injoignable\u00a0: timed out');
    expect(await page.isChecked('#macros [data-id="3"]')).toBe(false);
  });

  it('creates a macro from a suggestion, edits one and deletes one', async () => {
    const { page, fake } = await openMacros({
      answers: {
        backend_suggest_dictation_macro: { value: { content: 'Patient informé des risques.', name: 'Information', source: 'fallback', triggers: ['information patient'], variables: [] } },
        backend_create_dictation_macro: { value: { id: 8 } },
        backend_update_dictation_macro: { value: { id: 5 } },
        backend_delete_dictation_macro: { value: { id: 3, status: 'deleted' } },
      },
    });
    await page.click('[data-testid="macro-suggest"]');
    expect(await text(page, '.macro-editor .field-message:not([hidden])')).toBe('Saisissez d’abord le texte inséré.');
    expect(await fake.calls('backend_suggest_dictation_macro')).toEqual([]);

    await page.fill('.macro-editor textarea[name="content"]', 'Patient informé des risques.');
    await page.click('[data-testid="macro-suggest"]');
    await expect.poll(() => page.locator('.macro-editor input[name="name"]').inputValue()).toBe('Information');
    expect(await fake.lastArgs('backend_suggest_dictation_macro')).toEqual({ text: 'Patient informé des risques.' });
    expect(await page.locator('.macro-editor textarea[name="triggers"]').inputValue()).toBe('information patient');
    await page.fill('.macro-editor textarea[name="triggers"]', 'information patient\n info patient , information patient');
    await page.uncheck('.macro-editor input[name="enabled"]');
    await page.click('[data-testid="macro-submit"]');
    await expect.poll(() => text(page, '[data-testid="macro-editor-status"]')).toBe('Macro créée.');
    expect(await fake.lastArgs('backend_create_dictation_macro')).toEqual({
      name: 'Information', triggers: ['information patient', 'info patient'], content: 'Patient informé des risques.', enabled: false,
    });
    expect((await fake.calls('backend_list_dictation_macros')).length).toBe(2);
    await page.locator('#macros').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-macros');

    await page.click('#macros [aria-label="Modifier Signature"]');
    expect(await page.locator('.macro-editor textarea[name="triggers"]').inputValue()).toBe('ma signature');
    expect(await page.isChecked('.macro-editor input[name="enabled"]')).toBe(false);
    await page.fill('.macro-editor textarea[name="triggers"]', '');
    await page.click('[data-testid="macro-submit"]');
    expect(await text(page, '.macro-editor .field-message:not([hidden])')).toBe('Ce champ est obligatoire.');
    await page.fill('.macro-editor textarea[name="triggers"]', 'ma signature\nsignature');
    await page.check('.macro-editor input[name="enabled"]');
    await page.click('[data-testid="macro-submit"]');
    await expect.poll(() => text(page, '[data-testid="macro-editor-status"]')).toBe('Macro enregistrée.');
    expect(await fake.lastArgs('backend_update_dictation_macro')).toEqual({
      macroId: 5, name: 'Signature', triggers: ['ma signature', 'signature'], content: MACROS[1].content, enabled: true,
    });

    await page.click('#macros [aria-label="Supprimer Examen normal"]');
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, '[data-testid="macros-status"]')).toBe('Macro supprimée.');
    expect(await fake.lastArgs('backend_delete_dictation_macro')).toEqual({ macroId: 3 });
  });
});
