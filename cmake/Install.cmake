# Installation in the usual prefix folders and the Debian package.
#   bin/                      wexdb (the command that starts it), torvelin, rubrix, aliasedit
#   libexec/wexsuite/         wexdb's program folder; helper programs: the foreign-file reader, the
#                             sample maker, the CAD simulator
#   share/wexsuite/           language scripts, Torvelin's data tables (DATA/), the demo panel (demo/)
#   share/applications/, share/icons/hicolor/   desktop entries and icons
# The programs find the shipped files beside themselves first (the build folder), then in
# share/wexsuite (platform/rtl/InstallDirs).

foreach(program torvelin rubrix aliasedit)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()
# wexdb itself lies with the helpers; the wexdb command in bin/ makes the user's workstation
# folder on first use (as an installation does for each user) and starts it. Rubrix and the
# alias editor, which wexdb starts from its own folder, are linked there.
if(TARGET wexdb)
  install(TARGETS wexdb RUNTIME DESTINATION "${WEX_INSTALL_HELPERDIR}")
  file(RELATIVE_PATH WEX_HELPERS_FROM_PROGRAMS "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBEXECDIR}/wexsuite")
  file(RELATIVE_PATH _wex_programs_from_helpers "${CMAKE_INSTALL_FULL_LIBEXECDIR}/wexsuite" "${CMAKE_INSTALL_FULL_BINDIR}")
  configure_file("${CMAKE_SOURCE_DIR}/packaging/wexdb-launcher.in" "${CMAKE_BINARY_DIR}/packaging/wexdb" @ONLY)
  install(PROGRAMS "${CMAKE_BINARY_DIR}/packaging/wexdb" DESTINATION "${CMAKE_INSTALL_BINDIR}")
  foreach(linked rubrix aliasedit)
    if(TARGET ${linked})
      install(CODE "
        set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${WEX_INSTALL_HELPERDIR}\")
        file(MAKE_DIRECTORY \"\${_dir}\")
        file(CREATE_LINK \"${_wex_programs_from_helpers}/${linked}\" \"\${_dir}/${linked}\" SYMBOLIC)
        message(STATUS \"Installing: \${_dir}/${linked}\")")
    endif()
  endforeach()
endif()
foreach(helper wexreader wexsample cadsim)
  if(TARGET ${helper})
    install(TARGETS ${helper} RUNTIME DESTINATION "${WEX_INSTALL_HELPERDIR}")
  endif()
endforeach()

file(GLOB _wex_texts "${CMAKE_SOURCE_DIR}/lang/*_kvrdb.rc" "${CMAKE_SOURCE_DIR}/lang/*.inc"
  "${CMAKE_SOURCE_DIR}/menuwizard/lang/*.rc" "${CMAKE_SOURCE_DIR}/menuwizard/lang/*.inc")
install(FILES ${_wex_texts} DESTINATION "${WEX_INSTALL_DATADIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/dimension/data/DATA" DESTINATION "${WEX_INSTALL_DATADIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/dimension/data/demo" DESTINATION "${WEX_INSTALL_DATADIR}")

# Desktop entries and icons: the SVG and the usual PNG sizes drawn from it.
set(WEX_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(WEX_RSVG_CONVERT rsvg-convert)
set(_wex_pngs)
foreach(app wexdb torvelin rubrix)
  set(svg "${CMAKE_SOURCE_DIR}/packaging/icons/${app}.svg")
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/${app}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  if(WEX_RSVG_CONVERT)
    foreach(size IN LISTS WEX_ICON_SIZES)
      set(png "${CMAKE_BINARY_DIR}/icons/${size}x${size}/${app}.png")
      add_custom_command(OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}x${size}"
        COMMAND "${WEX_RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${svg}"
        DEPENDS "${svg}" VERBATIM)
      list(APPEND _wex_pngs "${png}")
      install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
    endforeach()
  endif()
endforeach()
if(WEX_RSVG_CONVERT)
  add_custom_target(wex_icons ALL DEPENDS ${_wex_pngs})
else()
  message(WARNING "rsvg-convert not found: only the SVG icons are installed")
endif()

# The Debian package: its dependencies are the runtime packages named in the package list.
file(STRINGS "${CMAKE_SOURCE_DIR}/scripts/debian-packages.txt" _wex_runtime_lines REGEX "^[a-z0-9][^#]*# *runtime:")
set(_wex_runtime)
foreach(line IN LISTS _wex_runtime_lines)
  string(REGEX REPLACE ".*# *runtime:" "" names "${line}")
  string(STRIP "${names}" names)
  string(REGEX REPLACE "[ \t]+" ";" names "${names}")
  list(APPEND _wex_runtime ${names})
endforeach()
list(REMOVE_DUPLICATES _wex_runtime)
list(JOIN _wex_runtime ", " WEX_RUNTIME_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wexsuite)
set(CPACK_PACKAGE_VENDOR "wexsuite")
set(CPACK_PACKAGE_CONTACT "wexsuite maintainers <wexsuite@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Database table editor, switchboard dimensioning and menu-table converter")
set(CPACK_PACKAGE_DESCRIPTION "wexdb edits dBase, Paradox, Access-type and ODBC database tables; Torvelin dimensions a switchboard drawn in a CAD program; Rubrix turns DOS menu-table files into dBase menu tables.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${WEX_RUNTIME_DEPENDS}")
set(CPACK_STRIP_FILES ON)
include(CPack)
