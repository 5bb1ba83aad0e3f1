# The tray icons: the PNG files of icons/ become a generated source in the build tree, decoded at
# run time with libpng.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(ovix_app PRIVATE PkgConfig::PNG)

set(_tray_light ${PROJECT_SOURCE_DIR}/icons/tray-light-taskbar.png)
set(_tray_dark ${PROJECT_SOURCE_DIR}/icons/tray-dark-taskbar.png)
set(_tray_icons_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/tray_icons_data.cpp)
add_custom_command(
  OUTPUT ${_tray_icons_cpp}
  COMMAND ${CMAKE_COMMAND} -DLIGHT=${_tray_light} -DDARK=${_tray_dark} -DOUT=${_tray_icons_cpp}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_tray_icons.cmake
  DEPENDS ${_tray_light} ${_tray_dark} ${CMAKE_CURRENT_SOURCE_DIR}/embed_tray_icons.cmake
  COMMENT "Embedding the tray icons"
  VERBATIM)
add_custom_target(ovix_tray_icons DEPENDS ${_tray_icons_cpp})
target_sources(ovix_app PRIVATE ${_tray_icons_cpp})
add_dependencies(ovix_app ovix_tray_icons)
