import { createRoot } from 'react-dom/client';
import { App } from './App.jsx';
import './styles.css';

// The window shell provides window.kestrom (invoke and listen) before the page runs.
createRoot(document.getElementById('root')).render(
  <App bridge={window.kestrom} viewLanguage={navigator.language} clipboard={navigator.clipboard} />,
);
