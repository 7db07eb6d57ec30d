// The interface texts in French (the default), Dutch, German and English.
// Every language holds the same keys; a unit test keeps them in step.

import fr from './messages/fr.js';
import nl from './messages/nl.js';
import de from './messages/de.js';
import en from './messages/en.js';

export const messages = { fr, nl, de, en };
