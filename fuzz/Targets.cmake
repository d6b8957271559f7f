# The fuzz targets: each name is also its corpus directory under corpus/.
# Shared by the libFuzzer build here and the corpus replay of the test suite.
set(MORVANE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
# The targets name their own helpers from here, by folder (fuzz/FuzzPort.h).
get_filename_component(MORVANE_FUZZ_INCLUDE_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(MORVANE_FUZZ_TARGETS customized-value text-reply receive-reply test-print drawer-test vp-interpreter vp-renderer)
# Targets on the virtual printer rather than the engine.
set(MORVANE_FUZZ_VIRTUAL_PRINTER_TARGETS vp-interpreter vp-renderer)
set(MORVANE_FUZZ_SOURCES_customized-value CustomizedValueFuzz.cpp)
set(MORVANE_FUZZ_SOURCES_text-reply TextReplyFuzz.cpp)
set(MORVANE_FUZZ_SOURCES_receive-reply ReceiveReplyFuzz.cpp FuzzPort.cpp)
set(MORVANE_FUZZ_SOURCES_test-print TestPrintFuzz.cpp FuzzPort.cpp PageChecks.cpp ../tests/support/ExpectedPage.cpp)
set(MORVANE_FUZZ_SOURCES_drawer-test DrawerTestFuzz.cpp FuzzPort.cpp PageChecks.cpp)
set(MORVANE_FUZZ_SOURCES_vp-interpreter VpInterpreterFuzz.cpp)
set(MORVANE_FUZZ_SOURCES_vp-renderer VpRendererFuzz.cpp)
# Units each target must execute in a minute of fuzzing (CI scales it to the
# time it gives): about a tenth of what one core of a loaded machine runs, so
# a target that stalls, or stops early and is run on its corpus alone, fails.
set(MORVANE_FUZZ_FLOOR_customized-value 1000000)
set(MORVANE_FUZZ_FLOOR_text-reply 1000000)
set(MORVANE_FUZZ_FLOOR_receive-reply 300000)
set(MORVANE_FUZZ_FLOOR_test-print 100000)
set(MORVANE_FUZZ_FLOOR_drawer-test 500000)
set(MORVANE_FUZZ_FLOOR_vp-interpreter 5000)
set(MORVANE_FUZZ_FLOOR_vp-renderer 300)

# Sets `out` to the target's sources with their full paths.
function(morvane_fuzz_sources name out)
  set(sources)
  foreach(source ${MORVANE_FUZZ_SOURCES_${name}})
    list(APPEND sources ${MORVANE_FUZZ_DIR}/${source})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
