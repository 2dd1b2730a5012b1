// The dashboard's page and the token form the 401 answer shows. The page reads only the
// query API (CollectorApi.h) and draws with uPlot from /assets/. Its address may preset
// what it shows: /?app=KEY&from=YYYY-MM-DD&to=YYYY-MM-DD&tz=ZONE (&token=TOKEN).
#pragma once

// The dashboard start() sets the dates, with "to" defaulting to today and "from" to 29 days
// earlier, which makes 30 days. It takes the time zone from the address, else the browser, else
// UTC. It then fills the app list from /apps and preselects ?app. show() fetches summary and
// retention together and rebuilds every tile and chart. A token from the address goes into a
// Bearer header and into the CSV link. Without uPlot, the chart boxes still appear and a message
// says figures only. The week-2 tile uses the first cohort with new devices.
inline constexpr const char* kDashboardPage = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pulse dashboard</title>
<link rel="stylesheet" href="/assets/uPlot.min.css">
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 0; background: #f4f5f7; color: #1d2330; }
header { display: flex; flex-wrap: wrap; gap: 12px; align-items: center; padding: 12px 20px;
         background: #1d2330; color: #fff; }
header h1 { font-size: 18px; margin: 0 16px 0 0; }
header label { display: flex; gap: 6px; align-items: center; }
main { padding: 16px 20px; }
#tiles { display: grid; grid-template-columns: repeat(auto-fill, minmax(150px, 1fr)); gap: 12px; }
.tile { background: #fff; border-radius: 8px; padding: 12px; box-shadow: 0 1px 2px #0002; }
.tile .value { font-size: 24px; font-weight: 600; }
.tile .label { color: #5b6475; }
#charts { display: grid; grid-template-columns: repeat(auto-fill, minmax(460px, 1fr)); gap: 12px;
          margin-top: 12px; }
.chart { background: #fff; border-radius: 8px; padding: 8px; box-shadow: 0 1px 2px #0002; }
.chart h2 { font-size: 14px; margin: 4px 8px; }
#message { color: #a12; margin: 8px 0; }
</style></head>
<body data-state="loading">
<header><h1>Pulse</h1>
<label>App <select id="app"></select></label>
<label>From <input type="date" id="from"></label>
<label>To <input type="date" id="to"></label>
<label>Time zone <input id="tz" size="16"></label>
<button id="show">Show</button>
<a id="csv" href="#" style="color:#9cf">CSV</a>
</header>
<main>
<div id="message"></div>
<div id="tiles"></div>
<div id="charts"></div>
</main>
<script src="/assets/uPlot.iife.min.js"></script>
<script>
"use strict";
const query = new URLSearchParams(location.search);
const token = query.get("token");
const $ = (id) => document.getElementById(id);

async function api(path) {
  const headers = token ? { Authorization: "Bearer " + token } : {};
  const answer = await fetch("/api/v1" + path, { headers });
  const body = await answer.json();
  if (!answer.ok) throw new Error(body.error || answer.statusText);
  return body;
}

function isoDay(date) { return date.toISOString().slice(0, 10); }

function tile(id, label, value) {
  const div = document.createElement("div");
  div.className = "tile";
  div.innerHTML = '<div class="value"></div><div class="label"></div>';
  div.firstChild.id = "tile-" + id;
  div.firstChild.textContent = value;
  div.lastChild.textContent = label;
  $("tiles").appendChild(div);
}

function chartBox(title) {
  const box = document.createElement("div");
  box.className = "chart";
  const h = document.createElement("h2");
  h.textContent = title;
  box.appendChild(h);
  $("charts").appendChild(box);
  return box;
}

const colours = ["#2a6fdb", "#e0692b", "#2ba36b", "#a23bc4", "#c9a21a"];

function lineChart(title, days, series) {
  const box = chartBox(title);
  if (!window.uPlot) return;
  const xs = days.map((d) => Date.parse(d.date + "T00:00:00Z") / 1000);
  const data = [xs].concat(series.map((s) => days.map((d) => d[s.key])));
  new uPlot({
    width: 440, height: 220, tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), "Etc/UTC"),
    series: [{}].concat(series.map((s, i) => ({
      label: s.label, stroke: colours[i], width: 2, fill: colours[i] + "22" }))),
    axes: [{}, { size: 56 }],
  }, data, box);
}

function barChart(title, rows, nameKey, countKey) {
  const box = chartBox(title);
  box.dataset.bars = rows.length;
  if (!window.uPlot || rows.length === 0) return;
  const names = rows.map((r) => r[nameKey] || "(none)");
  new uPlot({
    width: 440, height: 220, legend: { show: false },
    scales: { x: { time: false, range: [-0.5, rows.length - 0.5] }, y: { range: (u, lo, hi) => [0, hi * 1.1] } },
    series: [{}, { label: countKey, fill: colours[0], stroke: colours[0],
                   paths: uPlot.paths.bars({ size: [0.6, 80] }), points: { show: false } }],
    axes: [{ splits: () => names.map((_, i) => i), values: (u, splits) => splits.map((i) => names[i] || "") }, {}],
  }, [names.map((_, i) => i), rows.map((r) => r[countKey])], box);
}

function format(n) { return n === null || n === undefined ? "–" : String(n); }

async function show() {
  document.body.dataset.state = "loading";
  $("message").textContent = "";
  $("tiles").innerHTML = "";
  $("charts").innerHTML = "";
  const app = $("app").value;
  if (!app) { $("message").textContent = "No app has uploaded yet."; document.body.dataset.state = "ready"; return; }
  const range = "from=" + $("from").value + "&to=" + $("to").value + "&tz=" + encodeURIComponent($("tz").value);
  const base = "/apps/" + encodeURIComponent(app);
  $("csv").href = "/api/v1" + base + "/summary?" + range + "&format=csv" + (token ? "&token=" + encodeURIComponent(token) : "");
  try {
    const [s, r] = await Promise.all([api(base + "/summary?" + range), api(base + "/retention?" + range)]);
    const sum = (key) => s.days.reduce((t, d) => t + d[key], 0);
    const peak = s.days.reduce((t, d) => Math.max(t, d.active_devices), 0);
    tile("sessions", "Sessions", format(s.totals.sessions));
    tile("new-devices", "New devices", format(s.totals.new_devices));
    tile("peak-active", "Most active devices in a day", format(peak));
    tile("events", "Events", format(s.totals.events));
    tile("crash-free", "Crash-free sessions (%)", format(s.totals.crash_free_sessions_pct));
    const first = r.cohorts.find((c) => c.new_devices > 0);
    tile("week1-retention", "Back in week 2 (first cohort, %)",
         first && first.active_pct.length > 1 ? format(first.active_pct[1]) : "–");
    lineChart("Devices per day", s.days, [
      { key: "active_devices", label: "active" }, { key: "new_devices", label: "new" }]);
    lineChart("Sessions and events per day", s.days, [
      { key: "sessions", label: "sessions" }, { key: "events", label: "events" }]);
    for (const d of s.days) d.median_session_s = d.median_session_ms / 1000;
    lineChart("Median session length (s)", s.days, [{ key: "median_session_s", label: "median" }]);
    barChart("Top events", s.top_events, "name", "count");
    barChart("Top pages", s.top_pages, "name", "count");
    barChart("App versions (devices)", s.app_versions, "version", "devices");
    barChart("OS versions (devices)", s.os_versions, "version", "devices");
    if (!window.uPlot) $("message").textContent = "The chart library is not installed: figures only.";
  } catch (e) {
    $("message").textContent = e.message;
  }
  document.body.dataset.state = "ready";
}

async function start() {
  const today = new Date();
  $("to").value = query.get("to") || isoDay(today);
  $("from").value = query.get("from") || isoDay(new Date(today.getTime() - 29 * 86400000));
  $("tz").value = query.get("tz") || Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  try {
    const { apps } = await api("/apps");
    for (const a of apps) {
      const option = document.createElement("option");
      option.value = option.textContent = a.key;
      $("app").appendChild(option);
    }
    if (query.get("app")) $("app").value = query.get("app");
  } catch (e) {
    $("message").textContent = e.message;
  }
  $("show").onclick = show;
  $("app").onchange = show;
  await show();
}
start();
</script>
</body></html>
)html";

// preventDefault keeps the form from submitting. The token is URL-encoded into the pulse_token
// cookie for path / with SameSite=Strict, which the browser then sends with same-site requests.
// The page then loads the dashboard at /.
inline constexpr const char* kLoginPage = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Pulse dashboard: token</title></head>
<body style="font: 14px system-ui, sans-serif; margin: 40px">
<h1>Pulse dashboard</h1>
<p>This collector's dashboard needs its token.</p>
<form id="login"><label>Token <input type="password" id="token" autofocus></label>
<button>Open</button></form>
<script>
document.getElementById("login").onsubmit = (e) => {
  e.preventDefault();
  document.cookie = "pulse_token=" + encodeURIComponent(document.getElementById("token").value) +
                    "; path=/; SameSite=Strict";
  location.href = "/";
};
</script>
</body></html>
)html";
