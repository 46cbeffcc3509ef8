import { useTranslation } from "react-i18next";
import { Link } from "../../router/hooks";
import { alertTarget, type Alert } from "./build";

const clock = (ms: number) => {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

/** New alerts first; otherwise the given order stays. */
export function orderForList(alerts: readonly Alert[], fresh?: ReadonlySet<string>): Alert[] {
  if (!fresh || fresh.size === 0) return [...alerts];
  return [...alerts.filter((a) => fresh.has(a.key)), ...alerts.filter((a) => !fresh.has(a.key))];
}

export function AlertsList({ alerts, fresh, onFollow }: { alerts: readonly Alert[]; fresh?: ReadonlySet<string>; onFollow?: () => void }) {
  const { t } = useTranslation();
  if (alerts.length === 0) return <p className="oe-alerts__none">{t("alerts.none")}</p>;
  return (
    <ul className="oe-alerts">
      {orderForList(alerts, fresh).map((a) => {
        const target = alertTarget(a);
        const body = (
          <>
            <span className="oe-alerts__cat">
              {t(`alerts.category.${a.category}`)}
              {fresh?.has(a.key) ? <span className="oe-alerts__new">{t("alerts.new")}</span> : null}
            </span>
            <span className="oe-alerts__title">
              {a.title}
              {a.count !== undefined && a.count > 1 && !a.countInTitle ? ` ×${a.count}` : ""}
            </span>
            {a.detail ? <span className="oe-alerts__detail">{a.detail}</span> : null}
            {a.at !== undefined ? <span className="oe-alerts__time">{clock(a.at)}</span> : null}
            {target ? <span className="oe-alerts__go">{t(target.labelKey)} ›</span> : null}
          </>
        );
        return (
          <li key={a.key} className="oe-alerts__row" data-severity={a.severity}>
            {target ? (
              <Link to={target.to} className="oe-alerts__link" onClick={() => onFollow?.()}>
                {body}
              </Link>
            ) : (
              <div className="oe-alerts__link">{body}</div>
            )}
          </li>
        );
      })}
    </ul>
  );
}
