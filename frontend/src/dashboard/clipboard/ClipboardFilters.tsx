import { Eraser, Search } from 'lucide-react';
import type { ClipboardStatePayload } from '../../services/types';
import { barSegments, filterPills, type FilterId } from './clipboardView';

export interface ClipboardFiltersProps {
  state: ClipboardStatePayload;
  filter: FilterId;
  search: string;
  onFilter(filter: FilterId): void;
  onSearch(search: string): void;
  onClearUnpinned(): void;
}

/** The category bar, the filter pills, the search field and the clear button. */
export function ClipboardFilters({ state, filter, search, onFilter, onSearch, onClearUnpinned }: ClipboardFiltersProps) {
  return (
    <section className="card-surface cb-filters">
      <div className="cb-bar" data-testid="cb-bar">
        {barSegments(state.categories, state.totalCount).map((s) => (
          <i key={s.id} data-category={s.id} title={s.tooltip} style={{ width: `${s.widthPercent}%`, background: s.colour }} />
        ))}
      </div>
      <div className="cb-filter-row">
        <div className="cb-pills" role="tablist" aria-label="筛选">
          {filterPills(state).map((p) => (
            <button
              key={p.id}
              type="button"
              role="tab"
              aria-selected={p.id === filter}
              className={`cb-pill num${p.id === filter ? ' is-active' : ''}`}
              data-filter={p.id}
              onClick={() => onFilter(p.id)}
            >
              {p.text}
            </button>
          ))}
        </div>
        <div className="cb-filter-end">
          <label className="cb-search">
            <Search size={15} />
            <input
              type="search"
              value={search}
              placeholder="搜索历史记录..."
              spellCheck={false}
              onChange={(e) => onSearch(e.target.value)}
            />
          </label>
          {state.totalCount > state.pinnedCount && (
            <button type="button" className="btn-soft btn-small cb-clear" onClick={onClearUnpinned}>
              <Eraser size={14} /> 清空非置顶
            </button>
          )}
        </div>
      </div>
    </section>
  );
}
