import { StrictMode } from 'react';
import './pet/catOverlay.css';
import { createRoot } from 'react-dom/client';
import { App } from './App';

const view = new URLSearchParams(window.location.search).get('view');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App view={view === 'pet' ? 'pet' : 'dashboard'} />
  </StrictMode>,
);
