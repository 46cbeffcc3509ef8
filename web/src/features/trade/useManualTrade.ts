// The manual-trade form and its priced state. Every change is priced once the
// typing pauses; an answer to an older form is dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { rawErrorText } from "../../bridge/errors";
import { useAlive } from "../../lib/poll";
import type { BotDeskStatus } from "../../data/bots/types";
import * as api from "./api";
import { applyChange, buildTradeRequest, initialForm, liveOpenRequest, PREVIEW_DELAY_MS, startKind } from "./request";
import type { TradeForm, TradePreview, TradeState } from "./types";

export interface ManualTrade {
  form: TradeForm;
  set: (change: Partial<TradeForm>) => void;
  trade: TradeState;
  /** Opens the priced trade; a live one passes the typed word. */
  open: (confirmation?: string) => Promise<void>;
  symbols: string[];
}

type Status = Pick<BotDeskStatus, "futures" | "spot">;

export function useManualTrade(status: Status, loadSymbols: boolean, onOpened?: () => void): ManualTrade {
  const [form, setForm] = useState<TradeForm>(() => initialForm(status));
  const [trade, setTrade] = useState<TradeState>({ state: "incomplete" });
  const [symbols, setSymbols] = useState<string[]>([]);
  const alive = useAlive();
  // Each change takes a new number; only the answer of the newest one is kept.
  const seq = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const touched = useRef(false);
  const formRef = useRef(form);
  formRef.current = form;
  const tradeRef = useRef(trade);
  tradeRef.current = trade;
  const openedCb = useRef(onOpened);
  openedCb.current = onOpened;

  const cancelPending = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const price = useCallback(
    (next: TradeForm) => {
      cancelPending();
      const mine = ++seq.current;
      const built = buildTradeRequest(next);
      if (built.outcome === "incomplete") return setTrade({ state: "incomplete" });
      if (built.outcome === "refused") return setTrade({ state: "refused", code: built.code });
      setTrade({ state: "loading" });
      timer.current = setTimeout(() => {
        timer.current = null;
        api.previewTrade(built.request).then(
          (preview) => {
            if (alive() && mine === seq.current) setTrade({ state: "ready", preview, busy: false });
          },
          (err) => {
            if (alive() && mine === seq.current) setTrade({ state: "refused", code: rawErrorText(err, "storeReadFailed") });
          },
        );
      }, PREVIEW_DELAY_MS);
    },
    [alive],
  );

  const set = useCallback(
    (change: Partial<TradeForm>) => {
      touched.current = true;
      const next = applyChange(formRef.current, change);
      formRef.current = next;
      setForm(next);
      price(next);
    },
    [price],
  );

  // An untouched form follows the bot it should start on once the status is known.
  const start = startKind(status);
  useEffect(() => {
    if (touched.current || formRef.current.kind === start) return;
    const next = { ...formRef.current, kind: start };
    formRef.current = next;
    setForm(next);
  }, [start]);

  // Closing the panel forgets the form; it opens fresh next time.
  const statusRef = useRef(status);
  statusRef.current = status;
  useEffect(() => {
    if (loadSymbols) return;
    cancelPending();
    seq.current++;
    touched.current = false;
    const fresh = initialForm(statusRef.current);
    formRef.current = fresh;
    setForm(fresh);
    setTrade({ state: "incomplete" });
  }, [loadSymbols]);

  useEffect(() => () => cancelPending(), []);

  const exchangeId = (form.kind === "futures" ? status.futures : status.spot)?.exchangeId || "binance";
  const futures = form.kind === "futures";
  useEffect(() => {
    if (!loadSymbols) return;
    let current = true;
    api.tradeSymbols(exchangeId, futures).then(
      (list) => {
        if (current && alive()) setSymbols(Array.isArray(list) ? list.filter((s) => typeof s === "string") : []);
      },
      () => {
        if (current && alive()) setSymbols([]);
      },
    );
    return () => {
      current = false;
    };
  }, [loadSymbols, exchangeId, futures, alive]);

  const open = useCallback(
    async (confirmation?: string) => {
      const now = tradeRef.current;
      if (now.state !== "ready" || now.busy) return;
      const built = buildTradeRequest(formRef.current);
      if (built.outcome !== "request") return;
      const preview: TradePreview = now.preview;
      const request = built.request.mode === "live" ? liveOpenRequest(built.request, confirmation ?? "", preview) : built.request;
      cancelPending();
      const mine = ++seq.current;
      setTrade({ state: "ready", preview, busy: true });
      try {
        const opened = await api.openTrade(request);
        if (!alive()) return;
        // The opening is what happened, whatever was typed meanwhile: it wins over a pending price.
        cancelPending();
        seq.current++;
        setTrade({ state: "opened", symbol: String(opened?.symbol ?? request.symbol), entry: Number(opened?.entry ?? preview.entry) });
        openedCb.current?.();
      } catch (err) {
        if (alive() && mine === seq.current) setTrade({ state: "refused", code: rawErrorText(err, "storeReadFailed") });
      }
    },
    [alive],
  );

  return { form, set, trade, open, symbols };
}
