# The editor's widgets: the knob with its typed entry and caption tooltips, the toggles and buttons.
target_sources(KV3 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KV3Slider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KV3Buttons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OwnedPopupMenu.cpp)
