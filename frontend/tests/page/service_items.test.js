// What the instruction templates and the dictation macros share: each card
// lists the service's items with an edit and a delete button, edits one in
// its editor, asks before a deletion and reads its list again. Every case
// runs over both cards.
import { describe, expect, it } from 'vitest';
import { text } from './harness.js';
import { usePages } from './setup.js';
import { MACROS, TEMPLATES } from './fixtures.js';

const open = usePages();

const CARDS = [
  {
    kind: 'template',
    card: '#instructions',
    items: TEMPLATES,
    list: 'backend_list_instruction_templates',
    create: 'backend_create_instruction_template',
    update: 'backend_update_instruction_template',
    remove: 'backend_delete_instruction_template',
    idArg: 'templateId',
    second: ['input[name="scope"]', TEMPLATES[0].scope],
    created: { name: 'Dates', scope: 'personal', content: 'Écrire les dates en chiffres.' },
    // The active templates are ticked in this list, so a failed read keeps
    // the rows the user was choosing from.
    rowsAfterFailedRead: TEMPLATES.length,
    texts: { new: 'Nouveau modèle', create: 'Créer le modèle', deleted: 'Modèle supprimé.' },
    busy: ['[data-testid="template-submit"]'],
  },
  {
    kind: 'macro',
    card: '#macros',
    items: MACROS,
    list: 'backend_list_dictation_macros',
    create: 'backend_create_dictation_macro',
    update: 'backend_update_dictation_macro',
    remove: 'backend_delete_dictation_macro',
    idArg: 'macroId',
    second: ['textarea[name="triggers"]', MACROS[0].triggers.join('\n')],
    created: { name: 'Dates', triggers: ['dates'], content: 'Écrire les dates en chiffres.', enabled: true },
    rowsAfterFailedRead: 0,
    texts: { new: 'Nouvelle macro', create: 'Créer la macro', deleted: 'Macro supprimée.' },
    busy: ['[data-testid="macro-submit"]', '[data-testid="macro-suggest"]'],
  },
];

// The control that has the focus: its name, else its label, else its test id.
const focusedName = (page) => page.evaluate(() => {
  const element = document.activeElement;
  return element?.getAttribute('name') ?? element?.getAttribute('aria-label') ?? element?.dataset.testid ?? null;
});

async function openCard(config, answers = {}) {
  const handle = await open({ answers });
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator(`[data-testid="${config.kind}-list"] li`).count()).toBe(config.items.length);
  return handle;
}

// The editor as the user sees it: its title, the submit button's text,
// whether Cancel shows, and the first two fields.
function editorState(page, config) {
  const editor = `.${config.kind}-editor`;
  return page.evaluate(([selector, second]) => {
    const form = document.querySelector(selector);
    const cancel = [...form.querySelectorAll('button')].find((button) => button.textContent === 'Annuler');
    return {
      title: form.querySelector('h3').textContent,
      submit: form.querySelector('button[type="submit"]').textContent,
      cancel: !cancel.hidden,
      name: form.querySelector('input[name="name"]').value,
      second: form.querySelector(second).value,
    };
  }, [editor, config.second[0]]);
}

describe.each(CARDS)('the $kind list', (config) => {
  const first = config.items[0];
  const editorOf = (page) => editorState(page, config);
  const blank = { title: config.texts.new, submit: config.texts.create, cancel: false, name: '', second: '' };

  it('edits an item with the focus on its name, and Cancel gives back an empty editor and the focus without a command', async () => {
    const { page, fake } = await openCard(config);
    await page.click(`${config.card} [aria-label="Modifier ${first.name}"]`);
    expect(await editorOf(page)).toEqual({
      title: `Modifier «\u00a0${first.name}\u00a0»`, submit: 'Enregistrer', cancel: true, name: first.name, second: config.second[1],
    });
    expect(await focusedName(page)).toBe('name');
    await page.focus(`.${config.kind}-editor >> text=Annuler`);
    await page.keyboard.press('Enter');
    expect(await editorOf(page)).toEqual(blank);
    expect(await focusedName(page)).toBe(`Modifier ${first.name}`);
    expect([...await fake.calls(config.create), ...await fake.calls(config.update)]).toEqual([]);
  });

  it('gives back an empty editor when the item under edit is deleted, and keeps the outcome on show after the list is read again', async () => {
    const { page, fake } = await openCard(config, { [config.remove]: { value: null } });
    await page.click(`${config.card} [aria-label="Modifier ${first.name}"]`);
    await fake.setAnswer(config.list, { value: config.items.slice(1) });
    await page.click(`${config.card} [aria-label="Supprimer ${first.name}"]`);
    await page.click('dialog button.danger');
    await expect.poll(() => page.locator(`[data-testid="${config.kind}-list"] li`).count()).toBe(config.items.length - 1);
    expect(await fake.lastArgs(config.remove)).toEqual({ [config.idArg]: first.id });
    expect(await text(page, `[data-testid="${config.kind}s-status"]`)).toBe(config.texts.deleted);
    expect(await editorOf(page)).toEqual(blank);
  });

  it('shows a failed read of the list after a deletion at the card', async () => {
    const { page, fake } = await openCard(config, { [config.remove]: { value: null } });
    await fake.setAnswer(config.list, { error: JSON.stringify({ type: 'request_error', status: null, message: 'connection refused', request_id: null }) });
    await page.click(`${config.card} [aria-label="Supprimer ${first.name}"]`);
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, `[data-testid="${config.kind}s-status"]`)).toBe('Le service est injoignable\u00a0: connection refused');
    expect(await page.locator(`[data-testid="${config.kind}-list"] li`).count()).toBe(config.rowsAfterFailedRead);
  });

  it('keeps its buttons busy but focusable while a new item is saved, and sends it once', async () => {
    const { page, fake } = await openCard(config, { [config.create]: { hold: true } });
    const editor = `.${config.kind}-editor`;
    await page.fill(`${editor} input[name="name"]`, config.created.name);
    await page.fill(`${editor} ${config.second[0]}`, config.created.scope ?? config.created.triggers.join('\n'));
    await page.fill(`${editor} textarea[name="content"]`, config.created.content);
    const submit = `[data-testid="${config.kind}-submit"]`;
    await page.focus(submit);
    await page.keyboard.press('Enter');
    await fake.waitForCall(config.create);
    for (const button of config.busy) expect(await page.getAttribute(button, 'aria-disabled'), button).toBe('true');
    expect(await text(page, `[data-testid="${config.kind}-editor-status"]`)).toBe('Sauvegarde…');
    await page.keyboard.press('Enter');
    expect(await fake.calls(config.create)).toHaveLength(1);
    expect(await fake.lastArgs(config.create)).toEqual(config.created);

    await fake.release(config.create, { value: { id: 40 } });
    await expect.poll(() => fake.calls(config.list).then((calls) => calls.length)).toBe(2);
    for (const button of config.busy) expect(await page.getAttribute(button, 'aria-disabled'), button).toBeNull();
    expect(await focusedName(page)).toBe(`${config.kind}-submit`);
    expect(await editorOf(page)).toEqual(blank);
  });

  it('shows a failed read of the list at the card', async () => {
    const { page } = await open({ answers: { [config.list]: { error: JSON.stringify({ type: 'backend_response', status: 401, message: 'Invalid API key', request_id: 'r-9' }) } } });
    await page.click('#tab-avance');
    await expect.poll(() => text(page, `[data-testid="${config.kind}s-status"]`)).toBe('Invalid API key (r-9)');
    expect(await page.locator(`[data-testid="${config.kind}-list"] li`).count()).toBe(0);
  });
});
