// The viewer's page: draws the run embedded by velmora_view.py with plotly.js, for the window
// of scans the slider and the window menu choose. window.velmoraView reports the page's state
// (ready, errors, what the last drawing showed) for the browser test.
"use strict";
(function () {
  var state = (window.velmoraView = { ready: false, errors: [], shown: {} });
  window.addEventListener("error", function (e) {
    state.errors.push(String(e.message || e));
    report();
  });
  window.addEventListener("unhandledrejection", function (e) {
    state.errors.push("unhandled rejection: " + String(e.reason));
    report();
  });
  function report() {
    var el = document.getElementById("velmora-status");
    if (el) el.textContent = JSON.stringify(state);
  }

  // Milliseconds since the page started loading: its data read, its first drawing done.
  state.timing = { script_ms: Math.round(performance.now()) };
  var D = JSON.parse(document.getElementById("velmora-data").textContent);
  state.timing.data_ms = Math.round(performance.now());
  var scans = D.scans.length ? D.scans : [0];
  var GREY = "#a3a8ae";
  var FOREIGN = "#e0112b";
  var MAX_DOTS = 4000;  // track estimates drawn as dots, beyond which tracks are lines alone

  // Neighbouring indices get far-apart hues (the golden angle), so tracks drawn side by side
  // differ even when there are hundreds of them.
  function colour(i) {
    if (i < 0) return GREY;
    var hue = (i * 137.508) % 360;
    var light = [42, 34, 50][i % 3];
    return "hsl(" + hue.toFixed(1) + ",72%," + light + "%)";
  }
  function clock(t) {
    if (D.clock === "time of day") {
      var s = ((t % 86400) + 86400) % 86400;
      var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), x = s % 60;
      return pad(h) + ":" + pad(m) + ":" + (x < 10 ? "0" : "") + x.toFixed(1);
    }
    return t.toFixed(1) + " s";
  }
  function pad(n) {
    return (n < 10 ? "0" : "") + n;
  }
  function num(v, unit) {
    return v === null || v === undefined ? "-" : v.toFixed(0) + unit;
  }

  // ---- the page's frame ----
  function el(tag, attrs, parent) {
    var e = document.createElement(tag);
    for (var k in attrs) {
      if (k === "text") e.textContent = attrs[k];
      else e.setAttribute(k, attrs[k]);
    }
    (parent || document.body).appendChild(e);
    return e;
  }
  var header = el("header", {});
  el("h1", { text: D.title }, header);
  el("div", { class: "subtitle", text: D.subtitle }, header);
  var bar = el("div", { class: "controls" });
  var play = el("button", { id: "play", text: "▶ play" }, bar);
  var slider = el("input", { id: "slider", type: "range", min: 0, max: scans.length - 1, step: 1 }, bar);
  var clockEl = el("span", { id: "clock" }, bar);
  el("label", { for: "window", text: "window" }, bar);
  var windowSel = el("select", { id: "window" }, bar);
  [1, 5, 15, 30, 60, 0].forEach(function (w) {
    if (w > scans.length) return;
    el("option", { value: w, text: w ? w + (w === 1 ? " scan" : " scans") : "all scans" }, windowSel);
  });
  var note = el("div", { id: "note" });
  var maps = el("div", { id: "maps" });
  var metric = el("div", { id: "metric" });
  var footer = el("footer", {});
  footer.textContent =
    "Left: the library's tracks, one colour per track (one life of an id), filled circle at its " +
    "start, cross at its end; grey: the plots of the window; red rings: plots a track took from " +
    "another " + (D.kind === "sim" ? "target or from clutter" : "aircraft") + ". Right: " +
    D.reference_title + ". Drag to zoom (the maps are linked), double-click to reset; click " +
    "the lower panel to jump in time. A window of more than " + D.max_markers + " plots is " +
    "drawn one plot in k (the line under the slider says k), the plots taken from another " +
    "aircraft always; a window of more than " + MAX_DOTS + " track estimates draws its tracks as lines " +
    "without a dot per estimate.";
  el("pre", { id: "velmora-status", style: "display:none" });

  // Long runs open on a window of a few minutes in the middle, short ones on the whole run.
  var zoom = null;
  // The address may choose them: view.html#scan=450&window=30 (window 0: all scans).
  var longRun = scans.length > 120;
  windowSel.value = longRun ? "30" : "0";
  slider.value = longRun ? Math.floor(scans.length / 2) : scans.length - 1;
  location.hash.replace(/^#/, "").split("&").forEach(function (kv) {
    var p = kv.split("=");
    if (p[0] === "window" && windowSel.querySelector('option[value="' + +p[1] + '"]')) windowSel.value = +p[1];
    if (p[0] === "scan" && isFinite(+p[1])) slider.value = Math.min(scans.length, Math.max(1, +p[1])) - 1;
    if (p[0] === "zoom") zoom = p[1].split(",").map(Number);  // #zoom=left,right,bottom,top [km]
  });

  // ---- what lies in a window ----
  var P = D.plots;
  var nPlots = P.t.length;
  function bounds() {
    var k = +slider.value, w = +windowSel.value;
    var t1 = scans[k] + 1e-3;
    var t0 = w && k - w >= 0 ? scans[k - w] + 1e-3 : -Infinity;
    return [t0, t1];
  }
  function inWindow(ts, t0, t1) {
    var out = [];
    for (var i = 0; i < ts.length; i++) if (ts[i] > t0 && ts[i] <= t1) out.push(i);
    return out;
  }
  function plotText(i) {
    var s = "plot " + P.serial[i] + (P.beam && P.beam[i] ? " (beam dwell)" : "") + "<br>" +
      clock(P.t[i]) + "<br>" + D.sources[P.src[i]];
    if (P.track[i] >= 0) s += "<br>taken by track " + D.tracks[P.track[i]].id;
    if (P.foreign[i]) s += " (mostly " + D.sources[D.tracks[P.track[i]].main] + ")";
    return s;
  }
  function lineText(kind, label, t, speed, course, extra) {
    return (
      kind + " " + label + "<br>" + clock(t) + "<br>speed " + num(speed, " m/s") +
      ", course " + num(course, "°") + (extra || "")
    );
  }
  function probText(tr, j) {
    if (!tr.prob || !tr.prob[j]) return "";
    var names = D.probability_names;
    return "<br>models " + tr.prob[j].map(function (p, m) {
      return (names[m] || m + 1) + " " + (p === null ? "-" : p.toFixed(2));
    }).join(", ");
  }

  function mapTraces(t0, t1) {
    var traces = [];
    var shown = { plots: 0, plots_drawn: 0, tracks: 0, track_points: 0, references: 0, foreign: 0,
                  hover: "" };
    // Plots, every k-th when the window holds more than the page can draw quickly.
    var idx = inWindow(P.t, t0, t1);
    var step = Math.max(1, Math.ceil(idx.length / D.max_markers));
    var drawn = [], foreign = [];
    for (var n = 0; n < idx.length; n++) {
      if (P.foreign[idx[n]]) foreign.push(idx[n]);
      if (n % step === 0) drawn.push(idx[n]);
    }
    shown.plots = idx.length;
    shown.plots_drawn = drawn.length;
    shown.foreign = foreign.length;
    function plotTrace(list, axis, name, marker, legend) {
      return {
        type: "scatter", mode: "markers", name: name, xaxis: "x" + axis, yaxis: "y" + axis,
        x: list.map(function (i) { return P.h[i]; }), y: list.map(function (i) { return P.v[i]; }),
        text: list.map(plotText), hoverinfo: "text", marker: marker, showlegend: legend,
        legendgroup: name,
      };
    }
    var dot = { size: drawn.length > 2000 ? 3 : 4, color: GREY };
    traces.push(plotTrace(drawn, "", "plots", dot, true));
    traces.push(plotTrace(drawn, "2", "plots", dot, false));
    var starts = { x: [], y: [], c: [], text: [] }, ends = { x: [], y: [], c: [], text: [] };
    var heads = { x: [], y: [], c: [], text: [] };
    var visible = [];
    D.tracks.forEach(function (tr, i) {
      if (tr.t[0] > t1 || tr.t[tr.t.length - 1] <= t0) return;
      var js = inWindow(tr.t, t0, t1);
      if (!js.length) return;
      visible.push([tr, i, js]);
    });
    var points = visible.reduce(function (a, v) { return a + v[2].length; }, 0);
    var dots = points <= MAX_DOTS;
    visible.forEach(function (v) {
      var tr = v[0], i = v[1], js = v[2], c = colour(i);
      shown.tracks += 1;
      shown.track_points += js.length;
      var trace = {
        type: "scatter", mode: dots ? "lines+markers" : "lines", xaxis: "x", yaxis: "y",
        x: js.map(function (j) { return tr.h[j]; }), y: js.map(function (j) { return tr.v[j]; }),
        line: { color: c, width: 2 }, marker: { size: 4, color: c }, showlegend: false,
        hoverinfo: "text", name: "track " + tr.id,
        text: js.map(function (j) {
          return lineText("track", tr.id, tr.t[j], tr.speed[j], tr.course[j],
                          (tr.updated[j] ? "" : "<br>coasting") + probText(tr, j) +
                          (tr.main >= 0 ? "<br>mostly " + D.sources[tr.main] : ""));
        }),
      };
      traces.push(trace);
      if (!shown.hover) shown.hover = trace.text[0];  // what hovering a track shows, for the test
      var a = js[0], b = js[js.length - 1];
      if (a === 0) {
        starts.x.push(tr.h[a]); starts.y.push(tr.v[a]); starts.c.push(c);
        starts.text.push("track " + tr.id + " starts<br>" + clock(tr.t[a]));
      }
      if (b === tr.t.length - 1 && tr.ended) {
        ends.x.push(tr.h[b]); ends.y.push(tr.v[b]); ends.c.push(c);
        ends.text.push("track " + tr.id + " ends<br>" + clock(tr.t[b]));
      }
      heads.x.push(tr.h[b]); heads.y.push(tr.v[b]); heads.c.push(c); heads.text.push(String(tr.id));
    });
    traces.push({
      type: "scatter", mode: "markers", name: "track start", x: starts.x, y: starts.y,
      text: starts.text, hoverinfo: "text",
      marker: { size: 9, color: starts.c, symbol: "circle", line: { color: "#fff", width: 1 } },
    });
    traces.push({
      type: "scatter", mode: "markers", name: "track end", x: ends.x, y: ends.y, text: ends.text,
      hoverinfo: "text", marker: { size: 10, color: ends.c, symbol: "x-thin", line: { color: ends.c, width: 2.5 } },
    });
    if (visible.length <= 80) {
      traces.push({
        type: "scatter", mode: "text", x: heads.x, y: heads.y, text: heads.text, hoverinfo: "skip",
        textposition: "top right", textfont: { size: 11, color: heads.c }, showlegend: false,
      });
    }
    traces.push(plotTrace(foreign, "", "plot from another " + (D.kind === "sim" ? "target" : "aircraft"),
                          { size: 11, color: FOREIGN, symbol: "circle-open",
                            line: { color: FOREIGN, width: 2 } }, true));
    // The reference beside: truth or the radar's tracks.
    D.references.forEach(function (rf) {
      var js = inWindow(rf.t, t0, t1);
      if (!js.length) return;
      shown.references += 1;
      var c = colour(rf.src);
      traces.push({
        type: "scatter", mode: "lines", xaxis: "x2", yaxis: "y2", name: rf.label, showlegend: false,
        x: js.map(function (j) { return rf.h[j]; }), y: js.map(function (j) { return rf.v[j]; }),
        line: { color: c, width: 2, dash: D.kind === "sim" ? "dash" : "solid" }, hoverinfo: "text",
        text: js.map(function (j) {
          return lineText("", rf.label, rf.t[j], rf.speed[j], rf.course[j], "<br>" + D.sources[rf.src]);
        }),
      });
    });
    return { traces: traces, shown: shown, step: step, dots: dots };
  }

  // The maps' first extent: everything the run drew, square, so zooming out never gets lost.
  function extent() {
    var lo = [Infinity, Infinity], hi = [-Infinity, -Infinity];
    function add(h, v) {
      for (var i = 0; i < h.length; i++) {
        if (h[i] < lo[0]) lo[0] = h[i];
        if (h[i] > hi[0]) hi[0] = h[i];
        if (v[i] < lo[1]) lo[1] = v[i];
        if (v[i] > hi[1]) hi[1] = v[i];
      }
    }
    D.tracks.forEach(function (t) { add(t.h, t.v); });
    D.references.forEach(function (t) { add(t.h, t.v); });
    if (!isFinite(lo[0])) add(P.h, P.v);
    if (!isFinite(lo[0])) return [[-1, 1], [-1, 1]];
    var pad = 0.05 * Math.max(hi[0] - lo[0], hi[1] - lo[1], 1);
    return [[lo[0] - pad, hi[0] + pad], [lo[1] - pad, hi[1] + pad]];
  }
  var ext = extent();
  if (zoom && zoom.length === 4 && zoom.every(isFinite)) ext = [zoom.slice(0, 2), zoom.slice(2)];
  var mapLayout = {
    uirevision: "maps", margin: { l: 55, r: 10, t: 52, b: 45 }, hovermode: "closest",
    legend: { orientation: "h", x: 0, y: -0.09, font: { size: 12 } },
    xaxis: { domain: [0, 0.49], range: ext[0], title: { text: D.axes.h }, zeroline: false },
    yaxis: { range: ext[1], scaleanchor: "x", title: { text: D.axes.v }, zeroline: false },
    xaxis2: { domain: [0.51, 1], matches: "x", title: { text: D.axes.h }, zeroline: false },
    yaxis2: { anchor: "x2", matches: "y", zeroline: false, showticklabels: false },
    annotations: [
      { text: "<b>velmora's tracks</b>", xref: "paper", yref: "paper", x: 0.245, y: 1.0,
        yanchor: "bottom", showarrow: false, xanchor: "center", font: { size: 14 } },
      { text: "<b>" + D.reference_title + "</b>", xref: "paper", yref: "paper", x: 0.755, y: 1.0,
        yanchor: "bottom", showarrow: false, xanchor: "center", font: { size: 14 } },
    ],
    plot_bgcolor: "#fff",
  };
  var config = { responsive: true, displaylogo: false, scrollZoom: true };

  // Ticks of a time axis at round steps of the clock, at most about ten.
  function timeAxis(t0, t1) {
    if (D.clock !== "time of day") return { title: { text: "time [s]" } };
    var steps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200];
    var step = steps.find(function (s) { return (t1 - t0) / s <= 10; }) || 14400;
    var vals = [];
    for (var t = Math.ceil(t0 / step) * step; t <= t1; t += step) vals.push(t);
    return { tickvals: vals, ticktext: vals.map(function (t) { return clock(t).replace(/\.\d$/, ""); }) };
  }

  // ---- the panel below ----
  function metricFigure() {
    var M = D.metric, traces = [], layout;
    if (M.kind === "gospa") {
      traces.push({ type: "scatter", mode: "lines", name: "GOSPA [m]", x: M.t, y: M.gospa,
                    line: { color: "#1f5fbf", width: 2 } });
      traces.push({ type: "scatter", mode: "lines", name: "missed targets", x: M.t, y: M.missed,
                    yaxis: "y2", line: { color: "#d9822b", width: 1.5, shape: "hv" } });
      traces.push({ type: "scatter", mode: "lines", name: "false tracks", x: M.t, y: M.false,
                    yaxis: "y2", line: { color: "#8e44ad", width: 1.5, shape: "hv", dash: "dot" } });
      layout = {
        height: 260, margin: { l: 55, r: 55, t: 30, b: 40 }, hovermode: "x unified",
        title: { text: "GOSPA per scan (c = " + M.c_m + " m, p = 2, α = 2; mean " + M.mean + " m)",
                 font: { size: 14 }, x: 0.01 },
        xaxis: timeAxis(scans[0], scans[scans.length - 1]), yaxis: { title: { text: "GOSPA [m]" }, rangemode: "tozero" },
        yaxis2: { overlaying: "y", side: "right", rangemode: "tozero", title: { text: "count" },
                  showgrid: false, dtick: Math.max(1, Math.ceil(Math.max.apply(null, M.missed.concat(M.false, [1])) / 5)) },
        legend: { orientation: "h", x: 1, xanchor: "right", y: 1.12 },
      };
    } else {
      var A = M.aircraft, byTrack = {}, foreign = { x: [], y: [], text: [] };
      A.forEach(function (a, row) {
        a.stretches.forEach(function (s) {
          var k = s[2];
          var g = byTrack[k] || (byTrack[k] = { x: [], y: [], text: [] });
          var label = k >= 0 ? "track " + D.tracks[k].id : "no track";
          g.x.push(s[0], s[1], null);
          g.y.push(row, row, null);
          var t = a.label + "<br>" + label + "<br>" + clock(s[0]) + " to " + clock(s[1]);
          g.text.push(t, t, "");
        });
      });
      var rowOf = {};
      A.forEach(function (a, row) { rowOf[a.src] = row; });
      for (var i = 0; i < nPlots; i++) {
        if (!P.foreign[i] || rowOf[P.src[i]] === undefined) continue;
        foreign.x.push(P.t[i]);
        foreign.y.push(rowOf[P.src[i]]);
        foreign.text.push(plotText(i));
      }
      Object.keys(byTrack).forEach(function (k) {
        var g = byTrack[k];
        traces.push({ type: "scatter", mode: "lines", x: g.x, y: g.y, text: g.text, hoverinfo: "text",
                      line: { color: colour(+k), width: +k >= 0 ? 5 : 2 }, showlegend: false,
                      connectgaps: false });
      });
      traces.push({ type: "scatter", mode: "markers", name: "plot taken by another aircraft's track",
                    x: foreign.x, y: foreign.y, text: foreign.text, hoverinfo: "text",
                    marker: { size: 7, color: FOREIGN, symbol: "circle-open",
                              line: { color: FOREIGN, width: 1.5 } } });
      var ticks = A.map(function (a) {
        var share = a.main_share === null || a.main_share === undefined ? "-" :
          (100 * a.main_share).toFixed(0) + "%";
        return a.label + " · " + (a.ids === null || a.ids === undefined ? "-" : a.ids) +
          (a.ids === 1 ? " id · " : " ids · ") + share + (a.airborne ? "" : " (ground)");
      });
      layout = {
        height: Math.max(260, 70 + 11 * A.length), margin: { l: 210, r: 20, t: 30, b: 40 },
        hovermode: "closest",
        title: { text: "Per aircraft: its plots' library track over time (colour as on the left), " +
                       "label: track ids · share of its plots in its main track", font: { size: 14 }, x: 0.01 },
        xaxis: Object.assign(timeAxis(scans[0] - D.turn_s, scans[scans.length - 1]), { side: "top" }),
        yaxis: { tickvals: A.map(function (a, i) { return i; }), ticktext: ticks, range: [A.length - 0.5, -0.5],
                 tickfont: { size: 9 }, showgrid: false, zeroline: false },
        legend: { orientation: "h", x: 1, xanchor: "right", y: 1.0, yanchor: "bottom" },
      };
    }
    layout.shapes = [];
    layout.plot_bgcolor = "#fff";
    return { traces: traces, layout: layout };
  }
  var mfig = metricFigure();

  // ---- drawing ----
  var timer = null;
  function draw() {
    var b = bounds();
    var m = mapTraces(b[0], b[1]);
    var s = m.shown;
    clockEl.textContent = "scan " + (+slider.value + 1) + "/" + scans.length + "  " + clock(scans[+slider.value]);
    var text = s.tracks + " tracks, " + s.plots + " plots in the window";
    if (m.step > 1) text += "; 1 plot in " + m.step + " drawn (" + s.plots_drawn + "), and all " + s.foreign +
                           " taken from another " + (D.kind === "sim" ? "target" : "aircraft");
    if (!m.dots) text += "; tracks drawn as lines without their estimate dots";
    note.textContent = text;
    var x0 = isFinite(b[0]) ? b[0] : scans[0] - D.turn_s, x1 = b[1];
    mfig.layout.shapes = [{ type: "rect", xref: "x", yref: "paper", x0: x0, x1: x1, y0: 0, y1: 1,
                            fillcolor: "rgba(31,95,191,0.10)", line: { width: 0 }, layer: "below" }];
    return Promise.all([
      Plotly.react(maps, m.traces, mapLayout, config),
      Plotly.react(metric, mfig.traces, mfig.layout, config),
    ]).then(function () {
      state.shown = s;
      state.shown.scan = +slider.value;
      state.shown.window = +windowSel.value;
      report();
    });
  }
  var pending = null, busy = false;
  function redraw() {
    if (busy) { pending = true; return; }
    busy = true;
    draw().then(function () {
      busy = false;
      if (pending) { pending = false; redraw(); }
    }, function (e) {
      busy = false;
      state.errors.push(String(e));
      report();
    });
  }
  slider.addEventListener("input", redraw);
  windowSel.addEventListener("change", redraw);
  play.addEventListener("click", function () {
    if (timer) {
      clearInterval(timer);
      timer = null;
      play.textContent = "▶ play";
      return;
    }
    if (+slider.value >= scans.length - 1) slider.value = 0;
    play.textContent = "❚❚ pause";
    timer = setInterval(function () {
      if (+slider.value >= scans.length - 1) { play.click(); return; }
      slider.value = +slider.value + 1;
      redraw();
    }, 250);
  });
  draw().then(function () {
    metric.on("plotly_click", function (ev) {
      if (!ev.points.length) return;
      var t = ev.points[0].x, k = 0;
      while (k < scans.length - 1 && scans[k] < t) k++;
      slider.value = k;
      redraw();
    });
    state.ready = true;
    state.timing.drawn_ms = Math.round(performance.now());
    report();
  }, function (e) {
    state.errors.push(String(e));
    report();
  });
})();
