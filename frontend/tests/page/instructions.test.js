import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { TEMPLATES } from './fixtures.js';

const open = usePages();

async function openInstructions(options, count = 3) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('[data-testid="template-list"] li').count()).toBe(count);
  await expect.poll(() => handle.page.isChecked('#instructions [data-id="9"]')).toBe(true);
  return handle;
}

describe('instructions', () => {
  it('saves the apply switch and the active templates in the order ticked, at most five', async () => {
    const many = [...TEMPLATES, ...[20, 21, 22, 23].map((id) => ({ id, name: `Modèle ${id}`, scope: 'personal', content: 'x' }))];
    const { page, fake } = await openInstructions({
      answers: {
        backend_list_instruction_templates: { value: many },
        set_instruction_settings: { value: { apply_instructions: false, active_template_ids: [9, 4] } },
      },
    }, 7);
    expect(await page.isChecked('#instructions input[name="apply_instructions"]')).toBe(true);
    // The list is read before the settings, which the back end cleans against it.
    const order = (await fake.calls()).map((call) => call.command).filter((name) => name.includes('instruction'));
    expect(order).toEqual(['backend_list_instruction_templates', 'get_instruction_settings']);

    for (const id of [4, 20, 21, 22]) await page.check(`#instructions [data-id="${id}"]`);
    expect(await page.isDisabled('#instructions [data-id="23"]')).toBe(true);
    expect(await page.isDisabled('#instructions [data-id="11"]')).toBe(true);
    await page.uncheck('#instructions [data-id="21"]');
    expect(await page.isEnabled('#instructions [data-id="23"]')).toBe(true);
    await page.uncheck('#instructions input[name="apply_instructions"]');
    await page.click('#instructions .instructions-settings button[type="submit"]');
    await expect.poll(() => text(page, '[data-testid="instructions-status"]')).toBe('Modifications enregistrées.');
    expect(await fake.lastArgs('set_instruction_settings')).toEqual({ settings: { apply_instructions: false, active_template_ids: [9, 4, 20, 22] } });
    // The card shows what the service kept.
    expect(await page.isChecked('#instructions [data-id="20"]')).toBe(false);
    expect(await page.isChecked('#instructions [data-id="4"]')).toBe(true);
  });

  it('creates, edits and deletes templates with the service', async () => {
    const { page, fake } = await openInstructions({
      answers: {
        backend_create_instruction_template: { value: { id: 30 } },
        backend_update_instruction_template: { value: { id: 4 } },
        backend_delete_instruction_template: { error: JSON.stringify({ type: 'backend_response', status: 404, message: 'Template not found', request_id: null }) },
      },
    });
    await page.click('[data-testid="template-submit"]');
    expect(await text(page, '.template-editor .field-message:not([hidden])')).toBe('Ce champ est obligatoire.');
    expect(await fake.calls('backend_create_instruction_template')).toEqual([]);

    await page.fill('.template-editor input[name="name"]', ' Dates ');
    await page.fill('.template-editor input[name="scope"]', 'personal');
    await page.fill('.template-editor textarea[name="content"]', 'Écrire les dates en chiffres.');
    await page.click('[data-testid="template-submit"]');
    await expect.poll(() => text(page, '[data-testid="template-editor-status"]')).toBe('Modèle créé.');
    expect(await fake.lastArgs('backend_create_instruction_template')).toEqual({ name: 'Dates', scope: 'personal', content: 'Écrire les dates en chiffres.' });
    expect((await fake.calls('backend_list_instruction_templates')).length).toBe(2);
    expect(await page.locator('.template-editor input[name="name"]').inputValue()).toBe('');
    await page.locator('#instructions').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-instructions');

    await page.click('[aria-label="Modifier Noms propres"]');
    expect(await page.textContent('#template-editor-title')).toBe('Modifier «\u00a0Noms propres\u00a0»');
    expect(await page.locator('.template-editor textarea[name="content"]').inputValue()).toBe(TEMPLATES[0].content);
    await page.fill('.template-editor input[name="name"]', 'Noms propres et lieux');
    await page.click('[data-testid="template-submit"]');
    await expect.poll(() => text(page, '[data-testid="template-editor-status"]')).toBe('Modèle enregistré.');
    expect(await fake.lastArgs('backend_update_instruction_template')).toEqual({
      templateId: 4, name: 'Noms propres et lieux', scope: 'personal', content: TEMPLATES[0].content,
    });

    await page.click('[aria-label="Supprimer Unités"]');
    await page.click('dialog >> text=Annuler');
    expect(await fake.calls('backend_delete_instruction_template')).toEqual([]);
    await page.click('[aria-label="Supprimer Unités"]');
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, '[data-testid="templates-status"]')).toBe('Template not found');
    expect(await fake.lastArgs('backend_delete_instruction_template')).toEqual({ templateId: 9 });
  });

  it('shows a failed read of the settings at the card', async () => {
    const { page } = await open({ answers: { get_instruction_settings: { error: JSON.stringify({ type: 'request_error', status: null, message: 'connection refused', request_id: null }) } } });
    await page.click('#tab-avance');
    await expect.poll(() => text(page, '[data-testid="instructions-status"]')).toBe('Le service est injoignable\u00a0: connection refused');
  });

  it('brings a card into view from the list at the top of the section', async () => {
    const { page } = await openInstructions();
    const names = await page.locator('.jump-list button:visible').allInnerTexts();
    expect(names).toContain('Instructions');
    // The insertion card is hidden without advanced settings, and so is its button.
    expect(names).not.toContain('Insertion du texte (avancé)');
    await page.click('.jump-list >> text=Instructions');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('instructions');
    expect(await page.evaluate(() => Math.round(document.getElementById('instructions').getBoundingClientRect().top))).toBeLessThan(80);
  });
});
