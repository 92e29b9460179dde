# Installs the build into a scratch prefix and imports the Python package from there, with no
# build-tree path in sight: the package files, the module and its RPATH to libvelmora.so.
foreach(var BUILD_DIR WORK_DIR PYTHON PACKAGE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
# By component (the shared library's is "library", the package's "python"): each writes its own
# install manifest into the build folder, so this test and a whole-build install test running
# beside it never write the same file.
foreach(component library python)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                          --component ${component}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "install of ${component} failed: ${err}")
  endif()
endforeach()
set(ENV{PYTHONPATH} ${prefix}/${PACKAGE_DIR})
execute_process(
  COMMAND ${PYTHON} -c "
import os, sys, velmora
assert velmora.__file__.startswith(sys.argv[1]), velmora.__file__
with velmora.Processor(velmora.default_parameters()) as p:
    rows, deleted = p.scan({'range': [], 'azimuth': [], 'prt': []}, time_ms=0)
print('imported from', os.path.dirname(velmora.__file__), '- one empty scan:', len(rows), 'rows')
" ${prefix}
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed package does not work (${result}):\n${out}\n${err}")
endif()
message(STATUS "${out}")
