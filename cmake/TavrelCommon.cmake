# One place for warnings and Qt safety defines; every target links tavrel_options.
add_library(tavrel_options INTERFACE)
target_compile_options(tavrel_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(tavrel_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_FOREACH
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER)

# tavrel_add_library(name SOURCES ... LIBS ...): one static library per subsystem folder.
function(tavrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC tavrel_options ${ARG_LIBS})
endfunction()

# Places a fresh data/data.mdb beside the given program. An existing file holds the
# user's plans and counts, so a rebuild never replaces it.
function(tavrel_place_data target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/data
    COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_BINARY_DIR}/data/data.mdb
            -DDST=$<TARGET_FILE_DIR:${target}>/data/data.mdb
            -P ${PROJECT_SOURCE_DIR}/cmake/copy_if_missing.cmake
    VERBATIM)
  add_dependencies(${target} tavrel_data_template)
endfunction()

# Fails the configuration when one of the given targets reaches a library of the
# windows through its link libraries, however deep.
function(tavrel_check_core)
  foreach(target IN LISTS ARGN)
    set(seen)
    set(queue ${target})
    while(queue)
      list(POP_FRONT queue current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      if(current MATCHES "^Qt6::(Widgets|Gui|WebEngine.*|Charts.*|Svg.*|OpenGL.*|Quick.*)$")
        message(FATAL_ERROR "${target} is a core library but links ${current}: the core must run without windows")
      endif()
      if(NOT TARGET ${current})
        continue()
      endif()
      get_target_property(aliased ${current} ALIASED_TARGET)
      if(aliased)
        list(APPEND queue ${aliased})
        continue()
      endif()
      get_target_property(type ${current} TYPE)
      set(links)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${current} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
      foreach(link IN LISTS links)
        # Generator expressions such as $<LINK_ONLY:x> name a library inside.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(link MATCHES "^\\$<")
          continue()
        endif()
        list(APPEND queue ${link})
      endforeach()
    endwhile()
  endforeach()
endfunction()

# Fails the configuration when a file of the core (under dir) includes from a layer above
# it: the windows, the browser module, a program or tavrel-headless. The link check above
# follows libraries; this one follows the includes, which a header-only use would pass.
function(tavrel_check_core_includes dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.h" "${dir}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(gui|browser|app|headless)/")
    if(includes)
      list(GET includes 0 first)
      string(STRIP "${first}" first)
      message(FATAL_ERROR "${source} is a core file but has ${first}: the core includes nothing of the layers above it")
    endif()
  endforeach()
endfunction()
