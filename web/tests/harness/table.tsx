// A data table alone at the window's width, for the browser tests of its
// folding: six columns of fixed-width cells, so what fits is known.
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { i18n, initCatalogue } from "../../src/i18n";
import { DataTable, type Column } from "../../src/ui/controls/DataTable";
import "../../src/styles.css";

interface Row {
  id: string;
}

const cell = (id: string) => (r: Row) => <span style={{ display: "inline-block", width: 170 }}>{`${id}-${r.id}`}</span>;
const columns: Column<Row>[] = [
  { id: "a", header: "A", cell: cell("a") },
  { id: "b", header: "B", cell: cell("b") },
  { id: "c", header: "C", cell: cell("c"), priority: 2 },
  { id: "d", header: "D", cell: cell("d"), priority: 3 },
  { id: "e", header: "E", cell: cell("e") },
  { id: "f", header: "F", cell: cell("f"), priority: 2 },
];
const rows: Row[] = [{ id: "1" }, { id: "2" }];

void initCatalogue().then(() => {
  createRoot(document.getElementById("root")!).render(
    <I18nextProvider i18n={i18n}>
      <DataTable label="Folding" columns={columns} rows={rows} rowKey={(r) => r.id} bare />
    </I18nextProvider>,
  );
});
