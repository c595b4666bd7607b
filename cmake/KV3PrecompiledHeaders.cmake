# The framework's headers (and GoogleTest's) are most of the compile time of each of our own files that
# use them. They are parsed once into a precompiled header per group of targets that build with the same
# settings (the framework's configuration, GoogleTest's definitions), and the group's targets reuse it.
# The header is made by a target of its own that has only the group's common settings: GCC refuses a
# precompiled header made with a definition the file being compiled lacks (-Winvalid-pch says so).
#
#   kv3_share_precompiled_headers(<name> LIBRARIES <libraries...> TARGETS <targets...>)
function(kv3_share_precompiled_headers name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;TARGETS")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// the precompiled header's own translation unit\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} kv3_warnings)
  target_precompile_headers(${name} PRIVATE
    <juce_audio_processors/juce_audio_processors.h>
    <juce_dsp/juce_dsp.h>)
  if(arg_LIBRARIES MATCHES "GTest::")
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  foreach(target IN LISTS arg_TARGETS)
    if(TARGET ${target})
      target_precompile_headers(${target} REUSE_FROM ${name})
    endif()
  endforeach()
endfunction()
