// The filter pane's pieces: a search field the "/" shortcut finds, and groups
// of option buttons with their counts.
import { useId, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { Tooltip } from "../Tooltip";

export interface SearchFilterProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
}

export function SearchFilter({ label, value, onChange }: SearchFilterProps) {
  const { t } = useTranslation();
  const id = useId();
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Escape empties the search; an empty one lets Escape through to the page.
    if (e.key === "Escape" && value !== "") {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      onChange("");
    }
  };
  return (
    <div className="oe-field oe-search">
      <label className="oe-field__label" htmlFor={id}>
        {label}
      </label>
      <Tooltip content={t("filters.searchTip")} placement="bottom" align="start">
        <span className="oe-search__box">
          <input
            id={id}
            type="search"
            className="oe-field__input"
            data-page-search=""
            placeholder={t("filters.searchPlaceholder")}
            value={value}
            onChange={(e) => onChange(e.target.value)}
            onKeyDown={onKeyDown}
          />
          {value === "" ? (
            <kbd className="oe-search__kbd" aria-hidden="true">
              /
            </kbd>
          ) : null}
        </span>
      </Tooltip>
    </div>
  );
}

export interface FilterOption {
  value: string;
  label: string;
  count?: number;
}

export interface FilterGroupProps {
  label: string;
  options: readonly FilterOption[];
  selected: readonly string[];
  onChange: (selected: string[]) => void;
  /** One value or none; otherwise each option toggles. */
  single?: boolean;
}

/** The selection after choosing `value`. */
export function toggleFilter(selected: readonly string[], value: string, single: boolean): string[] {
  const on = selected.includes(value);
  if (single) return on ? [] : [value];
  return on ? selected.filter((v) => v !== value) : [...selected, value];
}

export function FilterGroup({ label, options, selected, onChange, single = false }: FilterGroupProps) {
  const { t } = useTranslation();
  const labelId = useId();
  return (
    <div className="oe-filtergroup" role="group" aria-labelledby={labelId}>
      <div className="oe-filtergroup__head">
        <span id={labelId} className="oe-filtergroup__label">
          {label}
        </span>
        {selected.length > 0 ? (
          <button type="button" className="oe-linkbtn" onClick={() => onChange([])}>
            {t("filters.clear")}
          </button>
        ) : null}
      </div>
      <div className="oe-filtergroup__options">
        {options.map((o) => {
          const on = selected.includes(o.value);
          return (
            <button
              key={o.value}
              type="button"
              className="oe-filtergroup__option"
              aria-pressed={on}
              data-empty={o.count === 0 ? "true" : undefined}
              onClick={() => onChange(toggleFilter(selected, o.value, single))}
            >
              {o.label}
              {o.count !== undefined ? <span className="oe-filtergroup__count">{o.count}</span> : null}
            </button>
          );
        })}
      </div>
    </div>
  );
}
