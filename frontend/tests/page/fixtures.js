// Answers of a back end with a configured service, two profiles and a
// short history.

export const PROFILES = [
  { id: 7, name: 'Médecine générale' },
  { id: 12, name: 'Radiologie' },
];

export const BACKEND_CONFIG = {
  base_url: 'https://api.example.test',
  api_key: 'sk-live-secret-1234',
  device_id: 'a3c1f0de-5b2a-4c8e-9d61-0f3b2a7e9c11',
  device_platform: 'desktop-linux',
  device_label: 'poste-accueil',
  voice_profile_id: 7,
  dual_profile_id: null,
  text_action_profile_id: 12,
};

export function historyRow(id, overrides = {}) {
  return {
    id,
    timestamp: `2026-03-0${1 + (id % 9)} 09:1${id % 10}:00`,
    audio_path: `/home/user/.local/share/com.murmaline.desktop/recordings/rec-${id}.ogg`,
    duration_seconds: 4.2 + id,
    profile_id: 7,
    transcription_latency_seconds: 1.1,
    transcribed_text: `Compte rendu numéro ${id} : patient vu ce matin, examen sans particularité.`,
    report_markdown: null,
    report_plain_text: null,
    report_html: null,
    artifact_type: null,
    report_type: null,
    expected_transcription: null,
    stt_model_used: 'whisper-large',
    windows_username: 'dr.martin',
    primary_stt_text: null,
    secondary_stt_text: null,
    sync_id: null,
    sync_status: 'local',
    sync_expires_at: null,
    sync_source_device_id: null,
    sync_has_audio: false,
    transcription_status: 'completed',
    transcription_error: null,
    ...overrides,
  };
}

export const TEMPLATES = [
  { id: 4, name: 'Noms propres', scope: 'personal', content: 'Toujours orthographier les noms propres comme indiqué.' },
  { id: 9, name: 'Unités', scope: 'personal', content: 'Écrire les unités en abrégé : mg, ml, mmHg.' },
  { id: 11, name: 'Ponctuation', scope: 'organization', content: 'Mettre un point à la fin de chaque phrase.' },
];

export const MACROS = [
  { id: 3, name: 'Examen normal', triggers: ['examen normal', 'RAS'], content: 'Examen clinique sans particularité.', enabled: true },
  { id: 5, name: 'Signature', triggers: ['ma signature'], content: 'Dr Martin, médecin généraliste', enabled: false },
];

export const VOCABULARY = {
  settings: { enabled: true, mode: 'review' },
  state: {
    active_document: null,
    terms: [
      { id: 't-1', value: 'Kardegic', kind: 'term', scope: 'personal', status: 'accepted' },
      { id: 't-2', value: 'Dr Lefèvre', kind: 'term', scope: 'personal', status: 'proposed' },
      { id: 't-3', value: 'HTA', kind: 'term', scope: 'personal', status: 'rejected' },
    ],
    version: 4,
  },
  updated_at: '2026-12-20T08:00:00Z',
};

export const FEED = {
  channel: 'stable',
  count: 2,
  items: [
    { slug: 'dictee-fichiers', title: 'Transcrire des fichiers audio', summary: 'Envoyez un enregistrement fait ailleurs.', kind: 'news', priority: 'info' },
    { slug: 'raccourcis', title: 'Les raccourcis de dictée', summary: '', kind: 'help', priority: 'info' },
  ],
};

export const CAPABILITIES = {
  platform: 'linux',
  api_key_storage_mode: 'keychain',
  supports_global_hotkeys: true,
  supports_modifier_double_tap: true,
  supports_text_injection: true,
  supports_speechmike: true,
  supported_double_tap_keys: ['ctrl', 'shift'],
  requires_accessibility_permission: true,
  requires_input_monitoring_permission: true,
  requires_microphone_permission: true,
  accessibility_permission_granted: true,
  input_monitoring_permission_granted: false,
  microphone_permission_granted: false,
  microphone_permission_status: 'not_determined',
};

export function defaultAnswers() {
  return {
    get_recording_state: { value: { state: 'idle', timestamp_ms: 1_700_000_000_000 } },
    backend_list_profiles: { value: PROFILES },
    get_voice_profile: { value: 7 },
    set_voice_profile: { value: null },
    toggle_voice_transcription_for_profile: { value: null },
    stop_voice_transcription: { value: { text: 'Bonjour' } },
    get_backend_config: { value: BACKEND_CONFIG },
    set_backend_config: { value: null },
    get_default_backend_url: { value: 'https://api.murmaline.example' },
    backend_get_version_for_url: { value: { version: '4.2.0' } },
    backend_health_check: { value: { status: 'ok' } },
    get_recording_settings: { value: { audio_format: 'ogg', max_recording_seconds: 600 } },
    set_recording_settings: { value: { audio_format: 'mp3', max_recording_seconds: 120 } },
    get_advanced_settings: { value: { paste_delay_ms: 120, insert_delay_ms: 250, copy_delay_ms: 150, paste_shortcut: 'cmd_v', inject_method: 'auto' } },
    set_advanced_settings: { value: { paste_delay_ms: 200, insert_delay_ms: 250, copy_delay_ms: 150, paste_shortcut: 'ctrl_v', inject_method: 'auto' } },
    is_advanced_settings_enabled: { value: false },
    get_history_settings: { value: { enabled: true, save_audio: true, retention_days: 30 } },
    set_history_settings: { value: { enabled: true, save_audio: false, retention_days: null } },
    get_sync_settings: { value: { enabled: true, retention_days: 7 } },
    set_sync_settings: { value: { enabled: false, retention_days: 14 } },
    get_startup_settings: { value: { minimize_to_tray_on_launch: false, close_to_tray: true, badge_visibility: 'always', launch_at_login: false } },
    set_startup_settings: { value: { minimize_to_tray_on_launch: false, close_to_tray: true, badge_visibility: 'always', launch_at_login: true } },
    get_update_settings: { value: { channel: 'stable' } },
    set_update_settings: { value: { channel: 'beta' } },
    list_audio_input_devices: { value: ['Built-in Microphone', 'USB Headset'] },
    get_audio_input_device: { value: 'USB Headset' },
    set_audio_input_device: { value: null },
    get_double_tap_profile_map: { value: { shift: 7 } },
    set_double_tap_profile_map: { value: null },
    get_speechmike_profile_map: { value: { REC: 12 } },
    set_speechmike_profile_map: { value: null },
    get_primary_trigger_profile_id: { value: null },
    set_primary_trigger_profile_id: { value: null },
    get_speechmike_status: { value: false },
    set_ui_locale: { value: null },
    set_badge_visible: { value: null },
    badge_center: { value: null },
    history_list: { value: [historyRow(3), historyRow(2, { transcription_status: 'failed', transcribed_text: null, transcription_error: '{"message":null,"request_id":null,"status":503,"type":"backend_response"}', audio_path: null }), historyRow(1)] },
    history_open_audio: { value: null },
    history_delete_records: { value: null },
    history_purge_preview: { value: { transcription_count: 3, audio_count: 2, audio_paths: ['/home/user/.local/share/com.murmaline.desktop/recordings/rec-1.ogg', '/home/user/.local/share/com.murmaline.desktop/recordings/rec-3.ogg'] } },
    purge_history: { value: null },
    clipboard_copy: { value: null },
    badge_start_drag: { value: null },
    focus_main_window: { value: null },
    get_instruction_settings: { value: { apply_instructions: true, active_template_ids: [9] } },
    backend_list_instruction_templates: { value: TEMPLATES },
    backend_list_dictation_macros: { value: MACROS },
    get_context_vocabulary: { value: VOCABULARY },
    backend_content_cache_scope: { value: 'a'.repeat(64) },
    get_dictation_context_session: { value: null },
    get_platform_capabilities: { value: CAPABILITIES },
    get_runtime_identity: { value: { app_version: '0.2.67', platform: 'linux', release_tag: null, git_ref: null, git_sha: '3f1c9a7e5b2d40a1c9', build_run_id: '812', build_run_attempt: '1', build_artifact_name: null } },
    backend_content_feed: { value: FEED },
    backend_content_item: { value: { slug: 'raccourcis', title: 'Les raccourcis de dictée', body_markdown: '# Raccourcis\n\nTapez deux fois sur Maj pour dicter.\nTapez deux fois sur Ctrl pour le profil secondaire.' } },
  };
}
