// The forms that put a key into the vault: add, renew and rename.
import { useId, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../ui/Button";
import { Segmented } from "../../ui/controls/Segmented";
import type { ExchangeInfo } from "../../data/exchange/types";
import type { VaultStore } from "../../data/vault/store";
import type { CredentialMeta } from "../../data/vault/types";
import { addLabel, credentialInput, keyFormReady, keyVenues, LABEL_MAX, needsPassphrase, renameReady, type KeyFields, type KeyType } from "./form";
import { KeyPairBlock } from "./KeyPair";

const EMPTY: KeyFields = { apiKey: "", apiSecret: "", passphrase: "" };

function KeyTypeSwitch({ value, onChange, disabled }: { value: KeyType; onChange: (v: KeyType) => void; disabled?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="oe-field">
      <span className="oe-field__label">{t("vault.keyType")}</span>
      <Segmented<KeyType>
        label={t("vault.keyType")}
        value={value}
        onChange={onChange}
        disabled={disabled}
        size="sm"
        options={[
          { value: "hmac", label: t("vault.keyTypeHmac") },
          { value: "ed25519", label: t("vault.keyTypeEd25519") },
        ]}
      />
    </div>
  );
}

function SecretInputs({
  fields,
  set,
  keyType,
  hasKeyPair,
  passphrase,
}: {
  fields: KeyFields;
  set: (f: KeyFields) => void;
  keyType: KeyType;
  hasKeyPair: boolean;
  /** "required", "optional" or "none". */
  passphrase: "required" | "optional" | "none";
}) {
  const { t } = useTranslation();
  const id = useId();
  const star = (s: string) => `${s} *`;
  return (
    <>
      <div className="oe-field">
        <label className="oe-field__label" htmlFor={`${id}-key`}>
          {star(t("vault.apiKey"))}
        </label>
        <input
          id={`${id}-key`}
          className="oe-field__input oe-keys__mono"
          autoComplete="off"
          spellCheck={false}
          autoCapitalize="off"
          disabled={keyType === "ed25519" && !hasKeyPair}
          value={fields.apiKey}
          onChange={(e) => set({ ...fields, apiKey: e.target.value })}
        />
      </div>
      {keyType === "hmac" ? (
        <div className="oe-field">
          <label className="oe-field__label" htmlFor={`${id}-secret`}>
            {star(t("vault.apiSecret"))}
          </label>
          <input
            id={`${id}-secret`}
            className="oe-field__input oe-keys__mono"
            type="password"
            autoComplete="off"
            value={fields.apiSecret}
            onChange={(e) => set({ ...fields, apiSecret: e.target.value })}
          />
        </div>
      ) : null}
      {keyType === "hmac" && passphrase !== "none" ? (
        <div className="oe-field">
          <label className="oe-field__label" htmlFor={`${id}-pass`}>
            {passphrase === "required" ? star(t("vault.passphrase")) : `${t("vault.passphrase")} ${t("vault.passphraseOptional")}`}
          </label>
          <input
            id={`${id}-pass`}
            className="oe-field__input"
            type="password"
            autoComplete="off"
            value={fields.passphrase}
            onChange={(e) => set({ ...fields, passphrase: e.target.value })}
          />
        </div>
      ) : null}
    </>
  );
}

// A vault form: the fields, the vault's error when the last submit failed,
// and the submit and cancel buttons. `run` throws when the vault refused.
function VaultForm({
  vault,
  className,
  label,
  ready,
  run,
  submitLabel,
  cancelLabel,
  onCancel,
  children,
}: {
  vault: VaultStore;
  className: string;
  label?: string;
  ready: boolean;
  run: () => Promise<void>;
  submitLabel: string;
  cancelLabel: string;
  onCancel: (() => void) | null;
  children: ReactNode;
}) {
  const [failed, setFailed] = useState(false);
  const submit = async () => {
    if (!ready) return;
    setFailed(false);
    try {
      await run();
    } catch {
      setFailed(true);
    }
  };
  return (
    <form
      className={className}
      aria-label={label}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      {children}
      {failed && vault.error ? (
        <p className="oe-form__error" role="alert">
          {vault.error}
        </p>
      ) : null}
      <div className="oe-keys__actions">
        <Button size="sm" type="submit" disabled={!ready}>
          {submitLabel}
        </Button>
        {onCancel ? (
          <Button size="sm" variant="ghost" onClick={onCancel}>
            {cancelLabel}
          </Button>
        ) : null}
      </div>
    </form>
  );
}

export function AddKeyForm({
  vault,
  catalog,
  catalogError,
  onRetry,
  onCancel,
}: {
  vault: VaultStore;
  catalog: ExchangeInfo[] | null;
  catalogError: string | null;
  onRetry: () => void;
  onCancel: (() => void) | null;
}) {
  const { t } = useTranslation();
  const id = useId();
  const [exchangeId, setExchangeId] = useState("binance");
  const [label, setLabel] = useState("");
  const [keyType, setKeyType] = useState<KeyType>("hmac");
  const [fields, setFields] = useState<KeyFields>(EMPTY);
  const [pair, setPair] = useState<string | null>(null);
  const venues = catalog ? keyVenues(catalog) : [];
  const venue = catalog?.find((e) => e.id === exchangeId);
  const binance = exchangeId === "binance";
  const type: KeyType = binance ? keyType : "hmac";
  const required = needsPassphrase(venue);
  const ready = catalog !== null && keyFormReady({ ...fields, keyType: type, passphraseRequired: required, hasKeyPair: pair !== null, busy: vault.busy });

  const add = async () => {
    await vault.addKey(credentialInput(exchangeId, addLabel(label, venue?.name ?? exchangeId), type, fields));
    setExchangeId("binance");
    setKeyType("hmac");
    setLabel("");
    setFields(EMPTY);
  };

  return (
    <VaultForm
      vault={vault}
      className="oe-form oe-keys__form"
      label={t("vault.addKeyTitle")}
      ready={ready}
      run={add}
      submitLabel={vault.busy ? t("vault.adding") : t("vault.addKey")}
      cancelLabel={t("vault.closeAddKey")}
      onCancel={onCancel}
    >
      <h3 className="oe-section__title">{t("vault.addKeyTitle")}</h3>
      <div className="oe-field">
        <label className="oe-field__label" htmlFor={`${id}-ex`}>
          {t("vault.exchange")}
        </label>
        <select
          id={`${id}-ex`}
          className="oe-field__input"
          value={exchangeId}
          disabled={vault.busy || catalog === null}
          onChange={(e) => {
            setExchangeId(e.target.value);
            setFields(EMPTY);
          }}
        >
          {venues.length === 0 ? <option value="binance">Binance</option> : null}
          {venues.map((v) => (
            <option key={v.id} value={v.id}>
              {v.name}
            </option>
          ))}
        </select>
      </div>
      <div className="oe-field">
        <label className="oe-field__label" htmlFor={`${id}-label`}>
          {t("vault.label")}
        </label>
        <input
          id={`${id}-label`}
          className="oe-field__input"
          maxLength={LABEL_MAX}
          placeholder={t("vault.labelPlaceholder")}
          value={label}
          onChange={(e) => setLabel(e.target.value)}
        />
      </div>
      {binance ? <KeyTypeSwitch value={keyType} onChange={setKeyType} disabled={vault.busy} /> : null}
      {binance && keyType === "ed25519" ? <KeyPairBlock onKey={setPair} /> : null}
      <SecretInputs fields={fields} set={setFields} keyType={type} hasKeyPair={pair !== null} passphrase={required ? "required" : "optional"} />
      <p className="oe-note">{t("vault.tradeOnlyRule")}</p>
      {!binance && venue ? <p className="oe-form__error">{t("vault.venueNotDryRun", { exchange: venue.name })}</p> : null}
      {catalogError ? (
        <p className="oe-form__error" role="alert">
          {catalogError}{" "}
          <Button size="xs" variant="secondary" onClick={onRetry}>
            {t("common.tryAgain")}
          </Button>
        </p>
      ) : null}
    </VaultForm>
  );
}

export function RenewForm({ vault, credential, onDone }: { vault: VaultStore; credential: CredentialMeta; onDone: () => void }) {
  const { t } = useTranslation();
  const binance = credential.exchangeId === "binance";
  const [keyType, setKeyType] = useState<KeyType>(binance && credential.keyType === "ed25519" ? "ed25519" : "hmac");
  const [fields, setFields] = useState<KeyFields>(EMPTY);
  const [pair, setPair] = useState<string | null>(null);
  const type: KeyType = binance ? keyType : "hmac";
  const required = credential.hasPassphrase && type === "hmac";
  const ready = keyFormReady({ ...fields, keyType: type, passphraseRequired: required, hasKeyPair: pair !== null, busy: vault.busy });

  const renew = async () => {
    await vault.renewKey(credentialInput(credential.exchangeId, credential.label, type, fields));
    onDone();
  };

  return (
    <VaultForm
      vault={vault}
      className="oe-form oe-keys__rowform"
      ready={ready}
      run={renew}
      submitLabel={vault.busy ? t("vault.renewing") : t("vault.renewSubmit")}
      cancelLabel={t("states.cancel")}
      onCancel={onDone}
    >
      {binance ? <KeyTypeSwitch value={keyType} onChange={setKeyType} disabled={vault.busy} /> : null}
      <p className="oe-note">{type === "ed25519" ? t("vault.renewHintEd25519") : t("vault.renewHint")}</p>
      {type === "ed25519" ? <KeyPairBlock onKey={setPair} /> : null}
      <SecretInputs fields={fields} set={setFields} keyType={type} hasKeyPair={pair !== null} passphrase={required ? "required" : "none"} />
    </VaultForm>
  );
}

export function RenameForm({ vault, credential, onDone }: { vault: VaultStore; credential: CredentialMeta; onDone: () => void }) {
  const { t } = useTranslation();
  const id = useId();
  const [label, setLabel] = useState(credential.label);
  const ready = renameReady(label, credential.label, vault.busy);
  const rename = async () => {
    await vault.renameKey(credential.exchangeId, credential.label, label.trim());
    onDone();
  };
  return (
    <VaultForm vault={vault} className="oe-form oe-keys__rowform" ready={ready} run={rename} submitLabel={t("vault.renameSubmit")} cancelLabel={t("states.cancel")} onCancel={onDone}>
      <div className="oe-field">
        <label className="oe-field__label" htmlFor={`${id}-label`}>
          {t("vault.label")}
        </label>
        <input id={`${id}-label`} className="oe-field__input" maxLength={LABEL_MAX} autoFocus value={label} onChange={(e) => setLabel(e.target.value)} />
      </div>
    </VaultForm>
  );
}
