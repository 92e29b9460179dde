// The viewer's page: draws the run embedded by velmora_view.py with plotly.js, for the window
// of scans the slider and the window menu choose and the part of the map in view.
// window.velmoraView reports the page's state (ready, errors, what the last drawing showed) for
// the browser test.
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
  if (typeof Plotly === "undefined") {
    // A page of a folder loads plotly.js from the folder above; it has been moved away alone.
    var msg = document.createElement("p");
    msg.textContent = "plotly.js did not load: this page expects plotly-*.min.js in the folder " +
      "above its own. Copy it there, or write a self-contained page with " +
      "/usr/bin/python3 velmora_view.py FOLDER.";
    document.body.appendChild(msg);
    state.errors.push("plotly.js missing");
    return;
  }
  var scans = D.scans.length ? D.scans : [0];
  var SIM = D.kind === "sim";
  var PLOT_GREY = "#59616b";     // a target's plot (sim) or an aircraft's (replay)
  var CLUTTER = "#e2c39c";       // clutter (sim), a plot without an address (replay)
  var FALSE_TRACK = "#4d4d4d";   // a track most of whose plots were clutter or had no address
  var FOREIGN = "#e0112b";
  var BEAM = "#1b1b1b";
  var SELECTED = "#f5b700";  // rings the selected aircraft's plots
  var ZONE = { init: ["rgba(142,68,173,0.12)", "#8e44ad"], beam: ["rgba(31,95,191,0.12)", "#1f5fbf"] };
  var MAX_DOTS = 4000;  // track estimates drawn as dots, beyond which tracks are lines alone
  var MAX_LABELS = 80;  // tracks labelled with their id at most

  // Neighbouring indices get far-apart hues (the golden angle), so sources drawn side by side
  // differ even when there are hundreds of them. Source 0 is clutter or "no address".
  function colour(i) {
    if (i <= 0) return FALSE_TRACK;
    var hue = (i * 137.508) % 360;
    var light = [42, 34, 50][i % 3];
    return "hsl(" + hue.toFixed(1) + ",72%," + light + "%)";
  }
  // A track wears the colour of the target or aircraft most of its plots came from.
  function trackColour(tr) {
    return tr.main > 0 ? colour(tr.main) : FALSE_TRACK;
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
  // Heights: the library's tracks and the simulator's in metres; a replay's plots and the
  // radar's tracks in flight levels, as the reports gave them.
  function altitude(v, fl) {
    if (v === null || v === undefined) return "";
    return fl ? "FL " + v.toFixed(0) : "height " + v.toFixed(0) + " m";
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
  var speedSel = el("select", { id: "speed", title: "play speed" }, bar);
  [1, 2, 4, 8, 16, 32].forEach(function (v) {
    el("option", { value: v, text: v + " scans/s" }, speedSel);
  });
  speedSel.value = "4";
  var slider = el("input", { id: "slider", type: "range", min: 0, max: scans.length - 1, step: 1 }, bar);
  var clockEl = el("span", { id: "clock" }, bar);
  el("label", { for: "window", text: "window" }, bar);
  var windowSel = el("select", { id: "window" }, bar);
  [1, 5, 15, 30, 60, 0].forEach(function (w) {
    if (w > scans.length) return;
    el("option", { value: w, text: w ? w + (w === 1 ? " scan" : " scans") : "all scans" }, windowSel);
  });

  // The series, each its own toggle; the box's swatch is the series' colour.
  var bar2 = el("div", { class: "controls toggles" });
  var show = {};
  var hasBeam = SIM && D.plots.beam && D.plots.beam.some(function (b) { return b; });
  var series = [
    ["plots", SIM ? "target plots" : "addressed plots", PLOT_GREY, true],
    ["clutter", SIM ? "clutter" : "no address", CLUTTER, true],
    ["beam", "beam dwells", BEAM, hasBeam],
    ["truth", SIM ? "truth" : "radar's tracks", "#777", true],
    ["tracks", "tracks", "#1f5fbf", true],
    ["labels", "labels", "#222", true],
    ["foreign", "stolen plots", FOREIGN, true],
    ["zones", "zones", ZONE.init[1], D.zones.areas && D.zones.areas.length > 0],
    ["coverage", SIM ? "coverage" : "range", "#999", D.zones.coverage_km && D.zones.coverage_km[1] > 0],
  ];
  series.forEach(function (s) {
    if (!s[3]) return;
    var lab = el("label", { class: "toggle" }, bar2);
    var box = el("input", { type: "checkbox", id: "show-" + s[0] }, lab);
    box.checked = true;
    show[s[0]] = true;
    el("span", { class: "swatch", style: "background:" + s[2] }, lab);
    lab.appendChild(document.createTextNode(s[1]));
    box.addEventListener("change", function () {
      show[s[0]] = box.checked;
      redraw();
    });
  });
  var findBox = el("input", { id: "find", type: "search", list: "find-list", size: 24,
                              placeholder: SIM ? "zoom to: radar, track 3, target 2" :
                                "zoom to: airport, track, callsign, 3/A" }, bar2);
  var findList = el("datalist", { id: "find-list" }, bar2);
  var findNote = el("span", { id: "find-note" }, bar2);
  var resetBtn = el("button", { id: "reset", text: "whole map" }, bar2);
  var note = el("div", { id: "note" });
  var maps = el("div", { id: "maps" });
  var panelBar = el("div", { class: "controls panel-bar" });
  var scroller = el("div", { id: "panel-scroll" });
  var metric = el("div", { id: "metric" }, scroller);
  var spacer = el("div", { id: "panel-spacer" }, scroller);
  var footer = el("footer", {});
  footer.textContent =
    "Left: the library's tracks, each in the colour of the " + (SIM ? "target" : "aircraft") +
    " most of its plots came from (dark grey: mostly " + (SIM ? "clutter" : "plots without an address") +
    "), filled circle at its start, cross at its end, over the " + (SIM ? "truth" : "radar's tracks") +
    " (thin, dashed); red rings: plots a track took from another " +
    (SIM ? "target or from clutter" : "aircraft") + ". Right: " + D.reference_title +
    ". Drag to zoom (the maps are linked), double-click or \"whole map\" to reset; the view " +
    "stays when the window changes. A view holding more than " + D.max_markers + " plots of the " +
    "window is drawn one plot in k (the line under the slider says k; zoom in to see them all), " +
    "the plots taken from another " + (SIM ? "target" : "aircraft") + " always; a window of more than " +
    MAX_DOTS + " track estimates draws its tracks as lines without a dot per estimate. " +
    (SIM ? "Click the lower panel to jump in time." :
      "Click a row of the lower panel to select that aircraft: the map zooms to it, its tracks " +
      "are highlighted and the slider moves to the time clicked.");
  el("pre", { id: "velmora-status", style: "display:none" });

  // Long runs open on a window of a few minutes in the middle, short ones on the whole run.
  // The address may choose: view.html#scan=450&window=30&zoom=l,r,b,t&find=TEXT (window 0: all
  // scans; zoom in km; find as typed into the search box).
  var zoom = null, findFirst = null;
  var longRun = scans.length > 120;
  windowSel.value = longRun ? "30" : "0";
  slider.value = longRun ? Math.floor(scans.length / 2) : scans.length - 1;
  location.hash.replace(/^#/, "").split("&").forEach(function (kv) {
    var p = kv.split("=");
    if (p[0] === "window" && windowSel.querySelector('option[value="' + +p[1] + '"]')) windowSel.value = +p[1];
    if (p[0] === "scan" && isFinite(+p[1])) slider.value = Math.min(scans.length, Math.max(1, +p[1])) - 1;
    if (p[0] === "zoom") zoom = p[1].split(",").map(Number);
    if (p[0] === "find") findFirst = decodeURIComponent(p[1] || "");
  });

  // ---- what lies in a window and in view ----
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
    if (P.m3a && P.m3a[i]) s += ", Mode 3/A " + P.m3a[i];
    s += "<br>range " + P.range[i].toFixed(2) + " km, azimuth " + P.az[i].toFixed(2) + "°";
    var alt = altitude(P.alt[i], !SIM);
    var amp = P.amp && P.amp[i] !== null ? "amplitude " + P.amp[i].toFixed(1) + " dB" : "";
    if (alt || amp) s += "<br>" + [alt, amp]
      .filter(Boolean).join(", ");
    if (P.track[i] >= 0) s += "<br>taken by track " + D.tracks[P.track[i]].id;
    if (P.foreign[i]) s += " (mostly " + D.sources[D.tracks[P.track[i]].main] + ")";
    return s;
  }
  function lineText(kind, label, t, speed, course, z, fl, extra) {
    var alt = altitude(z, fl);
    return (
      kind + " " + label + "<br>" + clock(t) + "<br>speed " + num(speed, " m/s") +
      ", course " + num(course, "°") + (alt ? "<br>" + alt : "") + (extra || "")
    );
  }
  function probText(tr, j) {
    if (!tr.prob || !tr.prob[j]) return "";
    var names = D.probability_names;
    return "<br>models " + tr.prob[j].map(function (p, m) {
      return (names[m] || m + 1) + " " + (p === null ? "-" : p.toFixed(2));
    }).join(", ");
  }
  function sourceText(src) {
    var k = D.source_keys && D.source_keys[src];
    return D.sources[src] + (k && k.m3a ? ", Mode 3/A " + k.m3a : "");
  }

  // What is selected (search box, a click on the lower panel or on a track): an aircraft or
  // target (its source index), or one track; its tracks are drawn wide, the others faded.
  var selected = null;
  function selectedTrack(tr, i) {
    if (!selected) return false;
    if (selected.track !== undefined) return selected.track === i;
    return tr.main === selected.src || (selected.tracks && selected.tracks[i]);
  }

  function circle(r) {
    var h = [], v = [];
    for (var k = 0; k <= 180; k++) {
      h.push(r * Math.cos(k * Math.PI / 90));
      v.push(r * Math.sin(k * Math.PI / 90));
    }
    return [h, v];
  }

  function mapTraces(t0, t1, view) {
    var traces = [];
    var shown = { plots: 0, plots_in_view: 0, plots_drawn: 0, tracks: 0, track_points: 0, references: 0,
                  foreign: 0, hover: "", track_colours: [], reference_colours: {}, zones: [],
                  beam_plots: 0, clutter_drawn: 0 };
    function inView(i) {
      return P.h[i] >= view[0] && P.h[i] <= view[1] && P.v[i] >= view[2] && P.v[i] <= view[3];
    }
    // Coverage and zones lowest, then plots, truth, tracks, rings and labels.
    if (show.coverage) {
      var cov = D.zones.coverage_km;
      cov.forEach(function (r, k) {
        if (!(r > 0)) return;
        var c = circle(r);
        var text = (SIM ? "range window " : "the report compares within ") +
          (SIM ? cov[0] + " to " + cov[1] + " km" : cov[1] + " km");
        ["", "2"].forEach(function (a) {
          traces.push({ type: "scatter", mode: "lines", xaxis: "x" + a, yaxis: "y" + a, x: c[0], y: c[1],
                        line: { color: "#999", width: 1, dash: k ? "dot" : "dashdot" }, hoverinfo: "text",
                        text: text, showlegend: false, name: "coverage" });
        });
      });
    }
    if (show.zones) {
      D.zones.areas.forEach(function (z) {
        var c = ZONE[z.kind] || ZONE.init;
        shown.zones.push(z.label);
        ["", "2"].forEach(function (a) {
          traces.push({ type: "scatter", mode: "lines", xaxis: "x" + a, yaxis: "y" + a, x: z.h, y: z.v,
                        fill: "toself", fillcolor: c[0], line: { color: c[1], width: 1.5 },
                        hoveron: "fills+points", hoverinfo: "text", text: z.label, showlegend: false,
                        name: z.label });
        });
        if (show.labels) {
          // Named at the middle of its outer arc's chord and its inner one's.
          var n = z.h.length - 1, a = 0, b = Math.floor(n / 2) - 1;
          ["", "2"].forEach(function (axis) {
            traces.push({ type: "scatter", mode: "text", xaxis: "x" + axis, yaxis: "y" + axis,
                          x: [(z.h[a] + z.h[b] + z.h[b + 1] + z.h[n - 1]) / 4],
                          y: [(z.v[a] + z.v[b] + z.v[b + 1] + z.v[n - 1]) / 4],
                          text: [z.kind === "beam" ? "beam<br>exclusion" : "initiation<br>exclusion"],
                          textfont: { size: 11, color: c[1] }, hoverinfo: "skip", showlegend: false });
          });
        }
      });
    }
    // Plots of the window in view, every k-th when there are more than the page can draw
    // quickly; zooming in draws more of them.
    var idx = inWindow(P.t, t0, t1);
    var thin = [], beam = [], foreign = [];
    for (var n = 0; n < idx.length; n++) {
      var i = idx[n];
      if (P.foreign[i]) shown.foreign += 1;
      if (!inView(i)) continue;
      if (P.foreign[i] && show.foreign) foreign.push(i);
      if (P.beam && P.beam[i]) beam.push(i);
      else if (show[P.src[i] > 0 ? "plots" : "clutter"]) thin.push(i);
    }
    var step = Math.max(1, Math.ceil(thin.length / D.max_markers));
    var drawn = { plots: [], clutter: [] };
    for (n = 0; n < thin.length; n += step) drawn[P.src[thin[n]] > 0 ? "plots" : "clutter"].push(thin[n]);
    shown.plots = idx.length;
    shown.plots_in_view = thin.length + beam.length;
    shown.plots_drawn = drawn.plots.length + drawn.clutter.length + (show.beam ? beam.length : 0);
    shown.clutter_drawn = drawn.clutter.length;
    shown.beam_plots = beam.length;
    function plotTrace(list, axis, name, marker) {
      return {
        type: "scatter", mode: "markers", name: name, xaxis: "x" + axis, yaxis: "y" + axis,
        x: list.map(function (i) { return P.h[i]; }), y: list.map(function (i) { return P.v[i]; }),
        text: list.map(plotText), hoverinfo: "text", marker: marker, showlegend: false,
      };
    }
    var size = thin.length / step > 2000 ? 3 : 4;
    ["", "2"].forEach(function (a) {
      traces.push(plotTrace(drawn.clutter, a, "clutter", { size: size, color: CLUTTER }));
      traces.push(plotTrace(drawn.plots, a, "plots", { size: size, color: PLOT_GREY }));
      if (show.beam) {
        traces.push(plotTrace(beam, a, "beam dwell plots",
                              { size: 6, color: BEAM, symbol: "diamond-open", line: { color: BEAM, width: 1 } }));
      }
    });
    if (show.beam && D.grants) {
      // Where the operator's beam was sent: the grant's range and azimuth.
      var G = D.grants, gs = inWindow(G.t, t0, t1);
      shown.grants = gs.length;
      traces.push({ type: "scatter", mode: "markers", x: gs.map(function (j) { return G.h[j]; }),
                    y: gs.map(function (j) { return G.v[j]; }), hoverinfo: "text", showlegend: false,
                    text: gs.map(function (j) {
                      return "beam granted to track " + G.id[j] + "<br>" + clock(G.t[j]) + "<br>range " +
                        G.range[j].toFixed(2) + " km, azimuth " + G.az[j].toFixed(2) + "°";
                    }),
                    marker: { size: 13, color: BEAM, symbol: "star-triangle-up-open", line: { width: 2, color: BEAM } } });
    }

    // The truth (sim) or the radar's tracks (replay): beside, and thin under the tracks.
    var refHeads = { x: [], y: [], c: [], text: [] };
    D.references.forEach(function (rf) {
      var js = inWindow(rf.t, t0, t1);
      if (!js.length) return;
      shown.references += 1;
      var c = colour(rf.src);
      shown.reference_colours[rf.src] = c;
      var x = js.map(function (j) { return rf.h[j]; }), y = js.map(function (j) { return rf.v[j]; });
      var text = js.map(function (j) {
        return lineText("", rf.label, rf.t[j], rf.speed[j], rf.course[j], rf.z ? rf.z[j] : null,
                        D.reference_altitude === "FL", "<br>" + sourceText(rf.src));
      });
      traces.push({
        type: "scatter", mode: "lines", xaxis: "x2", yaxis: "y2", name: rf.label, showlegend: false,
        x: x, y: y, line: { color: c, width: 2, dash: SIM ? "dash" : "solid" }, hoverinfo: "text", text: text,
      });
      if (show.truth) {
        traces.push({
          type: "scatter", mode: "lines", xaxis: "x", yaxis: "y", name: rf.label, showlegend: false,
          x: x, y: y, line: { color: c, width: 1.2, dash: "dash" }, opacity: 0.75, hoverinfo: "text", text: text,
        });
      }
      var b = js[js.length - 1];
      refHeads.x.push(rf.h[b]); refHeads.y.push(rf.v[b]); refHeads.c.push(c); refHeads.text.push(String(rf.tag));
    });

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
      var tr = v[0], i = v[1], js = v[2], c = trackColour(tr);
      var picked = selectedTrack(tr, i);
      shown.tracks += 1;
      shown.track_points += js.length;
      shown.track_colours.push({ id: tr.id, life: tr.life, main: tr.main, colour: c });
      if (!show.tracks) return;
      var trace = {
        type: "scatter", mode: dots ? "lines+markers" : "lines", xaxis: "x", yaxis: "y",
        x: js.map(function (j) { return tr.h[j]; }), y: js.map(function (j) { return tr.v[j]; }),
        line: { color: c, width: picked ? 4 : 2 }, marker: { size: picked ? 6 : 4, color: c }, showlegend: false,
        opacity: selected && !picked ? 0.3 : 1, hoverinfo: "text", name: "track " + tr.id, meta: i,
        text: js.map(function (j) {
          return lineText("track", tr.id, tr.t[j], tr.speed[j], tr.course[j], tr.z ? tr.z[j] : null, false,
                          (tr.updated[j] ? "" : "<br>coasting") + probText(tr, j) +
                          (tr.main >= 0 ? "<br>mostly " + sourceText(tr.main) : ""));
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
    if (show.tracks) {
      traces.push({
        type: "scatter", mode: "markers", name: "track start", x: starts.x, y: starts.y,
        text: starts.text, hoverinfo: "text", showlegend: false,
        marker: { size: 9, color: starts.c, symbol: "circle", line: { color: "#fff", width: 1 } },
      });
      traces.push({
        type: "scatter", mode: "markers", name: "track end", x: ends.x, y: ends.y, text: ends.text,
        hoverinfo: "text", showlegend: false,
        marker: { size: 10, color: ends.c, symbol: "x-thin", line: { color: ends.c, width: 2.5 } },
      });
    }
    if (selected && selected.src !== undefined) {
      // The selected aircraft's (or target's) own plots of the window, ringed, and its name.
      var mine = idx.filter(function (i) { return P.src[i] === selected.src && inView(i); });
      ["", "2"].forEach(function (a) {
        traces.push(plotTrace(mine, a, "selected", { size: 10, color: SELECTED, symbol: "circle-open",
                                                     line: { color: SELECTED, width: 2.5 } }));
        if (mine.length) {
          var last = mine[mine.length - 1];
          traces.push({ type: "scatter", mode: "text", xaxis: "x" + a, yaxis: "y" + a, x: [P.h[last]], y: [P.v[last]],
                        text: ["<b>" + D.sources[selected.src].trim() + "</b>"], textposition: "bottom left",
                        textfont: { size: 13, color: "#7a5c00" }, hoverinfo: "skip", showlegend: false });
        }
      });
      shown.selected_plots = mine.length;
    }
    traces.push(plotTrace(foreign, "", "plot from another " + (SIM ? "target" : "aircraft"),
                          { size: 11, color: FOREIGN, symbol: "circle-open", line: { color: FOREIGN, width: 2 } }));
    function labels(hd, axis) {
      traces.push({
        type: "scatter", mode: "text", xaxis: "x" + axis, yaxis: "y" + axis, x: hd.x, y: hd.y, text: hd.text,
        hoverinfo: "skip", textposition: "top right", textfont: { size: 11, color: hd.c }, showlegend: false,
      });
    }
    if (show.labels && show.tracks && heads.x.length <= MAX_LABELS) labels(heads, "");
    if (show.labels && refHeads.x.length <= MAX_LABELS) labels(refHeads, "2");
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
    if (!isFinite(lo[0])) return [-1, 1, -1, 1];
    var pad = 0.05 * Math.max(hi[0] - lo[0], hi[1] - lo[1], 1);
    return [lo[0] - pad, hi[0] + pad, lo[1] - pad, hi[1] + pad];
  }
  var ext = extent();
  // The view [left, right, bottom, top] in km: kept over changes of window and time.
  var view = zoom && zoom.length === 4 && zoom.every(isFinite) ? zoom : ext.slice();
  var mapLayout = {
    margin: { l: 55, r: 10, t: 52, b: 45 }, hovermode: "closest", showlegend: false,
    xaxis: { domain: [0, 0.49], title: { text: D.axes.h }, zeroline: false },
    yaxis: { scaleanchor: "x", title: { text: D.axes.v }, zeroline: false },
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
  // The per-aircraft panel: at most PANEL_HEIGHT tall, its rows scrolling beyond.
  var PANEL_HEIGHT = 430, ROW_PX = 15, MIN_ROWS = 6, PANEL_MARGIN = { l: 230, r: 20, t: 58, b: 12 };
  var maxRows = Math.floor((PANEL_HEIGHT - PANEL_MARGIN.t - PANEL_MARGIN.b) / ROW_PX);
  var visibleRows = maxRows, panelHeight = PANEL_HEIGHT;
  var A = D.metric.aircraft || [];
  var order = A.map(function (a, i) { return i; });  // rows: indices into A, sorted and filtered
  var firstRow = 0;
  var sortSel, filterSel, filterText;
  if (D.metric.kind === "aircraft") {
    el("label", { for: "sort", text: "sort" }, panelBar);
    sortSel = el("select", { id: "sort" }, panelBar);
    [["first", "first seen"], ["worst", "worst first (share of main track)"], ["ids", "most track ids"],
     ["label", "callsign"]].forEach(function (o) { el("option", { value: o[0], text: o[1] }, sortSel); });
    el("label", { for: "filter", text: "show" }, panelBar);
    filterSel = el("select", { id: "filter" }, panelBar);
    [["all", "every aircraft"], ["airborne", "airborne"], ["split", "more than one track id"],
     ["impure", "main track under 95%"]].forEach(function (o) { el("option", { value: o[0], text: o[1] }, filterSel); });
    filterText = el("input", { id: "filter-text", type: "search", placeholder: "callsign or address", size: 18 },
                    panelBar);
    var rowsNote = el("span", { id: "rows-note" }, panelBar);
    [sortSel, filterSel, filterText].forEach(function (e) {
      e.addEventListener(e === filterText ? "input" : "change", function () {
        arrange();
        mfig = metricFigure();
        redraw();
      });
    });
    scroller.classList.add("scrolling");
  } else {
    panelBar.style.display = "none";
  }
  function share(a) {
    return a.main_share === null || a.main_share === undefined ? 2 : a.main_share;
  }
  function arrange() {
    var f = filterSel.value, text = filterText.value.trim().toLowerCase();
    order = A.map(function (a, i) { return i; }).filter(function (i) {
      var a = A[i];
      if (text && a.label.toLowerCase().indexOf(text) < 0) return false;
      if (f === "airborne") return a.airborne;
      if (f === "split") return (a.ids || 0) > 1;
      if (f === "impure") return share(a) < 0.95;
      return true;
    });
    var by = {
      first: function (a, b) { return A[a].first - A[b].first; },
      // Airborne aircraft first (a tracker need not hold one on the ground), the smallest
      // share of its main track first, then the most ids.
      worst: function (a, b) {
        return (A[b].airborne - A[a].airborne) || share(A[a]) - share(A[b]) || (A[b].ids || 0) - (A[a].ids || 0);
      },
      ids: function (a, b) { return (A[b].ids || 0) - (A[a].ids || 0) || share(A[a]) - share(A[b]); },
      label: function (a, b) { return A[a].label < A[b].label ? -1 : A[a].label > A[b].label ? 1 : 0; },
    }[sortSel.value];
    order.sort(function (a, b) { return by(a, b) || a - b; });
    rowsNote.textContent = order.length + " of " + A.length + " aircraft" +
      (order.length > maxRows ? "; scroll for more" : "");
    visibleRows = Math.max(MIN_ROWS, Math.min(maxRows, order.length));
    panelHeight = PANEL_MARGIN.t + PANEL_MARGIN.b + visibleRows * ROW_PX;
    scroller.style.height = panelHeight + "px";
    spacer.style.height = Math.max(0, order.length - visibleRows) * ROW_PX + "px";
    scroller.scrollTop = 0;
    firstRow = 0;
  }
  function rowRange() {
    return [firstRow + visibleRows - 0.5, firstRow - 0.5];
  }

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
      var byTrack = {}, foreign = { x: [], y: [], text: [] };
      order.forEach(function (ai, row) {
        var a = A[ai];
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
      order.forEach(function (ai, row) { rowOf[A[ai].src] = row; });
      for (var i = 0; i < nPlots; i++) {
        if (!P.foreign[i] || rowOf[P.src[i]] === undefined) continue;
        foreign.x.push(P.t[i]);
        foreign.y.push(rowOf[P.src[i]]);
        foreign.text.push(plotText(i));
      }
      // Stretches wear the colour of their track, as on the left: the aircraft's own colour
      // where its main track held it.
      Object.keys(byTrack).forEach(function (k) {
        var g = byTrack[k];
        traces.push({ type: "scatter", mode: "lines", x: g.x, y: g.y, text: g.text, hoverinfo: "text",
                      line: { color: +k >= 0 ? trackColour(D.tracks[+k]) : "#c4c8cc", width: +k >= 0 ? 6 : 2 },
                      showlegend: false, connectgaps: false });
      });
      traces.push({ type: "scatter", mode: "markers", name: "plot taken by another aircraft's track",
                    x: foreign.x, y: foreign.y, text: foreign.text, hoverinfo: "text",
                    marker: { size: 7, color: FOREIGN, symbol: "circle-open",
                              line: { color: FOREIGN, width: 1.5 } } });
      var ticks = order.map(function (ai) {
        var a = A[ai];
        var sh = a.main_share === null || a.main_share === undefined ? "-" : (100 * a.main_share).toFixed(0) + "%";
        var t = a.label + " · " + (a.ids === null || a.ids === undefined ? "-" : a.ids) +
          (a.ids === 1 ? " id · " : " ids · ") + sh + (a.airborne ? "" : " (ground)");
        return selected && selected.src === a.src ? "<b>" + t + "</b>" : t;
      });
      layout = {
        height: panelHeight, margin: PANEL_MARGIN, hovermode: "closest", dragmode: false,
        title: { text: "Per aircraft: its plots' library track over time (colour as on the left), " +
                       "label: track ids · share of its plots in its main track; click a row to select it",
                 font: { size: 14 }, x: 0.01, y: 0.985, yanchor: "top" },
        xaxis: Object.assign(timeAxis(scans[0] - D.turn_s, scans[scans.length - 1]),
                             { side: "top", fixedrange: true, range: [scans[0] - D.turn_s, scans[scans.length - 1]] }),
        yaxis: { tickvals: order.map(function (a, i) { return i; }), ticktext: ticks, range: rowRange(),
                 tickfont: { size: 10 }, showgrid: false, zeroline: false, fixedrange: true },
        legend: { orientation: "h", x: 1, xanchor: "right", y: 1.0, yanchor: "bottom" },
      };
    }
    layout.shapes = [];
    layout.plot_bgcolor = "#fff";
    return { traces: traces, layout: layout };
  }
  if (sortSel) arrange();
  var mfig = metricFigure();

  // ---- the search box: zoom to the airport, a track, an aircraft or target ----
  var entries = [];  // [text the box offers, what it selects]
  if (!SIM) entries.push(["airport", { box: D.airport_km }]);
  else entries.push(["radar", { box: 5 }]);
  var ids = {};
  D.tracks.forEach(function (tr, i) { (ids[tr.id] = ids[tr.id] || []).push(i); });
  Object.keys(ids).sort(function (a, b) { return a - b; }).forEach(function (id) {
    entries.push(["track " + id, { trackId: +id }]);
  });
  D.sources.forEach(function (label, src) {
    if (src === 0) return;
    var k = D.source_keys && D.source_keys[src];
    var text = label.trim() + (k && k.m3a ? " A" + k.m3a : "");
    entries.push([text, { src: src }]);
  });
  entries.forEach(function (e) { el("option", { value: e[0] }, findList); });
  var srcIndex = {};
  for (var si = 0; si < P.src.length; si++) (srcIndex[P.src[si]] = srcIndex[P.src[si]] || []).push(si);

  // What a typed text means: a whole entry, a track id, a callsign, an address or a Mode 3/A
  // code (with or without its A), a target's number; null when nothing matches.
  function lookUp(text) {
    var q = text.trim().toLowerCase().replace(/\s+/g, " ");
    if (!q) return null;
    var i;
    for (i = 0; i < entries.length; i++) if (entries[i][0].toLowerCase() === q) return entries[i][1];
    var m = /^(?:track )?(\d+)$/.exec(q);
    if (m && ids[m[1]]) return { trackId: +m[1] };
    m = /^target (\d+)$/.exec(q);
    if (m && SIM) {
      var s = D.sources.indexOf("target " + m[1]);
      if (s > 0) return { src: s };
    }
    var code = q.replace(/^a/, "");
    for (i = 1; D.source_keys && i < D.source_keys.length; i++) {
      var k = D.source_keys[i];
      if (k.callsign.toLowerCase() === q || k.address.toLowerCase() === q || (k.m3a && k.m3a === code)) {
        return { src: i };
      }
    }
    for (i = 0; i < entries.length; i++) if (entries[i][0].toLowerCase().indexOf(q) >= 0) return entries[i][1];
    return null;
  }
  // The points of a selection: its tracks' estimates, its plots; [h, v, t] lists.
  function pointsOf(what) {
    var h = [], v = [], t = [];
    if (what.trackId !== undefined) {
      ids[what.trackId].forEach(function (i) {
        var tr = D.tracks[i];
        h = h.concat(tr.h); v = v.concat(tr.v); t = t.concat(tr.t);
      });
    } else {
      (srcIndex[what.src] || []).forEach(function (i) { h.push(P.h[i]); v.push(P.v[i]); t.push(P.t[i]); });
    }
    return [h, v, t];
  }
  function zoomTo(h, v, half) {
    var lo = [Math.min.apply(null, h), Math.min.apply(null, v)], hi = [Math.max.apply(null, h), Math.max.apply(null, v)];
    var c = [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2];
    var r = Math.max(half, 0.6 * Math.max(hi[0] - lo[0], hi[1] - lo[1]));
    view = [c[0] - r, c[0] + r, c[1] - r, c[1] + r];
  }
  // Selects and zooms to what a text names; the slider moves to where it is seen when the
  // window does not hold it. Returns what it found, for the line beside the box.
  function find(text) {
    var what = lookUp(text);
    if (!what) {
      findNote.textContent = "not found";
      state.found = null;
      return redraw();
    }
    var label = entries.filter(function (e) { return e[1] === what; }).map(function (e) { return e[0]; })[0];
    if (what.box) {
      view = [-what.box, what.box, -what.box, what.box];
      selected = null;
    } else {
      var pts = pointsOf(what);
      if (what.trackId !== undefined) {
        label = "track " + what.trackId;
        selected = { tracks: {} };
        ids[what.trackId].forEach(function (i) { selected.tracks[i] = true; });
      } else {
        label = D.sources[what.src].trim();
        selectAircraft(what.src);
      }
      moveIntoWindow(pts[2]);
      var b = bounds(), h = [], v = [];
      pts[2].forEach(function (t, j) { if (t > b[0] && t <= b[1]) { h.push(pts[0][j]); v.push(pts[1][j]); } });
      if (!h.length) { h = pts[0]; v = pts[1]; }
      if (h.length) zoomTo(h, v, 1.5);
    }
    findNote.textContent = label;
    state.found = { query: text, label: label, view: view.slice() };
    return redraw();
  }
  // Moves the slider to the middle of times ts when the window holds none of them.
  function moveIntoWindow(ts) {
    if (!ts.length) return;
    var b = bounds();
    if (ts.some(function (t) { return t > b[0] && t <= b[1]; })) return;
    var mid = ts.slice().sort(function (a, b) { return a - b; })[ts.length >> 1];
    var k = 0;
    while (k < scans.length - 1 && scans[k] < mid) k++;
    slider.value = k;
  }
  // Moves the slider to the scan of the time in ts nearest t when the window holds none of ts.
  function nearestInWindow(ts, t) {
    var b = bounds();
    if (!ts.length || ts.some(function (x) { return x > b[0] && x <= b[1]; })) return;
    var best = ts[0];
    ts.forEach(function (x) { if (Math.abs(x - t) < Math.abs(best - t)) best = x; });
    var k = 0;
    while (k < scans.length - 1 && scans[k] < best) k++;
    slider.value = k;
  }
  // An aircraft (or target) selected: its main tracks and those that took its plots.
  function selectAircraft(src) {
    selected = { src: src, tracks: {} };
    (srcIndex[src] || []).forEach(function (i) { if (P.track[i] >= 0 && !P.foreign[i]) selected.tracks[P.track[i]] = true; });
    if (sortSel) {
      var row = order.map(function (ai) { return A[ai].src; }).indexOf(src);
      if (row >= 0 && (row < firstRow || row >= firstRow + visibleRows)) scroller.scrollTop = Math.max(0, row - 3) * ROW_PX;
      mfig = metricFigure();
    }
  }
  findBox.addEventListener("change", function () { find(findBox.value); });
  findBox.addEventListener("keydown", function (e) { if (e.key === "Enter") find(findBox.value); });
  resetBtn.addEventListener("click", function () {
    view = ext.slice();
    selected = null;
    findNote.textContent = "";
    if (sortSel) mfig = metricFigure();
    redraw();
  });

  // ---- drawing ----
  var timer = null;
  function draw() {
    var b = bounds();
    var m = mapTraces(b[0], b[1], view);
    var s = m.shown;
    clockEl.textContent = "scan " + (+slider.value + 1) + "/" + scans.length + "  " + clock(scans[+slider.value]);
    var text = s.tracks + " tracks, " + s.plots + " plots in the window, " + s.plots_in_view + " in view";
    if (m.step > 1) text += "; 1 plot in " + m.step + " drawn (" + s.plots_drawn + "; zoom in for more), and all " +
                           "taken from another " + (SIM ? "target" : "aircraft");
    if (!m.dots) text += "; tracks drawn as lines without their estimate dots";
    note.textContent = text;
    mapLayout.xaxis.range = [view[0], view[1]];
    mapLayout.yaxis.range = [view[2], view[3]];
    var x0 = isFinite(b[0]) ? b[0] : scans[0] - D.turn_s, x1 = b[1];
    mfig.layout.shapes = [{ type: "rect", xref: "x", yref: "paper", x0: x0, x1: x1, y0: 0, y1: 1,
                            fillcolor: "rgba(31,95,191,0.10)", line: { width: 0 }, layer: "below" }];
    if (selected && selected.src !== undefined && sortSel) {
      var row = order.map(function (ai) { return A[ai].src; }).indexOf(selected.src);
      if (row >= 0) mfig.layout.shapes.push({ type: "rect", xref: "paper", yref: "y", x0: 0, x1: 1, y0: row - 0.5,
                                              y1: row + 0.5, fillcolor: "rgba(255,200,0,0.25)",
                                              line: { width: 0 }, layer: "below" });
    }
    if (sortSel) mfig.layout.yaxis.range = rowRange();
    return Promise.all([
      Plotly.react(maps, m.traces, mapLayout, config),
      Plotly.react(metric, mfig.traces, mfig.layout, Object.assign({}, config, { scrollZoom: false })),
    ]).then(function () {
      var full = maps._fullLayout;
      state.shown = s;
      state.shown.scan = +slider.value;
      state.shown.window = +windowSel.value;
      state.shown.step = m.step;
      state.shown.view = full.xaxis.range.concat(full.yaxis.range).map(function (x) { return +x.toFixed(3); });
      state.shown.selected = selected ? (selected.src !== undefined ? D.sources[selected.src] : "tracks") : null;
      state.shown.rows = sortSel ? order.length : 0;
      report();
    });
  }
  var pending = null, busy = false;
  function redraw() {
    if (busy) { pending = true; return Promise.resolve(); }
    busy = true;
    return draw().then(function () {
      busy = false;
      if (pending) { pending = false; return redraw(); }
    }, function (e) {
      busy = false;
      state.errors.push(String(e));
      report();
    });
  }
  slider.addEventListener("input", redraw);
  windowSel.addEventListener("change", redraw);
  function startTimer() {
    timer = setInterval(function () {
      if (+slider.value >= scans.length - 1) { play.click(); return; }
      slider.value = +slider.value + 1;
      redraw();
    }, 1000 / +speedSel.value);
  }
  play.addEventListener("click", function () {
    if (timer) {
      clearInterval(timer);
      timer = null;
      play.textContent = "▶ play";
      return;
    }
    if (+slider.value >= scans.length - 1) slider.value = 0;
    play.textContent = "❚❚ pause";
    startTimer();
  });
  speedSel.addEventListener("change", function () {
    if (!timer) return;
    clearInterval(timer);
    startTimer();
  });

  // The lower panel scrolls its rows under a fixed time axis: the figure stays put (sticky)
  // while a spacer below it gives the scroll bar its length.
  var scrollQueued = false;
  scroller.addEventListener("scroll", function () {
    if (!sortSel || scrollQueued) return;
    scrollQueued = true;
    requestAnimationFrame(function () {
      scrollQueued = false;
      var row = Math.round(scroller.scrollTop / ROW_PX);
      if (row === firstRow) return;
      firstRow = row;
      Plotly.relayout(metric, { "yaxis.range": rowRange() });
    });
  });
  // A click on the lower panel: the time and (per aircraft) the row under the pointer, not
  // the nearest point of a line, which may be another aircraft's.
  var down = null;
  metric.addEventListener("mousedown", function (e) { down = [e.clientX, e.clientY]; }, true);
  window.addEventListener("mouseup", function (e) {
    if (!down || Math.abs(e.clientX - down[0]) + Math.abs(e.clientY - down[1]) > 4) { down = null; return; }
    down = null;
    clickPanel(e.clientX, e.clientY);
  }, true);
  function clickPanel(cx, cy) {
    var fl = metric._fullLayout, r = metric.getBoundingClientRect();
    if (!fl) return;
    var px = cx - r.left - fl.xaxis._offset, py = cy - r.top - fl.yaxis._offset;
    if (px < -PANEL_MARGIN.l || px > fl.xaxis._length || py < 0 || py > fl.yaxis._length) return;
    // On the labels: the aircraft alone, the time stays (unless the window lacks it).
    var t = px < 0 ? scans[+slider.value] : fl.xaxis.p2d(px), k = 0;
    while (k < scans.length - 1 && scans[k] < t) k++;
    slider.value = k;
    if (sortSel) {
      var row = Math.round(fl.yaxis.p2d(py));
      if (row >= 0 && row < order.length) {
        selectAircraft(A[order[row]].src);
        var pts = pointsOf({ src: A[order[row]].src });
        nearestInWindow(pts[2], t);
        var b = bounds(), h = [], v = [];
        pts[2].forEach(function (tt, j) { if (tt > b[0] && tt <= b[1]) { h.push(pts[0][j]); v.push(pts[1][j]); } });
        if (!h.length) { h = pts[0]; v = pts[1]; }
        if (h.length) zoomTo(h, v, 1.5);
        findNote.textContent = D.sources[A[order[row]].src].trim();
        maps.scrollIntoView({ block: "start" });
      }
    }
    redraw();
  }

  draw().then(function () {
    // The user's zoom and pan: kept as the view, and the plots re-thinned for it.
    maps.on("plotly_relayout", function (ev) {
      var keys = Object.keys(ev);
      if (!keys.some(function (k) { return /^[xy]axis2?\.(range|autorange)/.test(k); })) return;
      if (keys.some(function (k) { return /autorange/.test(k); })) {
        view = ext.slice();
      } else {
        var fl = maps._fullLayout;
        view = fl.xaxis.range.concat(fl.yaxis.range).map(Number);
      }
      redraw();
    });
    maps.on("plotly_click", function (ev) {
      var pt = ev.points && ev.points[0];
      if (!pt || pt.data.meta === undefined) return;
      var tr = D.tracks[pt.data.meta];
      selected = { tracks: {} };
      ids[tr.id].forEach(function (i) { selected.tracks[i] = true; });
      findNote.textContent = "track " + tr.id;
      redraw();
    });
    state.timing.drawn_ms = Math.round(performance.now());
    return findFirst ? find(findFirst) : null;
  }).then(function () {
    state.ready = true;
    report();
  }, function (e) {
    state.errors.push(String(e));
    report();
  });
})();
