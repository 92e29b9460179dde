// view.html, the interactive page of a run, for velmora-sim and velmora-replay.
//
// The page is written by a Python script, velmora_view.py (beside this file; its docstring says
// what the page shows), which the tools run as a child process at the end of every run, after
// the run's files are in place. It embeds Debian's plotly.js (python3-plotly), so the page needs
// no network. The script and its view.js, view.css and velmora_metrics.py are looked for next
// to the running tool (the build tree) and in ../share/velmora from it (the install tree). The
// interpreter is Debian's python3 found when the tools were built, or VELMORA_PYTHON when set.
// A child with an argument vector, never a shell command line: folder names with spaces or
// quotes pass unchanged.
#ifndef VELMORA_TOOLS_VIEW_VIEW_PAGE_H
#define VELMORA_TOOLS_VIEW_VIEW_PAGE_H

#include <string>

namespace velmora_view {

// Writes folder/view.html. Returns true when written; otherwise prints to stderr why not (no
// script, no interpreter, plotly.js missing, the script's own message), prefixed with tool and
// naming --no-view, and returns false. With shared_plotly the page loads plotly.js from one copy
// in folder's parent (written there when missing), for a tool that writes a folder of pages;
// without, the page embeds it and stands alone.
bool write_page(const std::string& folder, const std::string& tool, bool shared_plotly = false);

}  // namespace velmora_view

#endif  // VELMORA_TOOLS_VIEW_VIEW_PAGE_H
