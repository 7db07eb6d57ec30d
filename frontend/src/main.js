import './styles.css';
import { findBridge } from './bridge.js';
import { startApp } from './app.js';

const bridge = findBridge(window);
if (bridge) {
  startApp({ win: window, bridge });
} else {
  const message = document.createElement('p');
  message.className = 'no-bridge';
  message.setAttribute('role', 'alert');
  message.textContent = "Murmaline n'a pas pu joindre son moteur. Redémarrez l'application.";
  document.getElementById('app').replaceChildren(message);
}
