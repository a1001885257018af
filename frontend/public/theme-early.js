// Runs before any bundle: the control centre's first screen takes the theme it
// showed last (remembered by applyTheme in src/dashboard/liveSnapshot.ts), so a
// dark control centre does not load through a light page. The pet's page is
// left alone: its window is see-through.
(function () {
  try {
    if (new URLSearchParams(window.location.search).get('view') === 'pet') return;
    var root = document.documentElement;
    root.setAttribute('data-page', 'dashboard');
    var theme = JSON.parse(window.localStorage.getItem('nimbi_dashboard_theme_hint') || 'null');
    if (typeof theme === 'string' && theme !== '') root.setAttribute('data-theme', theme);
  } catch (e) {
    // No storage: the light default.
  }
})();
