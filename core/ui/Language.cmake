# Language texts: the unit reads the ini and text files through the run-time library.
target_link_libraries(wex_core_ui PUBLIC wex_platform_rtl ${CMAKE_DL_LIBS})

# The shipped text scripts (lang/) go next to the programs, where the unit looks for them.
file(GLOB WEX_LANGUAGE_FILES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/lang/*_kvrdb.rc" "${CMAKE_SOURCE_DIR}/lang/*.inc")
wex_ship_files(wex_language_files FILES ${WEX_LANGUAGE_FILES})
add_dependencies(wex_core_ui wex_language_files)

# libFuzzer target over the text-script reader.
wex_fuzzer(wex_fuzz_rcscript SOURCES fuzz/RcScriptFuzzer.cpp DEPS wex_core_ui)
