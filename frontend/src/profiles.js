// The transcription profiles the user may choose, as the service lists them.
// Several controls show them; one list is fetched and shared.

export function normalizeProfiles(answer) {
  if (!Array.isArray(answer)) return [];
  const seen = new Set();
  const profiles = [];
  for (const item of answer) {
    if (!item || !Number.isSafeInteger(item.id) || item.id < 0 || seen.has(item.id)) continue;
    seen.add(item.id);
    const name = [item.name, item.display_name, item.title].find((value) => typeof value === 'string' && value.trim() !== '');
    profiles.push({ id: item.id, name: name ? name.trim() : `#${item.id}` });
  }
  return profiles;
}

// Options of a profile select: "none" first, then the profiles, then the
// current id when the list does not hold it (so a stored choice is never
// silently replaced).
export function profileOptions(profiles, noneText, currentId) {
  const options = [['', noneText], ...profiles.map((profile) => [String(profile.id), profile.name])];
  if (Number.isSafeInteger(currentId) && !profiles.some((profile) => profile.id === currentId))
    options.push([String(currentId), `#${currentId}`]);
  return options;
}

export function createProfiles(api) {
  let pending = null;
  let list = [];
  return {
    get list() {
      return list;
    },
    load(force = false) {
      if (!pending || force) {
        pending = api.invoke('backend_list_profiles').then(
          (answer) => {
            list = normalizeProfiles(answer);
            return list;
          },
          (error) => {
            pending = null;
            throw error;
          },
        );
      }
      return pending;
    },
  };
}
