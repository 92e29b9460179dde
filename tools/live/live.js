// The live page: every "turn" event of /events redraws the library's tracks and the radar's own
// with their trails. window.velmoraLive reports the page's state for the browser test.
"use strict";
(function () {
  var state = (window.velmoraLive = { ready: false, errors: [], turns: 0, drawn: { library: 0, radar: 0 } });
  window.addEventListener("error", function (e) {
    state.errors.push(String(e.message || e));
  });
  var GREY = "#a3a8ae";
  var MAX_TRAIL = 60;
  // The recorded page's hues (view/view.js): neighbouring indices far apart on the colour wheel.
  function colour(i) {
    if (i < 0) return GREY;
    var hue = (i * 137.508) % 360;
    var light = [42, 34, 50][i % 3];
    return "hsl(" + hue.toFixed(1) + ",72%," + light + "%)";
  }
  function clock(t) {
    var s = ((t % 86400) + 86400) % 86400;
    var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), x = s % 60;
    return (h < 10 ? "0" : "") + h + ":" + (m < 10 ? "0" : "") + m + ":" + (x < 10 ? "0" : "") + x.toFixed(1);
  }
  var aircraftIndex = {};  // address -> colour index, in order of first sight
  var chosen = null;       // the address the panel picked
  var trails = { library: {}, radar: {} };  // id -> positions, newest last
  var last = null;

  function aircraft(address) {
    if (!address) return -1;
    if (!(address in aircraftIndex)) aircraftIndex[address] = Object.keys(aircraftIndex).length;
    return aircraftIndex[address];
  }
  function remember(side, tracks) {
    var now = {};
    tracks.forEach(function (t) {
      var k = String(t.id);
      now[k] = true;
      var tr = trails[side][k] || (trails[side][k] = []);
      tr.push(t);
      if (tr.length > MAX_TRAIL) tr.shift();
    });
    for (var k in trails[side]) if (!now[k]) delete trails[side][k];
  }
  function traces(side, axis) {
    var n = Number(document.getElementById("trail").value);
    var out = [];
    var pts = { x: [], y: [], text: [], color: [], symbol: [], size: [] };
    Object.keys(trails[side]).forEach(function (k) {
      var tr = trails[side][k].slice(-n);
      var head = tr[tr.length - 1];
      var c = colour(aircraft(head.address));
      var wide = chosen !== null && head.address === chosen;
      out.push({ type: "scatter", mode: "lines", x: tr.map(function (p) { return p.y; }),
                 y: tr.map(function (p) { return p.x; }), xaxis: axis.x, yaxis: axis.y,
                 line: { color: c, width: wide ? 4 : 1.5 }, hoverinfo: "skip", showlegend: false });
      var speed = Math.sqrt(head.vx * head.vx + head.vy * head.vy);
      var course = (Math.atan2(head.vy, head.vx) * 180 / Math.PI + 360) % 360;
      pts.x.push(head.y);
      pts.y.push(head.x);
      pts.color.push(c);
      pts.symbol.push(head.coasting ? "circle-open" : "circle");
      pts.size.push(wide ? 11 : 7);
      pts.text.push((side === "library" ? "track " : "radar track ") + head.id +
                    "<br>" + clock(last.tod) + "<br>" + speed.toFixed(0) + " m/s, course " +
                    course.toFixed(0) + " deg" + (head.callsign ? "<br>" + head.callsign : "") +
                    (head.address ? " " + head.address : "") +
                    (head.fl !== null && head.fl !== undefined ? "<br>FL " + head.fl.toFixed(0) : "") +
                    (head.coasting ? "<br>coasting" : ""));
    });
    out.push({ type: "scatter", mode: "markers", x: pts.x, y: pts.y, text: pts.text,
               hoverinfo: "text", xaxis: axis.x, yaxis: axis.y, showlegend: false,
               marker: { color: pts.color, symbol: pts.symbol, size: pts.size } });
    state.drawn[side] = pts.x.length;
    return out;
  }
  function panel() {
    var rows = {};
    function add(side, t) {
      if (!t.address) return;
      var r = rows[t.address] || (rows[t.address] = { callsign: "", fl: null, library: [], radar: [] });
      if (t.callsign) r.callsign = t.callsign;
      if (t.fl !== null && t.fl !== undefined) r.fl = t.fl;
      r[side].push(t.id);
    }
    last.library.forEach(function (t) { add("library", t); });
    last.radar.forEach(function (t) { add("radar", t); });
    var body = document.querySelector("#aircraft tbody");
    body.textContent = "";
    Object.keys(rows).sort().forEach(function (a) {
      var r = rows[a];
      var tr = document.createElement("tr");
      if (a === chosen) tr.className = "chosen";
      var sw = '<span class="swatch" style="background:' + colour(aircraft(a)) + '"></span>';
      tr.innerHTML = "<td>" + sw + a + "</td><td>" + r.callsign + "</td><td>" +
                     (r.fl === null ? "-" : r.fl.toFixed(0)) + "</td><td>" + r.library.join(", ") +
                     "</td><td>" + r.radar.join(", ") + "</td>";
      tr.addEventListener("click", function () {
        chosen = chosen === a ? null : a;
        draw();
      });
      body.appendChild(tr);
    });
  }
  var layout = {
    margin: { l: 50, r: 20, t: 30, b: 40 },
    grid: { rows: 1, columns: 2, pattern: "independent" },
    xaxis: { title: "y east [km]", domain: [0, 0.48] },
    yaxis: { title: "x north [km]", scaleanchor: "x" },
    xaxis2: { title: "y east [km]", domain: [0.52, 1], matches: "x" },
    yaxis2: { matches: "y" },
    annotations: [
      { text: "velmora", xref: "paper", yref: "paper", x: 0.24, y: 1.05, showarrow: false },
      { text: "radar tracker", xref: "paper", yref: "paper", x: 0.76, y: 1.05, showarrow: false }],
    uirevision: "keep"
  };
  function draw() {
    if (!last) return;
    var data = traces("library", { x: "x", y: "y" }).concat(traces("radar", { x: "x2", y: "y2" }));
    Plotly.react("maps", data, layout, { responsive: true }).then(function () {
      state.ready = true;
      document.getElementById("velmora-status").textContent = JSON.stringify(state);
    });
    document.getElementById("clock").textContent = clock(last.tod) + ", turn " + last.turn;
    document.getElementById("counts").textContent =
        last.library.length + " library tracks, " + last.radar.length + " radar tracks";
    panel();
  }
  function turn(s) {
    last = s;
    state.turns += 1;
    state.tod = s.tod;
    remember("library", s.library);
    remember("radar", s.radar);
    draw();
  }
  document.getElementById("trail").addEventListener("change", draw);
  if (typeof Plotly === "undefined") {
    document.getElementById("note").textContent = "plotly.js is missing: install Debian's python3-plotly";
    state.errors.push("no plotly.js");
    return;
  }
  var events = new EventSource("/events");
  events.addEventListener("turn", function (e) {
    try {
      turn(JSON.parse(e.data));
    } catch (err) {
      state.errors.push(String(err));
    }
  });
  events.onerror = function () {
    document.getElementById("note").textContent = "the feed's page stream ended (velmora-live stopped?)";
  };
})();
