import { StrictMode } from 'react';
import './pet/catOverlay.css';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { startResume } from './dashboard/resume';

const view = new URLSearchParams(window.location.search).get('view');
// A control centre loaded again after it was unloaded takes back what it stored.
if (view !== 'pet') startResume();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App view={view === 'pet' ? 'pet' : 'dashboard'} />
  </StrictMode>,
);
