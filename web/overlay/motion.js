// Less motion: asked for by the desktop, as the shell tells the page in
// "wendo://motion" (GTK's gtk-enable-animations), or by the page's own
// prefers-reduced-motion query, which is how WebView2 hands on Windows' setting.
// The root element carries "less-motion" while either asks, for the styles.
export const MOTION_EVENT = 'wendo://motion';

export class MotionPreference {
  constructor(win = window) {
    this.root = win.document.documentElement;
    this.query = typeof win.matchMedia === 'function' ? win.matchMedia('(prefers-reduced-motion: reduce)') : null;
    this.desktop = false;
    this.query?.addEventListener?.('change', () => this.apply());
    this.apply();
  }

  get reduced() {
    return this.desktop || !!this.query?.matches;
  }

  // The payload of "wendo://motion": { reduced: true | false }.
  fromShell(payload) {
    this.desktop = !!payload && payload.reduced === true;
    this.apply();
  }

  apply() {
    this.root.classList.toggle('less-motion', this.reduced);
  }
}
