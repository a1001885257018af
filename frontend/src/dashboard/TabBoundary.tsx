import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

export interface TabBoundaryProps {
  /** The tab's name, as the tab bar shows it. */
  label: string;
  children: ReactNode;
}

interface TabBoundaryState {
  failed: boolean;
  /** Bumped by "重新加载" so the panel starts over with fresh state. */
  attempt: number;
}

/**
 * Keeps a panel that throws while drawing inside its own tab: it shows a short
 * notice with a way to load the panel again, and the header, the other tabs
 * and the shell's timers go on working.
 */
export class TabBoundary extends Component<TabBoundaryProps, TabBoundaryState> {
  state: TabBoundaryState = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<TabBoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.warn(`panel "${this.props.label}" failed:`, error, info.componentStack);
  }

  private reload = () => this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));

  render() {
    if (!this.state.failed) return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
    return (
      <section className="card-surface coming tab-failed" data-testid="tab-failed" role="alert">
        <div className="coming-emoji">🙀</div>
        <div className="bento-title">「{this.props.label}」暂时无法显示</div>
        <p className="eyebrow">这一页出了点问题，其他页面不受影响</p>
        <button type="button" className="btn-obsidian tab-failed-reload" onClick={this.reload}>
          重新加载此页
        </button>
      </section>
    );
  }
}

