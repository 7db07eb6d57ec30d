import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';

const open = usePages();

const term = (id, value, status, source = 'detected') => ({ id, kind: 'term', source, status, value });

function session(status, transient) {
  return {
    enabled: true, mode: 'review', status, workflow_id: 'wf-7',
    permanent_terms: [term('permanent-1', 'Dr Martin', 'included', 'permanent')],
    transient_terms: transient,
  };
}

describe('dictation context', () => {
  it('shows the session read at start and its events, and keeps or leaves out proposed terms', async () => {
    const first = session('pending', [term('t1', 'IRM', 'included'), term('t2', 'scanner', 'proposed')]);
    const { page, fake } = await open({
      answers: {
        get_dictation_context_session: { value: first },
        set_dictation_context_term_status: { value: session('ready', [term('t1', 'IRM', 'included'), term('t2', 'scanner', 'excluded')]) },
      },
    });
    await expect.poll(() => page.locator('[data-testid="context-terms"] li').count()).toBe(2);
    expect(await text(page, '[data-testid="context-state"]')).toBe('État\u00a0: lecture du contexte en cours.');
    expect(await text(page, '[data-testid="context-permanent"]')).toBe('Termes permanents\u00a0: Dr Martin');
    expect(await page.isDisabled('[data-term="t1"] >> text=Retenir')).toBe(true);

    await page.click('button[aria-label="Écarter «\u00a0scanner\u00a0»"]');
    await expect.poll(() => text(page, '[data-term="t2"] .tag')).toBe('écarté');
    expect(await fake.lastArgs('set_dictation_context_term_status')).toEqual({ ids: ['t2'], status: 'excluded' });
    expect(await text(page, '[data-testid="context-state"]')).toBe('État\u00a0: prêt.');
    // The summary of the result card follows the same session.
    expect(await text(page, '[data-testid="context"]')).toBe('Contexte\u00a0: prêt · 3 termes (1 retenu)');
    await page.locator('.context-card').scrollIntoViewIfNeeded();
    await screenshot(page, 'accueil-context');

    await fake.setAnswer('set_dictation_context_term_status', { error: 'no active dictation context session' });
    await page.click('button[aria-label="Retenir «\u00a0scanner\u00a0»"]');
    await expect.poll(() => text(page, '[data-testid="context-status"]')).toBe('no active dictation context session');

    // A frozen session was sent with its terms: they can no longer change.
    await fake.emit('dictation_context_session', session('frozen', [term('t3', 'échographie', 'proposed')]));
    await expect.poll(() => page.locator('[data-testid="context-terms"] li').count()).toBe(1);
    expect(await page.locator('[data-term="t3"] button:enabled').count()).toBe(0);
    await fake.emit('dictation_context_session', null);
    await expect.poll(() => text(page, '[data-testid="context-state"]')).toBe('Aucun contexte pour le moment\u00a0: il apparaît pendant une dictée.');
    expect(await page.isDisabled('[data-testid="context-refresh"]')).toBe(true);
  });

  it('reads the context again on request and shows a failure', async () => {
    const { page, fake } = await open({
      answers: {
        get_dictation_context_session: { value: session('ready', []) },
        refresh_dictation_context_session: { hold: true },
      },
    });
    await expect.poll(() => text(page, '[data-testid="context-state"]')).toBe('État\u00a0: prêt. Aucun terme proposé.');
    await page.click('[data-testid="context-refresh"]');
    expect(await text(page, '[data-testid="context-status"]')).toBe('Lecture du contexte…');
    expect(await fake.lastArgs('refresh_dictation_context_session')).toBeNull();
    await fake.release('refresh_dictation_context_session', { value: session('ready', [term('t9', 'coronarographie', 'included')]) });
    await expect.poll(() => text(page, '[data-testid="context-status"]')).toBe('Contexte relu.');
    expect(await text(page, '[data-term="t9"] .term-value')).toBe('coronarographie');

    await fake.setAnswer('refresh_dictation_context_session', { error: 'context refresh failed: upstream unavailable' });
    await page.click('[data-testid="context-refresh"]');
    await expect.poll(() => text(page, '[data-testid="context-status"]')).toBe('context refresh failed: upstream unavailable');
    expect(await page.locator('[data-term="t9"]').count()).toBe(1);
  });
});

describe('text action', () => {
  it('follows the progress, the result and the failures of a text action started by a trigger', async () => {
    const { page, fake } = await open();
    expect(await page.locator('.text-action-card button').count()).toBe(0);
    await fake.emit('text_action_state', { input_len: 18, profile_id: 12, state: 'started' });
    expect(await text(page, '[data-testid="text-action-state"]')).toBe('Texte envoyé au service…');
    await fake.emit('text_action_result', { duration_ms: 1500, inject_error: null, input: 'pt vu ce matin', output: 'Patient vu ce matin.', profile_id: 12, raw: {} });
    await fake.emit('text_action_state', { duration_ms: 1500, inject_error: null, profile_id: 12, state: 'completed' });
    await expect.poll(() => text(page, '[data-testid="text-action-state"]')).toBe('Sélection réécrite en 1,5 s.');
    expect(await text(page, '[data-testid="text-action-output"]')).toBe('Patient vu ce matin.');
    await page.locator('.text-action-card').scrollIntoViewIfNeeded();
    await screenshot(page, 'accueil-text-action');

    await fake.emit('text_action_state', { input_len: 3, profile_id: 12, state: 'started' });
    await fake.emit('text_action_state', { duration_ms: 900, inject_error: 'paste failed: no focused window', profile_id: 12, state: 'completed' });
    expect(await text(page, '[data-testid="text-action-state"]')).toBe('Texte réécrit mais non collé\u00a0: paste failed: no focused window');

    await fake.emit('text_action_state', { error: 'Missing text action profile id', state: 'error' });
    expect(await text(page, '[data-testid="text-action-state"]')).toBe('Échec de l’action\u00a0: Missing text action profile id');
  });
});
