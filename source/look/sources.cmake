# Fonts and the editor's look-and-feel. The Inter faces are compiled into the module as binary data;
# a copy in resources/fonts wins over the one the system's font package installed.
set(kv3_font_dirs ${CMAKE_SOURCE_DIR}/resources/fonts)
foreach(prefix ${CMAKE_SYSTEM_PREFIX_PATH})
  list(APPEND kv3_font_dirs ${prefix}/share/fonts)
endforeach()

find_file(KV3_INTER_REGULAR_FONT Inter-Regular.otf
  PATHS ${kv3_font_dirs} PATH_SUFFIXES opentype/inter truetype/inter NO_DEFAULT_PATH)
find_file(KV3_INTER_BOLD_FONT Inter-Bold.otf
  PATHS ${kv3_font_dirs} PATH_SUFFIXES opentype/inter truetype/inter NO_DEFAULT_PATH)
if(NOT KV3_INTER_REGULAR_FONT OR NOT KV3_INTER_BOLD_FONT)
  message(FATAL_ERROR "Inter-Regular.otf and Inter-Bold.otf not found (Debian package fonts-inter)")
endif()

juce_add_binary_data(KV3Fonts
  HEADER_NAME KV3FontData.h
  NAMESPACE KV3FontData
  SOURCES ${KV3_INTER_REGULAR_FONT} ${KV3_INTER_BOLD_FONT})
set_target_properties(KV3Fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(KV3 PRIVATE KV3Fonts)

target_sources(KV3 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PremiumLookAndFeel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CopyingRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowLook.cpp)
target_sources(KV3 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KV3DialogLookAndFeel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KV3DialogBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KV3FeedbackDialog.cpp)
