import { Button } from "@kobalte/core/button";
import type { JSX } from "solid-js";
import { Checkbox } from "../../components/Checkbox";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { SearchableSelect } from "../../components/SearchableSelect";
import { TextField } from "../../components/TextField";
import type { ProviderOption } from "../../lib/engines";
import { useEngines } from "../../store/context";
import styles from "./Settings.module.css";

export function CloudControls(): JSX.Element {
  const e = useEngines();
  const off = () => !e.saasEnabled();
  return (
    <div class={styles.stack}>
      <Checkbox checked={e.saasEnabled} onChange={e.setSaasEnabled} label="Enable Cloud" description="Use cloud AI models when enabled" />
      <SearchableSelect<ProviderOption>
        label="Default Provider"
        options={e.providerOptions()}
        value={e.selectedProvider()}
        onChange={(p) => {
          if (p) e.setSaasDefaultProvider(p.value);
        }}
        optionValue={(p) => p.value}
        optionLabel={(p) => p.label}
        optionTextValue={(p) => p.label}
        disabled={off()}
      />
      <div class={styles.keyRow}>
        <TextField
          label="API Key"
          type="password"
          value={e.saasApiKeyInput()}
          onChange={e.setSaasApiKeyInput}
          placeholder={e.hasSaasApiKey() ? "Key stored" : "Paste your API key"}
          description="Stored securely in the OS keychain"
          disabled={off()}
          className={styles.grow}
          suffix={
            <div class={styles.suffix}>
              <Button class="button" disabled={off() || e.saasApiKeyInput() === ""} onClick={() => void e.saveApiKey()}>
                Save
              </Button>
              <Button class="button" disabled={off() || !e.hasSaasApiKey()} onClick={() => e.setShowDeleteKeyConfirm(true)}>
                Delete
              </Button>
              <Button class="button" disabled={off() || !e.saasBaseUrl()} onClick={() => void e.refreshProviders()}>
                Refresh Providers
              </Button>
            </div>
          }
        />
      </div>
      <ConfirmDialog
        open={e.showDeleteKeyConfirm()}
        onOpenChange={e.setShowDeleteKeyConfirm}
        title="Delete API Key"
        description="Are you sure you want to delete the API key from your system? This action cannot be undone."
        confirmText="Delete"
        cancelText="Cancel"
        variant="danger"
        onConfirm={() => void e.deleteApiKey()}
      />
    </div>
  );
}
