// The bench's Design panel: a design of one's own and extra noises as a
// form, read as the options text the lab module and the links take
// (lab/plan_text.h: design=lowpass:40&taps=31&...) and filled from one.
// It knows only its own fields; the bench hears of Apply and Clear. The
// design's switches (a box each) are the rows of the lab module's table of
// options that are given only with a design and take no value.
"use strict";

export class DesignForm {
  // onApply(): the panel's Apply or Clear was pressed.
  constructor(onApply) {
    this.el = (id) => document.getElementById(id);
    this.switchRows = [];
    this.given = new URLSearchParams();  // a link's, for switches yet to be made
    for (const id of ["design-type", "design-window", "design-mains"]) this.el(id).addEventListener("change", () => this.fields());
    this.el("design-apply").addEventListener("click", () => onApply());
    this.el("design-clear").addEventListener("click", () => {
      this.el("design-form").reset();
      this.given = new URLSearchParams();
      this.fields();
      onApply();
    });
    this.fields();
  }

  // The panel's fields as the options text (empty: the program's own run).
  text() {
    const v = (id) => this.el(id).value.trim();
    const p = new URLSearchParams();
    const type = v("design-type");
    if (type) {
      const two = type === "bandpass" || type === "bandstop";
      p.set("design", `${type}:${v("design-f1")}${two ? `-${v("design-f2")}` : ""}`);
      if (v("design-taps")) p.set("taps", v("design-taps"));
      const w = v("design-window");
      if (w !== "blackman") p.set("window", w === "kaiser" ? `kaiser:${v("design-beta")}` : w);
      for (const r of this.switchRows) if (this.box(r).checked) p.set(r.key, r.flag_means);
    }
    if (!this.el("design-smoothing").checked) p.set("smoothing", "0");
    if (v("design-gain") && v("design-gain") !== "1") p.set("gain", v("design-gain"));
    if (v("design-mains")) {
      p.set("mains", v("design-mains"));
      if (v("design-mains-mv") && v("design-mains-mv") !== "0.2") p.set("mains_mv", v("design-mains-mv"));
    }
    if (v("design-white")) p.set("white", v("design-white"));
    return decodeURIComponent(p.toString());
  }

  // Fills the panel from an options text's parameters (a link's).
  set(params) {
    const set = (id, value) => { this.el(id).value = value; };
    const design = params.get("design");
    if (design) {
      const [type, bands] = design.split(":");
      const [f1, f2] = (bands || "").split(/(?<=\d)-/);
      set("design-type", type);
      set("design-f1", f1 || "");
      set("design-f2", f2 || "");
    }
    if (params.has("taps")) set("design-taps", params.get("taps"));
    const w = params.get("window");
    if (w) {
      set("design-window", w.startsWith("kaiser:") ? "kaiser" : w);
      if (w.startsWith("kaiser:")) set("design-beta", w.slice(7));
    }
    this.el("design-smoothing").checked = params.get("smoothing") !== "0";
    if (params.has("gain")) set("design-gain", params.get("gain"));
    if (params.has("mains")) set("design-mains", params.get("mains"));
    if (params.has("mains_mv")) set("design-mains-mv", params.get("mains_mv"));
    if (params.has("white")) set("design-white", params.get("white"));
    this.given = params;
    for (const r of this.switchRows) this.box(r).checked = params.get(r.key) === r.flag_means;
    this.fields();
  }

  box(row) { return this.el(`design-${row.key}`); }

  // rows: the lab module's table of options ([] without the module).
  switches(rows) {
    const at = this.el("design-switches");
    at.textContent = "";
    this.switchRows = rows.filter((r) => r.needs === "design" && r.flag_means !== null);
    for (const r of this.switchRows) {
      const line = document.createElement("p");
      const label = document.createElement("label");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = `design-${r.key}`;
      box.checked = this.given.get(r.key) === r.flag_means;
      label.append(box, ` ${r.says} (${r.flag})`);
      line.appendChild(label);
      at.appendChild(line);
    }
    this.fields();
  }

  // Only the fields the chosen design and noises use are open.
  fields() {
    const type = this.el("design-type").value;
    this.el("design-f2-row").hidden = !(type === "bandpass" || type === "bandstop");
    this.el("design-beta-row").hidden = this.el("design-window").value !== "kaiser";
    for (const id of ["design-f1", "design-taps", "design-window"]) this.el(id).disabled = !type;
    for (const r of this.switchRows) this.box(r).disabled = !type;
    this.el("design-mains-mv").disabled = !this.el("design-mains").value;
  }
}
