# Page scripts live as .js files beside the library that injects them, so that they read (and the
# layout check parses them) as scripts; the build turns them into constants of a header generated
# in the build tree, which only that library's own sources see.
#
#   ovix_embed_scripts(<target> HEADER <path> NAMESPACE <ns> SCRIPTS <constant> <file> ...)
#
# makes `#include "<path>"` declare, in namespace <ns>, `inline constexpr std::string_view
# <constant>` holding each file's text. A file's opening comment is written for its readers and
# is left out, with the blank lines after it: the pages get the code alone.
set(_ovix_embed_scripts_tool ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake)

function(ovix_embed_scripts target)
  cmake_parse_arguments(E "" "HEADER;NAMESPACE" "SCRIPTS" ${ARGN})
  list(LENGTH E_SCRIPTS count)
  math(EXPR odd "${count} % 2")
  if(NOT E_HEADER OR NOT E_NAMESPACE OR count EQUAL 0 OR odd)
    message(FATAL_ERROR "ovix_embed_scripts(${target}): needs HEADER, NAMESPACE and SCRIPTS pairs")
  endif()
  set(pairs "")
  set(files "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET E_SCRIPTS ${i} constant)
    list(GET E_SCRIPTS ${j} file)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${file})
    # "|" joins the pairs: a list's ";" would not survive the command line.
    string(APPEND pairs "${constant}=${file}|")
  endforeach()
  set(root ${CMAKE_CURRENT_BINARY_DIR}/embedded_scripts)
  set(header ${root}/${E_HEADER})
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DOUT=${header} -DNAMESPACE=${E_NAMESPACE} -DSCRIPTS=${pairs}
            -P ${_ovix_embed_scripts_tool}
    DEPENDS ${files} ${_ovix_embed_scripts_tool}
    COMMENT "Embedding the scripts of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${root})
endfunction()
