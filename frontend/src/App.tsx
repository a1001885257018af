import { Dashboard } from './dashboard/Dashboard';
import { UpdaterProvider } from './dashboard/update';
import { PetView } from './pet/PetView';
import './dashboard/theme.css';

export interface AppProps {
  view: 'pet' | 'dashboard';
}

export function App({ view }: AppProps) {
  return view === 'dashboard' ? (
    <UpdaterProvider>
      <Dashboard />
    </UpdaterProvider>
  ) : (
    <PetView />
  );
}
