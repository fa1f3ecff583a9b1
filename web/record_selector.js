// The bench's record selector: All or one record of the file default.dat
// was made from, each named by its diagnosis, with previous and next. It
// shows what it is told (show) and says which record was asked for
// (onChoose); the program makes the record default.dat.
"use strict";

export class RecordSelector {
  // names(path): a promise of the records' { name } in the file at path
  // (the lab module's answer); onChoose(k): record k (0: all) was asked for.
  constructor(names, onChoose) {
    this.names = names;
    this.el = (id) => document.getElementById(id);
    this.filledFor = null;
    this.source = null;
    this.el("bench-record").addEventListener("change", (e) => onChoose(Number(e.target.value)));
    const step = (d) => {
      if (!this.source) return;
      const n = this.source.records;
      onChoose(((this.source.record + d) % (n + 1) + n + 1) % (n + 1));
    };
    this.el("bench-prev").addEventListener("click", () => step(-1));
    this.el("bench-next").addEventListener("click", () => step(1));
  }

  // source: { file, path, record, records } that default.dat is, or null.
  show(source) {
    this.source = source;
    const select = this.el("bench-record");
    const n = source ? source.records : 0;
    const want = source ? source.record : 0;
    if (select.options.length !== n + 1 || this.filledFor !== (source && source.path)) {
      this.filledFor = source && source.path;
      select.textContent = "";
      select.add(new Option(n > 0 ? `All ${n}` : "All", "0"));
      for (let k = 1; k <= n; ++k) select.add(new Option(String(k), String(k)));
      if (source && n > 0) this.nameRecords(source.path, n);
    }
    select.value = String(want);
    const on = n > 0;
    for (const id of ["bench-record", "bench-prev", "bench-next"]) this.el(id).disabled = !on;
    this.el("bench-source").textContent = source ? source.file : "the chosen file";
  }

  // The records' diagnoses in the selector.
  async nameRecords(path, n) {
    let records;
    try {
      records = await this.names(path);
    } catch (e) {
      return;
    }
    if (this.filledFor !== path) return;
    const select = this.el("bench-record");
    records.slice(0, n).forEach((r, k) => {
      if (select.options[k + 1]) select.options[k + 1].text = `${k + 1}: ${r.name}`;
    });
  }
}
