# Builds the wheel with Debian's python3-build (no isolation, nothing downloaded), installs it
# with pip into a fresh virtual environment that sees the system's numpy, and runs a scan there,
# with no build-tree path in sight: the wheel's package, the module and the library beside it.
foreach(var WHEEL_DIR WORK_DIR PYTHON)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
unset(ENV{PYTHONPATH})
unset(ENV{LD_LIBRARY_PATH})

function(step what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step("python3 -m build" ${PYTHON} -m build --no-isolation --wheel --outdir ${WORK_DIR}/dist
     ${WHEEL_DIR})
file(GLOB wheels ${WORK_DIR}/dist/velmora-*.whl)
list(LENGTH wheels count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one wheel in ${WORK_DIR}/dist, found: ${wheels}")
endif()
step("python3 -m venv" ${PYTHON} -m venv --system-site-packages ${WORK_DIR}/venv)
step("pip install" ${WORK_DIR}/venv/bin/python -m pip install --no-index --no-deps ${wheels})
step("a scan in the venv" ${WORK_DIR}/venv/bin/python -c "
import os, sys, velmora
assert velmora.__file__.startswith(sys.argv[1]), velmora.__file__
with velmora.Processor(velmora.default_parameters()) as p:
    for turn in range(5):
        rows, deleted = p.scan({'range': [20000 - 100 * turn], 'azimuth': [30], 'elevation': [3],
                                'radial_velocity': [50], 'amplitude': [20], 'prt': 100},
                               time_ms=2000 * turn)
assert len(rows) == 1, rows
print('velmora', velmora.__version__, 'from', os.path.dirname(velmora.__file__),
      '- track', rows['track_id'][0], 'after five scans')
" ${WORK_DIR}/venv)
message(STATUS "${step_output}")
