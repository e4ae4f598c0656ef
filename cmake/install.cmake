# Where `cmake --install` puts the programs, as Debian lays out a program with
# private executables: both programs, the service scripts they run and the
# sound module in one folder of their own (the scripts and "Resources" are
# looked up next to the executable), links to the programs in bin/, and the
# desktop entry, icons, metainfo and licence where the desktop and package
# tools look for them. scripts/package builds the .deb from this.
include(GNUInstallDirs)

set(TROVIX_PACKAGE_NAME "korvane-server" CACHE STRING "Name of the installed package and its folders")
set(TROVIX_INSTALL_APPDIR "lib/${TROVIX_PACKAGE_NAME}" CACHE STRING
  "Folder (under the prefix) of the programs, their scripts and Resources")

install(TARGETS trovix videoserverd RUNTIME DESTINATION ${TROVIX_INSTALL_APPDIR})
install(TARGETS TrovixSoundOutput LIBRARY DESTINATION ${TROVIX_INSTALL_APPDIR})
# The desktop runs these as root: root's, 0755, in a folder no one else may write.
install(PROGRAMS
  Platform/scripts/serverctl.sh
  Platform/scripts/install_services.sh
  Platform/scripts/register_video_service
  Platform/scripts/install_remote_service
  DESTINATION ${TROVIX_INSTALL_APPDIR})
install(FILES
  App/trovix/Resources/camera_list.json
  App/trovix/Resources/onvif_schema_ver10.xsd
  DESTINATION ${TROVIX_INSTALL_APPDIR}/Resources)

# Relative links, so that the tree can move (a package's root, a DESTDIR).
# The programs resolve the link and find their folder.
foreach(program trovix videoserverd)
  file(RELATIVE_PATH target "/${CMAKE_INSTALL_BINDIR}" "/${TROVIX_INSTALL_APPDIR}/${program}")
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    message(STATUS \"Installing: \${link} -> ${target}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)")
endforeach()

install(FILES packaging/invalid.korvane.Server.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/invalid.korvane.Server.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TROVIX_PACKAGE_NAME})

# The icon theme's sizes, drawn from the one SVG when the project builds
# (rsvg-convert, which scripts/setup installs); the SVG itself for scalable.
set(TROVIX_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(TROVIX_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/icons/korvane-server.svg)
install(FILES ${TROVIX_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(TROVIX_RSVG_CONVERT rsvg-convert)
if(TROVIX_RSVG_CONVERT)
  set(icons)
  foreach(size ${TROVIX_ICON_SIZES})
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/korvane-server.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${TROVIX_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TROVIX_ICON_SVG}
      DEPENDS ${TROVIX_ICON_SVG}
      COMMENT "Drawing the ${size}x${size} icon")
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(TrovixIcons ALL DEPENDS ${icons})
else()
  message(STATUS "rsvg-convert not found: the installation has the scalable icon only")
endif()

# Debian's rule for a shared object: it names libc among what it needs, even
# the sound module, whose own code calls nothing of it directly (only Qt and
# the C++ runtime), so the linker's --as-needed would leave it out.
target_link_options(TrovixSoundOutput PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
