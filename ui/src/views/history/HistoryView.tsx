import type { JSX } from "solid-js";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { useExtractor, useHistory } from "../../store/context";
import { HistoryListComponent } from "./HistoryListComponent";

export function HistoryView(): JSX.Element {
  const history = useHistory();
  const extractor = useExtractor();
  return (
    <>
      <HistoryListComponent
        history={history.history()}
        onItemClick={extractor.openRecord}
        onDelete={(id) => void history.deleteHistoryItem(id)}
        onClearHistory={() => history.setShowClearHistoryConfirm(true)}
      />
      <ConfirmDialog
        open={history.showClearHistoryConfirm()}
        onOpenChange={history.setShowClearHistoryConfirm}
        title="Clear History"
        description="Are you sure you want to clear all history? This action cannot be undone."
        confirmText="Clear History"
        cancelText="Cancel"
        variant="danger"
        onConfirm={() => void history.clearHistory()}
      />
    </>
  );
}
