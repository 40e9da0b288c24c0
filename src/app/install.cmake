# Installation: the program in bin/, its data in share/edit_orvel/ (where the resource
# resolver looks beside bin/), and the desktop entry and icon in the freedesktop places.
set(EDIT_ORVEL_DATA_DIR share/edit_orvel)

install(TARGETS edit_orvel RUNTIME DESTINATION bin)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/templates/ DESTINATION ${EDIT_ORVEL_DATA_DIR}/templates)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/hints/ DESTINATION ${EDIT_ORVEL_DATA_DIR}/resources/hints)
# Only the rendered icons are read at run time; their SVG sources and the renderer stay behind.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/ DESTINATION ${EDIT_ORVEL_DATA_DIR}/resources/icons
        FILES_MATCHING PATTERN "*.png" PATTERN "src" EXCLUDE)
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/manual)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/manual/ DESTINATION ${EDIT_ORVEL_DATA_DIR}/resources/manual)
endif()

# The marker that tells the resolver it runs installed.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/installed "edit_orvel ${PROJECT_VERSION}\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed DESTINATION ${EDIT_ORVEL_DATA_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/edit_orvel.desktop DESTINATION share/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/app-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME edit_orvel.png)
endforeach()

