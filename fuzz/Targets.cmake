# The fuzz targets: each name is also its corpus directory under corpus/.
# Shared by the libFuzzer build here and the corpus replay of the test suite.
set(MORVANE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MORVANE_FUZZ_TARGETS customized-value text-reply receive-reply test-print drawer-test vp-interpreter vp-renderer)
# Targets on the virtual printer rather than the engine.
set(MORVANE_FUZZ_VIRTUAL_PRINTER_TARGETS vp-interpreter vp-renderer)
set(MORVANE_FUZZ_SOURCES_customized-value CustomizedValueFuzz.cpp)
set(MORVANE_FUZZ_SOURCES_text-reply TextReplyFuzz.cpp)
set(MORVANE_FUZZ_SOURCES_receive-reply ReceiveReplyFuzz.cpp FuzzPort.cpp)
set(MORVANE_FUZZ_SOURCES_test-print TestPrintFuzz.cpp FuzzPort.cpp PageChecks.cpp)
set(MORVANE_FUZZ_SOURCES_drawer-test DrawerTestFuzz.cpp FuzzPort.cpp PageChecks.cpp)
set(MORVANE_FUZZ_SOURCES_vp-interpreter VpInterpreterFuzz.cpp)
set(MORVANE_FUZZ_SOURCES_vp-renderer VpRendererFuzz.cpp)

# Sets `out` to the target's sources with their full paths.
function(morvane_fuzz_sources name out)
  set(sources)
  foreach(source ${MORVANE_FUZZ_SOURCES_${name}})
    list(APPEND sources ${MORVANE_FUZZ_DIR}/${source})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
