# One static library holding the JUCE modules the application uses, shared by the application
# and its tests. JUCE is compiled from its module sources with warnings off, and its headers
# reach our targets as system includes so that they stay out of our warning-free build.
# X11 is loaded by JUCE at run time; only the image and font libraries are linked.
set(UPDATER_JUCE_MODULES_DIR "${CMAKE_SOURCE_DIR}/.deps/juce/usr/share/juce/modules"
  CACHE PATH "Folder holding the JUCE module sources (juce_core, juce_gui_basics, ...)")

if(NOT EXISTS "${UPDATER_JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp")
  message(FATAL_ERROR "JUCE modules not found in ${UPDATER_JUCE_MODULES_DIR}: run scripts/setup "
                      "or set UPDATER_JUCE_MODULES_DIR")
endif()

find_package(Freetype REQUIRED)

set(_juce_modules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics)
set(_juce_sources "")
set(_juce_available "")
foreach(_module IN LISTS _juce_modules)
  list(APPEND _juce_sources "${UPDATER_JUCE_MODULES_DIR}/${_module}/${_module}.cpp")
  list(APPEND _juce_available "JUCE_MODULE_AVAILABLE_${_module}=1")
endforeach()

add_library(juce_gui STATIC ${_juce_sources})
target_include_directories(juce_gui SYSTEM PUBLIC "${UPDATER_JUCE_MODULES_DIR}")
target_compile_definitions(juce_gui PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  ${_juce_available}
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0)
target_compile_options(juce_gui PRIVATE -w)
target_link_libraries(juce_gui PRIVATE Freetype::Freetype)
target_link_libraries(juce_gui PUBLIC png16 jpeg z ${CMAKE_DL_LIBS} rt Threads::Threads)
