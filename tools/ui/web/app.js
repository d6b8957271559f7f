// The technician's window. Everything it shows comes from this server: the
// printers, their states and verdicts as the command gives them (its JSON
// result objects, untouched), the receipts and the history. Text is always
// set as text, never parsed as markup.
"use strict";

const csrf = document.querySelector('meta[name="csrf-token"]').content;
const PAGE_CARDS = 24;
const PAGE_ROWS = 100;

const state = {
  printers: new Map(),   // id -> row, for the printers on screen
  results: new Map(),    // id -> the last result message of a click
  progress: new Map(),   // id -> percent while a test runs
  cardsOffset: 0,
  fleet: { offset: 0, sort: "id", order: "asc", verdict: "", text: "" },
  history: { offset: 0, printer: "", verdict: "" },
  view: "printers",
  counts: {},
};

// Elements are made here, with text as text.
function h(tag, attributes, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (value === false || value === null || value === undefined) continue;
    if (name.startsWith("on")) element.addEventListener(name.slice(2), value);
    else if (name === "class") element.className = value;
    else element.setAttribute(name, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

function showNotice(text) {
  const notice = document.getElementById("notice");
  notice.textContent = text;
  notice.hidden = !text;
  if (text) {
    clearTimeout(showNotice.timer);
    showNotice.timer = setTimeout(() => { notice.hidden = true; }, 9000);
  }
}

async function api(path, body) {
  const options = body === undefined ? {} : {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf },
    body: JSON.stringify(body),
  };
  let response;
  try {
    response = await fetch(path, options);
  } catch (failure) {
    throw new Error("the window does not answer: is morvane ui still running?");
  }
  const text = await response.text();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (failure) { data = null; }
  if (!response.ok) throw new Error((data && data.error) || `the window answered ${response.status}`);
  return data;
}

// What the command calls a run: PASS, FAIL, WARN (passed with warnings), ...
function verdictWord(result) {
  if (!result) return "";
  if (result.headline && typeof result.headline === "object" && result.headline.word) return result.headline.word;
  const verdict = result.verdict || (result.ok === true ? "pass" : result.ok === false ? "fail" : "");
  if (verdict === "pass" && Array.isArray(result.warnings) && result.warnings.length) return "WARN";
  return verdict.toUpperCase();
}

function verdictClass(word) { return (word || "").toLowerCase(); }

function firstWords(result) {
  for (const key of ["problems", "warnings"]) {
    if (Array.isArray(result[key]) && result[key].length) return result[key][0];
  }
  return "";
}

function headlineText(result) {
  if (typeof result.headline === "string") return result.headline;
  const words = firstWords(result) || (result.error || "");
  return `${result.target}${words ? ": " + words : ""}`;
}

// The printer's state as five lights, each in words as well as colour.
function lights(status, problem) {
  const light = (name, kind, text) => h("li", { class: `light ${kind}` }, h("b", {}, name), h("span", {}, text));
  if (!status) {
    const unknown = problem ? "no reply" : "not read";
    return h("ul", { class: "lights", "aria-label": "Printer state" },
      ["Online", "Cover", "Paper", "Errors", "Drawer"].map((name) => light(name, "", unknown)));
  }
  const errors = [];
  if (status.mechanicalError) errors.push("mechanical");
  if (status.autocutterError) errors.push("cutter");
  if (status.unrecoverableError) errors.push("unrecoverable");
  if (status.autoRecoverableError) errors.push("recoverable");
  let paper = light("Paper", "ok", "ok");
  if (status.paperEnd || status.stoppedByPaperEnd) paper = light("Paper", "bad", "out");
  else if (status.paperNearEnd) paper = light("Paper", "warn", "near end");
  const drawer = status.drawerSensor === "high" || status.drawerSensor === "low"
    ? light("Drawer", "", `sensor ${status.drawerSensor}`)
    : light("Drawer", "", status.drawerSensor || "not read");
  return h("ul", { class: "lights", "aria-label": "Printer state" },
    light("Online", status.online ? "ok" : "bad", status.online ? "online" : "offline"),
    light("Cover", status.coverOpen ? "bad" : "ok", status.coverOpen ? "open" : "closed"),
    paper,
    light("Errors", errors.length ? "bad" : "ok", errors.length ? errors.join(", ") : "none"),
    drawer);
}

function ago(millis) {
  if (!millis) return "";
  const seconds = Math.max(0, Math.round((Date.now() - millis) / 1000));
  if (seconds < 60) return `${seconds} s ago`;
  if (seconds < 3600) return `${Math.round(seconds / 60)} min ago`;
  return new Date(millis).toLocaleString();
}

function hex(bytes) {
  return (bytes || []).map((b) => "0x" + b.toString(16).padStart(2, "0")).join(" ");
}

// A result as the command gives it: the headline, the causes with what to
// check, the status after, the drawer sensor before and after.
function resultView(message) {
  const result = message.result || {};
  if (message.test === "doctor") return doctorView(result);
  const word = verdictWord(result);
  const box = h("div", { class: `verdict ${verdictClass(word)}` });
  box.append(h("p", { class: "headline" }, h("span", { class: `word ${verdictClass(word)}` }, word), " ", headlineText(result)));
  const problems = Array.isArray(result.problems) ? result.problems : [];
  const warnings = Array.isArray(result.warnings) ? result.warnings : [];
  const codes = Array.isArray(result.causes) ? result.causes : [];
  const codeOf = (i) => (codes.length === problems.length + warnings.length && codes[i] ? codes[i] : null);
  if (problems.length || warnings.length) {
    box.append(h("ul", { class: "causes", "aria-label": "Causes and what to check" },
      problems.map((text, i) => h("li", {}, codeOf(i) && h("span", { class: "code" }, codeOf(i)), text)),
      warnings.map((text, i) => h("li", {}, codeOf(problems.length + i) && h("span", { class: "code" }, codeOf(problems.length + i)), "warning: ", text))));
  }
  if (codes.length && !codeOf(0)) box.append(h("p", {}, codes.map((code) => h("span", { class: "code" }, code))));
  const facts = h("dl", { class: "facts" });
  const fact = (name, value) => facts.append(h("dt", {}, name), h("dd", {}, value));
  if (result.test) fact("Test", result.test === "print" ? "test print" : result.test);
  const status = result.printerStatus;
  if (status) {
    const said = [status.online ? "online" : "offline"];
    if (status.coverOpen) said.push("cover open");
    if (status.paperEnd) said.push("paper end");
    if (status.paperNearEnd) said.push("paper near end");
    if (status.stoppedByPaperEnd) said.push("stopped by paper end");
    if (status.mechanicalError) said.push("mechanical error");
    if (status.autocutterError) said.push("autocutter error");
    if (status.unrecoverableError) said.push("unrecoverable error");
    if (status.autoRecoverableError) said.push("auto-recoverable error");
    fact("Status after", `${said.join(", ")} (status bytes ${hex(status.statusBytes)})`);
  } else if (result.confirmed === null) {
    fact("Status after", "not read: the link carries no replies");
  }
  const sensor = result.drawerSensor;
  if (sensor) {
    const level = (value) => (value === null || value === undefined ? "not readable" : value);
    const changed = sensor.changed === null ? "not readable" : sensor.changed ? "changed" : "unchanged";
    fact("Drawer sensor", `before ${level(sensor.before)}, after ${level(sensor.after)}: ${changed}`);
  }
  if (Array.isArray(result.drawerKicks)) {
    fact("Drawer kicks", result.drawerKicks.length
      ? result.drawerKicks.map((kick) => `connector ${kick.connector}, on ${kick.onMillis} ms`).join("; ")
      : "none seen");
  }
  if (Array.isArray(result.progress) && result.progress.length) fact("Progress", `${result.progress[result.progress.length - 1]} %`);
  if (typeof result.seconds === "number") fact("Took", `${result.seconds.toFixed(2)} s`);
  if (facts.childElementCount) box.append(facts);
  if (message.picture && message.run) {
    const source = `/api/runs/${message.run}/picture`;
    box.append(h("div", { class: "picture" },
      h("img", { src: source, alt: `The page sent to ${result.target}`, loading: "lazy" }),
      h("a", { class: "button", href: `${source}?download=1`, download: `morvane-run-${message.run}.png` }, "Download PNG")));
  }
  return box;
}

function doctorView(report) {
  const word = report.headline ? report.headline.word : report.ok ? "PASS" : "FAIL";
  const box = h("div", { class: `verdict ${verdictClass(word)}` });
  box.append(h("p", { class: "headline" }, h("span", { class: `word ${verdictClass(word)}` }, word), " ",
    report.headline ? report.headline.text : `doctor ${report.target || ""}`));
  if (report.error) box.append(h("p", {}, report.error));
  const rows = (report.checks || []).map((check) => h("tr", {},
    h("td", {}, h("span", { class: `pill ${check.verdict === "pass" ? "pass" : check.verdict === "fail" ? "fail" : ""}` }, check.verdict)),
    h("td", {}, h("b", {}, check.check), " ", check.detail, check.remedy ? h("div", {}, "What to do: ", check.remedy) : null)));
  if (rows.length) box.append(h("table", { class: "checks" }, h("tbody", {}, rows)));
  return box;
}

function reachedList(row) {
  const list = h("dl", { class: "reached" });
  const add = (name, value) => { if (value !== undefined && value !== null && value !== "") list.append(h("dt", {}, name), h("dd", {}, String(value))); };
  const reached = row.reached || {};
  add("Target", row.line);
  if (row.origin === "file") add("Targets file line", row.index);
  add("USB IDs", reached.id);
  add("Maker", reached.maker);
  add("Product", reached.product);
  add("Serial", reached.serial);
  if (reached.kind && reached.kind !== "tcp" && reached.kind !== "virtual") {
    add("Kernel driver", reached.driver === undefined ? undefined : reached.driver || "none");
    if (reached.mayOpen !== undefined && reached.mayOpen !== null) add("Access", reached.mayOpen ? "you may open it" : "you may not open it: press Doctor");
  }
  return list;
}

function originTag(row) {
  const names = { found: "found here", file: "targets file", added: "added", virtual: "simulated", emulated: "emulated" };
  return h("span", { class: `tag ${row.simulated ? "simulated" : ""}` }, names[row.origin] || row.origin);
}

function statusLine(row) {
  if (row.activity) return `${row.activity === "print" ? "test print" : row.activity} running…`;
  const read = row.statusMillis ? `state read ${ago(row.statusMillis)}` : (row.autoStatus ? "state not read yet" : "state is read when you press Status");
  return row.statusProblem ? `${read}: ${row.statusProblem}` : read;
}

function card(row) {
  const running = Boolean(row.activity);
  const percent = state.progress.get(row.id);
  const button = (text, body, primary) => h("button", {
    type: "button", class: primary ? "primary" : "", disabled: running,
    onclick: () => runTest(row.id, body),
  }, text);
  const message = state.results.get(row.id);
  const element = h("article", { class: `card ${row.simulated ? "simulated" : ""}`, id: `printer-${row.id}`, "aria-labelledby": `printer-${row.id}-name` },
    h("div", { class: "card-head" },
      h("h2", { id: `printer-${row.id}-name` }, row.label),
      originTag(row),
      row.verdict && h("span", { class: `pill ${row.verdict}`, title: "The last verdict" }, row.verdict)),
    reachedList(row),
    lights(row.status, row.statusProblem),
    h("p", { class: "status-line" }, statusLine(row)),
    h("div", { class: "actions" },
      button("Test print", { test: "print" }, true),
      h("div", { class: "more-actions" },
        button("Status", { test: "status" }),
        button("Drawer 0", { test: "drawer", drawer: 0 }),
        button("Drawer 1", { test: "drawer", drawer: 1 }),
        row.origin !== "virtual" && button("Doctor", { test: "doctor" }))),
    running && h("div", { class: "progress", role: "progressbar", "aria-label": "Progress", "aria-valuemin": 0, "aria-valuemax": 100, "aria-valuenow": percent || 0 },
      h("div", { style: null })),
    running && h("p", { class: "progress-text", "aria-live": "polite" }, percent === undefined ? "starting…" : `${percent} %`),
    h("div", { class: "result", "aria-live": "polite" }, message ? resultView(message) : null));
  const bar = element.querySelector(".progress > div");
  if (bar) bar.style.width = `${percent || 0}%`;
  return element;
}

function drawCard(row) {
  state.printers.set(row.id, row);
  const old = document.getElementById(`printer-${row.id}`);
  if (!old) return;
  const focused = document.activeElement && old.contains(document.activeElement) ? document.activeElement.textContent : null;
  const fresh = card(row);
  old.replaceWith(fresh);
  if (focused) {
    const again = [...fresh.querySelectorAll("button")].find((b) => b.textContent === focused);
    if (again && !again.disabled) again.focus();
    else fresh.querySelector("h2").setAttribute("tabindex", "-1"), fresh.querySelector("h2").focus();
  }
}

async function loadCards() {
  const data = await api(`/api/printers?offset=${state.cardsOffset}&limit=${PAGE_CARDS}`);
  const cards = document.getElementById("cards");
  cards.replaceChildren(...data.rows.map((row) => { state.printers.set(row.id, row); return card(row); }));
  document.getElementById("printer-count").textContent = `${data.total} printer${data.total === 1 ? "" : "s"}`;
  pager(document.getElementById("cards-pager"), state.cardsOffset, PAGE_CARDS, data.matched, (offset) => { state.cardsOffset = offset; loadCards(); });
  // The last verdicts after a reload, as the history keeps them.
  for (const row of data.rows) {
    if (row.run && !state.results.has(row.id)) {
      api(`/api/printers/${row.id}`).then((one) => {
        if (one.last && !state.results.has(row.id)) {
          state.results.set(row.id, { test: one.last.test, run: one.last.id, picture: one.last.picture, result: one.last.result });
          drawCard(one);
        }
      }).catch(() => {});
    }
  }
}

function pager(element, offset, size, total, go) {
  element.hidden = total <= size && offset === 0;
  const last = Math.min(offset + size, total);
  element.replaceChildren(
    h("button", { type: "button", disabled: offset === 0, onclick: () => go(Math.max(0, offset - size)) }, "‹ Previous"),
    h("span", {}, total ? `${(offset + 1).toLocaleString()}–${last.toLocaleString()} of ${total.toLocaleString()}` : "none"),
    h("button", { type: "button", disabled: last >= total, onclick: () => go(offset + size) }, "Next ›"));
}

async function runTest(id, body) {
  try {
    state.progress.delete(id);
    await api(`/api/printers/${id}/run`, body);
  } catch (failure) {
    showNotice(failure.message);
  }
}

// The fleet: one row a printer, sorted and filtered by the server.
async function loadFleet() {
  const f = state.fleet;
  const query = new URLSearchParams({ offset: f.offset, limit: PAGE_ROWS, sort: f.sort, order: f.order, verdict: f.verdict, q: f.text });
  const data = await api(`/api/printers?${query}`);
  const body = document.querySelector("#fleet-table tbody");
  body.replaceChildren(...data.rows.map(fleetRow));
  if (!data.rows.length) body.append(h("tr", {}, h("td", { colspan: 6, class: "muted" }, "No printer matches.")));
  pager(document.getElementById("fleet-pager"), f.offset, PAGE_ROWS, data.matched, (offset) => { f.offset = offset; loadFleet(); });
  drawCounts(data.counts);
  for (const th of document.querySelectorAll("#fleet-table th[data-sort]")) {
    th.setAttribute("aria-sort", th.dataset.sort === f.sort ? (f.order === "asc" ? "ascending" : "descending") : "none");
  }
}

function stateWords(row) {
  if (row.activity) return `${row.activity} running`;
  const s = row.status;
  if (!s) return row.statusProblem || "not read";
  const said = [s.online ? "online" : "offline"];
  if (s.coverOpen) said.push("cover open");
  if (s.paperEnd) said.push("paper out");
  else if (s.paperNearEnd) said.push("paper near end");
  if (s.mechanicalError || s.autocutterError || s.unrecoverableError || s.autoRecoverableError) said.push("error");
  return said.join(", ");
}

function fleetRow(row) {
  return h("tr", { id: `fleet-${row.id}` },
    h("td", { class: "num" }, row.origin === "file" ? row.index : row.id),
    h("td", {}, row.label),
    h("td", {}, originTag(row)),
    h("td", {}, stateWords(row)),
    h("td", {}, row.verdict ? h("span", { class: `pill ${row.verdict}` }, row.verdict) : h("span", { class: "muted" }, "not tested")),
    h("td", {}, row.cause || ""));
}

function drawCounts(counts) {
  if (!counts) return;
  state.counts = counts;
  const item = (name, value) => h("span", { class: "count" }, h("b", {}, (value || 0).toLocaleString()), name);
  document.getElementById("fleet-counts").replaceChildren(
    item("printers", counts.printers), item("pass", counts.pass), item("fail", counts.fail),
    item("unconfirmed", counts.unconfirmed), item("interrupted", counts.interrupted),
    item("not tested", counts.none), item("running", counts.running));
}

async function runFleet(test) {
  const f = state.fleet;
  const shown = (state.counts.printers || 0).toLocaleString();
  if (test === "print" && !confirm(`Print a test page on every printer the filter shows (of ${shown})?`)) return;
  try {
    const started = await api("/api/fleet/run", { test, verdict: f.verdict, q: f.text });
    showNotice(started.skipped ? `${started.started} started; ${started.skipped} were busy with a test` : "");
  } catch (failure) {
    showNotice(failure.message);
  }
}

// Receipts of the emulated printers, newest first.
function receiptCard(receipt) {
  const when = new Date(receipt.millis).toLocaleTimeString();
  const listing = h("pre", {}, "");
  const details = h("details", {
    ontoggle: async () => {
      if (!details.open || listing.textContent) return;
      try { listing.textContent = (await api(`/api/receipts/${receipt.id}`)).listing || "no commands"; }
      catch (failure) { listing.textContent = failure.message; }
    },
  }, h("summary", {}, "Commands, one a line"), listing);
  const notes = receipt.notes || [];
  return h("article", { class: "receipt", id: `receipt-${receipt.id}` },
    h("h3", {}, `Receipt ${receipt.id} at ${when}`),
    h("p", { class: "muted" }, `to ${receipt.address}: ${(receipt.bytes || 0).toLocaleString()} bytes, ${receipt.cuts || 0} cut${receipt.cuts === 1 ? "" : "s"}${receipt.closed ? "; " + receipt.closed : ""}`),
    receipt.error && h("p", { class: "notice" }, receipt.error),
    receipt.picture && h("div", { class: "picture" },
      h("img", { src: `/api/receipts/${receipt.id}/picture`, alt: `Receipt ${receipt.id} as printed` }),
      h("a", { class: "button", href: `/api/receipts/${receipt.id}/picture?download=1`, download: `receipt-${receipt.id}.png` }, "Download PNG")),
    notes.length > 0 && h("ul", { class: "causes", "aria-label": "Notes" }, notes.map((note) => h("li", {}, note))),
    details);
}

function drawEmulators(emulators) {
  const element = document.getElementById("emulators");
  if (!emulators.length) {
    element.replaceChildren(h("p", { class: "empty" }, "No emulated printer yet. Start one under Printers → Emulated printer, or with morvane ui --emulate 127.0.0.1:9100, then point the shop software at its address."));
    return;
  }
  element.replaceChildren(...emulators.map((e) => h("div", { class: "emulator" }, "Emulated printer at ", h("code", {}, e.address), ": send receipts there as to a network printer.")));
}

async function loadReceipts() {
  const data = await api("/api/receipts");
  drawEmulators(data.emulators);
  const list = document.getElementById("receipts");
  list.replaceChildren(...data.receipts.map(receiptCard));
}

// The history, newest first.
async function loadHistory() {
  const hs = state.history;
  const query = new URLSearchParams({ offset: hs.offset, limit: PAGE_ROWS, printer: hs.printer, verdict: hs.verdict });
  const data = await api(`/api/history?${query}`);
  const filter = new URLSearchParams({ printer: hs.printer, verdict: hs.verdict });
  document.getElementById("history-csv").href = `/api/history.csv?${filter}`;
  document.getElementById("history-jsonl").href = `/api/history.jsonl?${filter}`;
  const select = document.getElementById("history-printer");
  const chosen = select.value;
  select.replaceChildren(h("option", { value: "" }, "all"), ...(data.printers || []).map((p) => h("option", { value: p }, p)));
  select.value = chosen;
  const body = document.querySelector("#history-table tbody");
  body.replaceChildren(...data.rows.map((run) => h("tr", {},
    h("td", {}, new Date(run.millis).toLocaleString()),
    h("td", {}, run.printer),
    h("td", {}, run.test),
    h("td", {}, h("span", { class: `pill ${run.verdict}` }, run.verdict)),
    h("td", {}, run.causes && run.causes.length ? [run.causes.map((c) => h("span", { class: "code" }, c)), " "] : null, run.problem),
    h("td", { class: "num" }, Number(run.seconds).toFixed(2)),
    h("td", {}, run.picture ? h("a", { href: `/api/runs/${run.id}/picture`, target: "_blank", rel: "noopener" }, "picture") : ""))));
  if (!data.rows.length) body.append(h("tr", {}, h("td", { colspan: 7, class: "muted" }, data.problem || "No run yet.")));
  pager(document.getElementById("history-pager"), hs.offset, PAGE_ROWS, data.total, (offset) => { hs.offset = offset; loadHistory(); });
}

// Views as tabs, with the arrow keys moving between them.
function showView(name, focus) {
  state.view = name;
  for (const tab of document.querySelectorAll('[role="tab"]')) {
    const selected = tab.id === `tab-${name}`;
    tab.setAttribute("aria-selected", selected);
    tab.tabIndex = selected ? 0 : -1;
    if (selected && focus) tab.focus();
    document.getElementById(tab.getAttribute("aria-controls")).hidden = !selected;
  }
  refresh();
}

function refresh() {
  const load = { printers: loadCards, fleet: loadFleet, receipts: loadReceipts, history: loadHistory }[state.view];
  load().catch((failure) => showNotice(failure.message));
}

let redraw = null;
function soon(work) {
  clearTimeout(redraw);
  redraw = setTimeout(work, 250);
}

function listen() {
  const live = document.getElementById("live");
  const events = new EventSource("/api/events");
  events.addEventListener("open", () => { live.textContent = "live"; live.classList.remove("off"); refresh(); });
  events.addEventListener("error", () => { live.textContent = "reconnecting…"; live.classList.add("off"); });
  const on = (name, take) => events.addEventListener(name, (event) => take(JSON.parse(event.data)));
  on("progress", (m) => {
    state.progress.set(m.printer, m.percent);
    const element = document.getElementById(`printer-${m.printer}`);
    if (!element) return;
    const bar = element.querySelector(".progress > div");
    if (bar) bar.style.width = `${m.percent}%`;
    const meter = element.querySelector(".progress");
    if (meter) meter.setAttribute("aria-valuenow", m.percent);
    const text = element.querySelector(".progress-text");
    if (text) text.textContent = `${m.percent} %`;
  });
  on("result", (m) => {
    state.results.set(m.printer, m);
    if (state.view === "printers") drawCard(m.row);
    else if (state.view === "history") soon(loadHistory);
    else if (state.view === "fleet") soon(loadFleet);
  });
  on("failed", (m) => {
    state.results.set(m.printer, { test: "", result: { target: m.row.label, verdict: "fail", problems: [m.message] } });
    if (state.view === "printers") drawCard(m.row);
    showNotice(m.message);
  });
  on("printer", (row) => {
    if (!row.activity) state.progress.delete(row.id);
    if (state.view === "printers") drawCard(row);
    else if (state.view === "fleet") soon(loadFleet);
  });
  on("added", () => { if (state.view === "printers" || state.view === "fleet") soon(refresh); });
  on("counts", (counts) => { drawCounts(counts); if (state.view === "fleet") soon(loadFleet); });
  on("receipt", (receipt) => {
    if (state.view !== "receipts") return;
    document.getElementById("receipts").prepend(receiptCard(receipt));
  });
  on("emulator", () => { if (state.view === "receipts") loadReceipts(); });
  on("notice", (m) => showNotice(m.message));
  on("settings", (m) => { document.getElementById("status-interval").value = String(m.statusInterval); });
  on("reset", () => refresh());
}

function setUp() {
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  for (const tab of tabs) {
    tab.addEventListener("click", () => showView(tab.id.slice(4)));
    tab.addEventListener("keydown", (event) => {
      const at = tabs.indexOf(tab);
      const next = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[event.key];
      if (next === undefined) return;
      event.preventDefault();
      showView(tabs[(next + tabs.length) % tabs.length].id.slice(4), true);
    });
  }
  const kind = document.getElementById("add-kind");
  kind.addEventListener("change", () => {
    const serial = kind.value === "serial";
    document.getElementById("add-baud-label").hidden = !serial;
    document.getElementById("add-address-label").firstChild.textContent = serial ? "Serial port" : "Address";
    document.getElementById("add-address").placeholder = serial ? "/dev/ttyUSB0" : "192.168.1.50 or 192.168.1.50:9100";
  });
  document.getElementById("add-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const address = document.getElementById("add-address").value.trim();
    const body = kind.value === "serial"
      ? { kind: "serial", path: address, baud: Number(document.getElementById("add-baud").value) }
      : { kind: "tcp", address };
    try {
      const added = await api("/api/printers", body);
      showNotice(added.added ? "" : `${added.printer.label} is already on the page`);
      event.target.closest("details").open = false;
      document.getElementById("add-address").value = "";
      loadCards();
    } catch (failure) { showNotice(failure.message); }
  });
  document.getElementById("emulate-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const text = document.getElementById("emulate-port").value.trim();
    try {
      const started = await api("/api/emulators", text ? { port: Number(text) } : {});
      showNotice("");
      event.target.closest("details").open = false;
      showNotice(`Emulated printer listening on ${started.address}`);
      loadCards();
    } catch (failure) { showNotice(failure.message); }
  });
  document.getElementById("survey").addEventListener("click", async () => {
    try {
      const found = await api("/api/survey", {});
      showNotice(found.problem || (found.found ? "" : "No new printer found."));
      loadCards();
    } catch (failure) { showNotice(failure.message); }
  });
  const interval = document.getElementById("status-interval");
  interval.addEventListener("change", () => api("/api/settings", { statusInterval: Number(interval.value) }).catch((f) => showNotice(f.message)));
  for (const th of document.querySelectorAll("#fleet-table th[data-sort]")) {
    th.querySelector("button").addEventListener("click", () => {
      const f = state.fleet;
      f.order = f.sort === th.dataset.sort && f.order === "asc" ? "desc" : "asc";
      f.sort = th.dataset.sort;
      f.offset = 0;
      loadFleet();
    });
  }
  document.getElementById("fleet-verdict").addEventListener("change", (event) => { state.fleet.verdict = event.target.value; state.fleet.offset = 0; loadFleet(); });
  document.getElementById("fleet-text").addEventListener("input", (event) => { state.fleet.text = event.target.value.trim(); state.fleet.offset = 0; soon(loadFleet); });
  document.getElementById("fleet-status").addEventListener("click", () => runFleet("status"));
  document.getElementById("fleet-print").addEventListener("click", () => runFleet("print"));
  document.getElementById("history-printer").addEventListener("change", (event) => { state.history.printer = event.target.value; state.history.offset = 0; loadHistory(); });
  document.getElementById("history-verdict").addEventListener("change", (event) => { state.history.verdict = event.target.value; state.history.offset = 0; loadHistory(); });

  api("/api/state").then((s) => {
    const select = document.getElementById("status-interval");
    const seconds = String(s.settings.statusInterval);
    if (![...select.options].some((o) => o.value === seconds)) select.append(h("option", { value: seconds }, `${seconds} s`));
    select.value = seconds;
    document.getElementById("history-path").textContent = s.history.problem ? `Runs are not kept: ${s.history.problem}` : `Kept in ${s.history.path}`;
    drawCounts(s.counts);
  }).catch((failure) => showNotice(failure.message));
  refresh();
  listen();
  // "3 s ago" stays true.
  setInterval(() => {
    if (state.view !== "printers") return;
    for (const row of state.printers.values()) {
      const element = document.querySelector(`#printer-${row.id} .status-line`);
      if (element) element.textContent = statusLine(row);
    }
  }, 5000);
}

setUp();
